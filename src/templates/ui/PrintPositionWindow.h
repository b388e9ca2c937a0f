#pragma once

#include "platform/print/PrintBackend.h"
#include "templates/PrintPositionModel.h"

#include <QSet>
#include <QWidget>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace hj::platform::ui {
class RadioGroup;
}

namespace hj::templates::ui {

class LayoutCellDelegate;
class TemplateListBox;

// 打印设置 (TFormSet): the editor of the bill templates. It is created once at start-up,
// lives for the whole run and always holds one loaded template, which every print and the
// preview read: document() / layout() / printSettings() with the unsaved edits, since
// every edit is committed to the template at once. Closing only hides it.
//
// The main window loads a page's template through SelectModel / SelectBsModel and follows
// the window through the signals below.
class PrintPositionWindow : public QWidget {
    Q_OBJECT
public:
    PrintPositionWindow(const QString& programDir, const hj::platform::print::PrintBackend& backend,
                        QWidget* parent = nullptr);
    ~PrintPositionWindow() override;

    // --- what printing and the main window read
    PrintPositionModel& model() { return m_model; }
    TemplateDocument& document() { return m_model.document(); }
    const LayoutTable& layout() const { return m_model.layout(); }
    const PrintSettings& printSettings() const { return m_model.settings(); }
    ModelKind kind() const { return m_model.kind(); }
    QString templateName() const { return m_model.document().name(); }

    // Loads a page's template (page 0 … 6) or an endorsement template (0 cash, 1
    // transfer): the kind's list, the named template (the first when it is absent). True
    // when that template is the one loaded now. A failure is shown; a template that
    // could not be read is not loaded (false), one whose files could not be written is
    // (true), and that is told once a run.
    bool SelectModel(const QString& name, int page);
    bool SelectBsModel(const QString& name, int endorsementKind);

    // Start-up: the printer list, then the cheque kind and its first template.
    void FormCreate();
    // Centred for its design size, caption, focus on the list; what showing does.
    void FormShow();

    // --- handlers, named as the window's controls name them
    void CmbModelTypeChange(int index);
    void LbmodelClick();
    void BtnSaveModelClick();
    void BtnAddModelClick(); // 增加模版
    void N6Click();          // 复制当前模版
    void BtnMReNameClick();
    void N3Click(); // 删除当前模版
    void N2Click(); // 导出当前模版
    void N1Click(); // 导入票据模版
    void BtnOutOrInClick();
    void BtnMoveYUpClick(QPushButton* button); // all four arrows
    void BtnBackPicClick();
    void BtnPreviewClick();
    void RgPaperSizeClick(int index);
    void RgPagerFXClick(int index);
    void CmbSelectPrnEnter();
    void CmbSelectPrnChange(int index);
    void CmbPaperListChange(int index);
    void SePaperSizeChange();
    void SGsetClick();
    void SGsetRowMoved(int fromRow, int toRow); // layout rows (1-based)
    void SeSetKeyDown();                        // Enter in the grid or one of its editors
    void LbmodelDragDrop(int from, int to);

    // Writes a position measured in the preview into the current row (距左端, 距上端,
    // 宽度) and shows it, editor included.
    void takeMeasurement(int left, int top, int width);
    // The grid's current layout row (1 … N), 1 when none is current.
    int currentLayoutRow() const;
    // Shows the current cell's value in its editor again (after the preview wrote it).
    void refreshCurrentCell();

    // Tests answer the input and file dialogs here instead of real windows.
    using NamePrompt = std::function<bool(const QString& prompt, QString& value)>;
    enum class FileDialog { OpenPicture, ExportTemplate, ImportTemplate };
    using FilePrompt = std::function<QString(FileDialog kind, const QString& folder, const QString& name)>;
    void setNamePrompt(NamePrompt prompt) { m_namePrompt = std::move(prompt); }
    void setFilePrompt(FilePrompt prompt) { m_filePrompt = std::move(prompt); }

