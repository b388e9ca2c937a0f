#pragma once

#include "records/DataSession.h"
#include "records/LogTasks.h"
#include "records/ui/DataWindowHost.h"

#include <QPointer>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPushButton;
class QSpinBox;
class QStringListModel;
class QTabWidget;

namespace hj::records {
class AddressBook;
class TextList;
} // namespace hj::records

namespace hj::records::ui {

class DataGridModel;

// The grid of the data window: Enter walks the cells (also out of an open editor), a row
// is dragged to another place by its serial cell, and an open editor can be committed
// from outside.
class DataGridView : public QTableView {
    Q_OBJECT
public:
    explicit DataGridView(QWidget* parent = nullptr);
    // Commits and closes the open editor, if any.
    void finishEditing();
    // The cell editor the delegate opened last; null once it is closed.
    void setOpenEditor(QWidget* editor) { m_editor = editor; }
    QWidget* openEditor() const { return m_editor; }
    // A reset of the rows drops the open editor without closing it.
    void reset() override;

signals:
    void enterPressed();
    void rowDragged(int from, int to);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    QPointer<QWidget> m_editor;
    int m_dragFrom = -1;
    bool m_dragging = false;
};

// The data-management window (TFrmData): one grid for the address book, the usage and
// extra-information lists, the word lists, a print log, a task list and the combined
// log query, with the tabs, buttons and groups each kind shows. The window is thin: the
// rows, files and rules live in DataSession and DataGrid; the main window is reached only
// through DataWindowHost.
class DataWindow : public QWidget {
    Q_OBJECT
public:
    DataWindow(const QString& programDir, hj::records::AddressBook& units, hj::records::TextList& usages,
               hj::records::TextList& moreInfo, QWidget* parent = nullptr);
    ~DataWindow() override;

    void setHost(DataWindowHost* host) { m_host = host; }
    DataSession& session() { return m_session; }
    DataGridModel* model() const { return m_model; }
    DataKind kind() const { return m_session.kind(); }

    // Opens a kind for the main window's look-up buttons: loads it for the current page
    // and template, then shows the window (the print log without blocking the main
    // window, every other kind modally).
    void openKind(DataKind kind);

    // Loaders of the kinds; FormShow then derives the window from the kind.
    void LoadKhdwGrid();
    void LoadUsageGrid();
    void LoadMoreInfoGrid();
    // Shows a log (4) or task list (5) file; false (after saying why) when it cannot be read.
    bool LoadGrid(DataKind kind, const QString& path, const QString& header, const QString& templateName);
    void FormShow();

    // Prompts for find and sums; tests put their own answers here.
    using Prompt = std::function<bool(const QString& prompt, QString& value)>;
    void setPrompt(Prompt prompt) { m_prompt = std::move(prompt); }
    // The file dialogs of export (save) and import; `suggested` is the name offered. An
    // empty answer cancels. Tests put their own answers here.
    using FilePrompt = std::function<QString(bool save, const QString& suggested)>;
    void setFilePrompt(FilePrompt prompt) { m_filePrompt = std::move(prompt); }

    // Handlers, named as the form names them.
    void BtnNewClick();
    void BtnInsertClick();
    void BtnDelClick();
    void BtnSaveGridClick();
    void BtnFindClick();
    void BtnSumClick();
    void BtnCheckCFClick();
    void BtnToExcelClick(); // 数据导出
    void BtnInputClick();   // 数据导入
    void BtnTskStartClick();
    void BtnAgainPrintClick(); // 重新打印
    // 自动生成: which group the tab shows for a log of this stored 模版类型 (none hides it).
    void SetCanMankTsk(int modelType);
    void BtnMakeJzdTskClick(); // deposit slips from a cheque log
    void BtnMakeChkTskClick(); // cheques from a deposit-slip log
    void SgDataKeyDown();      // Enter
    void SgDataClick();
    void SgDataRowMoved(int from, int to);
    void CheckListBoxColsClickCheck(int item);
    void LBNoteListClick();
    void CheckBox1Click();
    void BtnOldLogClick();
    void BtnComboLogClick();
    void BtnComboQueryClick();
    void BtnCancelQueryClick();
    void CmbFkFjSelectChange();
    void CmbSelect3Change();
    void N1Click(); // 全部选择
    void N2Click(); // 全部不选
    void N4Click(); // 反向选择
    void ChbShowPasswordClick();

    // The grid's current cell, from 0 (rows) and with column 0 the serial.
    int currentRow() const;
    int currentColumn() const;
    void setCurrentCell(int row, int column);
    // GetChkString: one character per template of the combined query, "1" ticked.
    QString GetChkString() const;
    bool CheckSame() const;