    // Controls, named as the window names them.
    QComboBox* CmbModelType = nullptr;
    TemplateListBox* Lbmodel = nullptr;
    QPushButton* BtnAddModel = nullptr;
    QPushButton* BtnMReName = nullptr;
    QPushButton* BtnSaveModel = nullptr;
    QPushButton* BtnPreview = nullptr;
    QPushButton* BtnOutOrIn = nullptr;
    QMenu* PopupMOutOrIn = nullptr;
    QAction* N6 = nullptr;
    QAction* N1 = nullptr;
    QAction* N2 = nullptr;
    QAction* N3 = nullptr;
    QComboBox* CmbSelectPrn = nullptr;
    hj::platform::ui::RadioGroup* RgPagerFX = nullptr;
    hj::platform::ui::RadioGroup* RgPaperSize = nullptr;
    QComboBox* CmbPaperList = nullptr;
    // The template's own paper (the paper list's last entry), in 0.1 mm.
    QSpinBox* SePaperWidth = nullptr;
    QSpinBox* SePaperHeight = nullptr;
    QSpinBox* SeX = nullptr;
    QSpinBox* SeY = nullptr;
    QComboBox* CmbMoveStep = nullptr;
    QPushButton* BtnMoveYUp = nullptr;
    QPushButton* BtnMoveYDown = nullptr;
    QPushButton* BtnMoveXLeft = nullptr;
    QPushButton* BtnMoveXRight = nullptr;
    QComboBox* CmbHbfh = nullptr;
    QComboBox* CmbHBMC = nullptr;
    QLineEdit* EdtBackPic = nullptr;
    QPushButton* BtnBackPic = nullptr;
    QCheckBox* ChbBackPic = nullptr;
    QLabel* LblUnit = nullptr;
    QTableWidget* SGset = nullptr;

signals:
    // The kind combo chose another kind: the main window shows its page (0 … 6) and, for
    // the endorsements, the endorsement page (0 cash, 1 transfer; -1 otherwise).
    void pageRequested(int page, int endorsementPage);
    // The list of a kind was read or saved: the main window's template combo of the kind
    // takes these entries and this selection.
    void templateListChanged(hj::templates::ModelKind kind, const QStringList& names, int selected);
    // A template was loaded and its kind's load step ran: the page applies model().options().
    void templateLoaded();
    // 打印预览: the main window opens the preview of its page with the loaded template.
    void previewRequested();
    // The window was closed (hidden): the cheque page recolours its labels.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void showList();
    void showTemplate();
    // List and template shown again after the model changed them, and the change told.
    void showSelection();
    void showOffsets();
    void showPrinter();
    void showPaper();
    void fillGrid();
    void fitGridColumns();
    void fitGridWidth();
    // What a load leaves to tell: its message, and the template it concerns when that
    // one is in use unsaved.
    struct LoadProblem {
        QString text;
        QString unsavedTemplate;
    };
    LoadProblem loadProblem(bool ok) const;
    // True when the selected template is loaded and of this kind (a failed load of
    // another kind leaves the kind held before).
    bool loadedOfKind(ModelKind kind) const;
    void reportLoad(const LoadProblem& problem);
    void addTemplate(bool copy);
    bool askName(const QString& prompt, QString& value);
    QString askFile(FileDialog kind, const QString& folder, const QString& name);
    void warn(const QString& text);
    void inform(const QString& text);

    PrintPositionModel m_model;
    LayoutCellDelegate* m_delegate = nullptr;
    NamePrompt m_namePrompt;
    FilePrompt m_filePrompt;
    bool m_updating = false;
    int m_rememberedRow = 0;
    int m_rememberedColumn = 0;
    int m_dragRow = -1;
    bool m_centred = false;
    QSet<QString> m_printerNoticesShown;
    QSet<QString> m_unsavedNoticesShown;
};

} // namespace hj::templates::ui