    // Controls, named as the form names them.
    QTabWidget* PageCData;
    QWidget* TabData;
    QWidget* TabMakeTask;
    QWidget* TabBatch;
    QWidget* TabQuery;
    DataGridView* SgData;
    QPushButton* BtnNew;
    QPushButton* BtnInsert;
    QPushButton* BtnDel;
    QPushButton* BtnSaveGrid;
    QPushButton* BtnFind;
    QPushButton* BtnSum;
    QPushButton* BtnCheckCF;
    QPushButton* BtnDelAll;
    QPushButton* BtnToExcel;
    QPushButton* BtnInput;
    QPushButton* BtnAgainPrint;
    QCheckBox* ChbShowPassword;
    QCheckBox* ChbExportPassword;
    QGroupBox* GroupNoteList;
    QListWidget* LBNoteList;
    QCheckBox* CheckBox1;
    QSpinBox* SEYear;
    QPushButton* BtnOldLog;
    QGroupBox* GroupCols;
    QListWidget* CheckListBoxCols;
    // 自动生成: from a cheque log, from a deposit-slip log.
    QGroupBox* GroupMakeJzd;
    QLineEdit* EdtChkSno;
    QLineEdit* EdtchkEno;
    QComboBox* CmbSelectJzd;
    QPushButton* BtnMakeJzdTsk;
    QGroupBox* GroupMakeChk;
    QLineEdit* EdtJzdSno;
    QLineEdit* EdtJzdEno;
    QComboBox* CmbSelectChk;
    QPushButton* BtnMakeChkTsk;
    QLineEdit* EdtTskStartNo;
    QLineEdit* EdtTskEndNo;
    QCheckBox* ChbAutoContinue;
    QPushButton* BtnTskStart;
    QListWidget* CheckListBoxNote;
    QMenu* PopupNote;
    QAction* N1;
    QAction* N2;
    QAction* N4;
    QPushButton* BtnComboLog;
    QComboBox* CmbDateSelect;
    QDateEdit* DTPStart;
    QDateEdit* DTPEnd;
    QComboBox* CmbFkFjSelect;
    QComboBox* CmbFkFj;
    QComboBox* CmbSelect3;
    QComboBox* CmbSkdw;
    QCheckBox* ChbIncludeZF;
    QPushButton* BtnComboQuery;
    QPushButton* BtnCancelQuery;
    QLabel* LblQueryInfo;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildDataTab();
    void buildBatchTab();
    void buildMakeTaskTab();
    void makeTasks(hj::records::LogTasks::Target target);
    void buildQueryTab();
    void buildSidePanel(QWidget* panel);
    void sizeTabsByCurrentPage();
    void showWindow(bool modal);
    void FormClose();

    // After the grid's rows were replaced.
    void resetGrid();
    // Reports what a load found; false when nothing could be read.
    bool reportLoad(const LoadOutcome& outcome);
    void openLog(const QString& templateName);
    void openTasks();
    bool loadLogFile(const QString& path, const QString& templateName, bool readColumns);
    // The save step of 保存(&S); true when the grid was saved (or its file deleted).
    bool saveGrid();
    bool afterSave(DataSession::SaveStatus status, const QString& error, bool deleted);
    void askReload();
    // Before what is shown gives way to other rows: unsaved changes are saved or dropped
    // as the clerk answers; false when the clerk stays with them.
    bool mayDropChanges();
    // Runs a change of the grid's rows and keeps the columns shown or hidden as they were.
    template <class Change> decltype(auto) changeKeepingColumns(Change&& change);
    // 请输入开始序号 / 请输入结束序号: a range of serials (from 1), checked; false (nothing
    // asked) when the grid is empty.
    bool askRange(int& first, int& last);
    QString askFile(bool save, const QString& suggested);

    // Column show/hide.
    std::vector<bool> hiddenColumns() const;
    void setColumnShown(int column, bool shown);
    void fillColumnItems();
    void ReadColSet(const QString& key);
    void WriteColSet(const QString& key);
    void SetCheckListBox();
    void fitColumns();
    // Col := 1, then right past hidden columns; Row := last row.
    void goToLastRow();

    void fillNoteLists(LogFamily family, const QString& current);
    void SetNoteChk(const QString& name);
    QStringList checkedTemplates() const;
    void fillValueCombo(QComboBox* field, QComboBox* value);
    LogFamily currentFamily() const;

    bool ask(const QString& prompt, QString& value);
    void focusGrid();

    DataSession m_session;
    hj::records::AddressBook& m_units;
    hj::records::TextList& m_usages;
    hj::records::TextList& m_moreInfo;
    DataGridModel* m_model;
    QWidget* m_side; // the template list and the column groups
    DataWindowHost* m_host = nullptr;
    Prompt m_prompt;
    FilePrompt m_filePrompt;
    QStringListModel* m_firstValues;
    QStringListModel* m_secondValues;
    bool m_filling = false;
    bool m_closingForRun = false;
};

} // namespace hj::records::ui
