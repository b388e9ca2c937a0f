#pragma once

#include "mainwindow/LoginPassword.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/VersionStamp.h"
#include "records/DataKinds.h"
#include "records/Reprint.h"
#include "templates/ModelKinds.h"

#include <QHash>
#include <QMainWindow>
#include <array>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QTabWidget;

namespace hj::mainwindow {

class BatchRunner;
class FindList;
class MainModel;
class PrintHost;
struct PreviewRequest;

namespace pages {
class BillPage;
class ChequePage;
class DepositSlipPage;
class WireTransferPage;
class EntrustLetterPage;
class EnvelopePage;
class ExpressPage;
class RealTimePage;
class ChequeDepositLink;
} // namespace pages

// The main window (TForm1): the seven bill pages on PcMain, the shared look-up
// buttons, the system menu and the status bar. The window is thin: settings, lists and
// rules live in MainModel; page behaviour lives with each page.
//
// Windows of other areas are reached through the signals below, which the program's
// composition root connects.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(MainModel& model, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start-up (FormCreate): settings, lists, dates, folders, template lists and the
    // login. False when the program must end without showing the window (login
    // cancelled or wrong).
    bool FormCreate();
    // The program's start: FormCreate reads the lists on a thread of their own and the
    // window shows at once; what needs them (the cheque page's combos, its template and
    // with it the printers) follows once the window has been drawn and the lists are
    // there (finishStart); the window stays usable while a big address book is still being
    // read. Without it FormCreate does everything before it returns.
    void setDeferredStart(bool deferred) { m_deferredStart = deferred; }
    void finishStart();

    // The login prompt; tests put their own answers here.
    void setPasswordPrompt(LoginPassword::Prompt prompt) { m_prompt = std::move(prompt); }

    MainModel& model() { return m_model; }
    // The pages. Only the cheque page is built with the window; another page is built when
    // it is first shown or asked for here, and then prepared (preparePage).
    pages::BillPage* page(int index) const;
    pages::ChequePage* cheque() const { return m_cheque; }
    pages::DepositSlipPage* depositSlip() const;
    pages::WireTransferPage* wireTransfer() const;
    pages::EntrustLetterPage* entrustLetter() const;
    pages::EnvelopePage* envelope() const;
    pages::ExpressPage* express() const;
    pages::RealTimePage* realTime() const;
    // A page when it has been built, else null (nothing is built).
    pages::BillPage* builtPage(int index) const;
    QLabel* statusPanel(int index) const { return m_panels.at(std::size_t(index)); }

    // The print-position window's side of printing, wired by the composition root.
    void setPrintHost(PrintHost* host);
    PageContext& pageContext() { return m_context; }

    // Template lists of the pages: fill a page's list(s) when empty or without a
    // selection, selecting the first template.
    void LoadChkTemplates();
    void LoadJzdTemplates();
    void LoadDhTemplates();
    void LoadWtsTemplates();
    void LoadLetterTemplates();
    void LoadEmsTemplates();
    void LoadSstTemplates();
    void ReloadPageTemplates(int page);
    // A page's template is shown: the values the clerk changed for the one before are
    // saved, then the template's stored bill number and own unit are shown.
    void loadPageState(int page);
    // A page's template is chosen in its list (or by the program, as a user would): the
    // page's stored values and, on the bank pages, the template with its options.
    void templateChosen(int page);
    void showPageTemplate(int page);
    // The print-position window changed a kind's list: its page combo gets the same
    // entries and selection (without running the combo's handlers).
    void setTemplateList(hj::templates::ModelKind kind, const QStringList& names, int selected);
    QString GetCurTemplateName() const;

    // Saves the endorsement fields, the own unit and the bill number of the current page.
    // A save that fails is told to the clerk, naming the file: at close always, otherwise
    // once until a save succeeds again (the changes are kept and tried again each time).
    void SaveMainState();

    // System menu.
    void BtnSoftSetClick();
    void N5Click(); // 软件设置
    void N7Click(); // 软件目录
    void N8Click(); // 快捷方式
    void N2Click(); // 登录密码
    void CheckPws();

    void BtnAllQueryClick();
    // The data window saved or deleted a list: the current page shows it anew (the others
    // follow the lists' generations when shown) and the find list is closed.
    void dataSaved(hj::records::DataKind kind);
    // The first entry field of the current page takes the focus (after the data window).
    void SetMainFormFocus();
    // RgJzdType of the deposit-slip page: 0 付款进账单, 1 收款进账单.
    int depositSlipType() const;
    // F9 (step 1) and F8 (step -1): the next or previous template of the shown page,
    // wrapping round; status panel 1 tells its place.
    void stepTemplate(int step);
    void PcMainChange(int index);
    // A page switch made by the program (联动, the print window): refused during a batch
    // run, as the clerk's tab change is. True when the page is shown.
    bool switchPage(int index);

    // The batch runs of the pages.
    BatchRunner* batch() const { return m_batch; }
    // 开始批打 of the data window: a run of the current page over task rows `first` …
    // `last` (serials from 1) of the task list on screen (`rows`, each the row's fields) from
    // the file `taskFile`. False when nothing started (the page runs no batches, or the
    // range or the first row was refused with a message).
    bool startBatch(const QString& taskFile, const QList<QStringList>& rows, int first, int last,
                    bool autoContinue);
    // 自动生成 of the data window: the page shown with the template chosen in its list, as
    // the clerk would. False when the page cannot be shown (a batch run).
    bool showTemplate(int page, const QString& templateName);
    // 重新打印 of the data window: a logged bill's fields into the current page. Refused,
    // with a message, while a batch run fills the page.
    bool reprint(const QList<hj::records::ReprintField>& fields);
    // The print window loaded a template of this kind: its page takes the options.
    void templateLoaded(hj::templates::ModelKind kind);
    void StatusBDblClick();
    // The update check started by the double click has ended.
    void UpdateCheckDone();

    // A later copy of the program asked this one to come forward.
    void bringToFront();

    // Controls of the frame, named as the form names them.
    QTabWidget* PcMain;
    QStatusBar* StatusB;
    FindList* LbFindData;
    QPushButton* BtnLookKhdw;
    QPushButton* BtnLookUsage;
    QPushButton* BtnMoreData;
    QPushButton* BtnLookLog;
    QPushButton* BtnLookTsk;
    QPushButton* BtnPrnSet;
    QPushButton* BtnAllQuery;
    QPushButton* BtnSoftSet;
    QMenu* PopupSystem;
    QAction* N5;
    QAction* N7;
    QAction* N8;
    QAction* N2;
    QMenu* PopupMoreData;
    VersionStamp VdeMain;

signals:
    void softwareSettingsRequested();
    void updateCheckRequested();
    void combinedQueryRequested();
    // A look-up button asks the data window for a kind: 往来单位, 用途, the more-data menu's
    // lists, 打印记录 and 批打数据 of the current page.
    void dataRequested(hj::records::DataKind kind);
    // The cheque page was shown: the print-position window loads its template, and its
    // load step applies it to the page (the other pages load theirs themselves).
    void pageTemplateChanged(int page, const QString& templateName);
    // The cheque page's look-up lists hold the lists read at start-up.
    void listsFilled();
    // The window was closed, every other window of the program with it: the program ends.
    void closed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Closes every other shown window of the program; false when one stays open (the clerk
    // kept its unsaved changes).
    bool closeOtherWindows();
    void buildStatusBar();
    void setLookupEnabled(bool enabled);
    void buildButtons(QWidget* panel);
    void applyStartSettings();
    void showListMessages(const QStringList& messages);
    void fillFromLists();
    void fillTemplateList(QComboBox* combo, const QString& kindName);
    pages::BillPage* ensurePage(int index);
    // What every page gets once it is built: today's dates, its hints, its template list's
    // handler. Per-page wiring of the window belongs here, since pages are built late.
    void preparePage(pages::BillPage* page);
    void installPageHints(pages::BillPage* page);
    void installHints(QWidget* part, const QList<QLineEdit*>& dates);
    // The cash endorsement built late gets what FormCreate put into it had it been there.
    void prepareCashEndorsement();
    bool showHoverHint(QObject* watched, QEvent* event);
    bool askPassword(const QString& prompt, QString& typed);

    MainModel& m_model;
    LoginPassword::Prompt m_prompt;
    pages::ChequePage* m_cheque;
    std::array<pages::BillPage*, 7> m_pages{};
    QString m_today; // the date the date edits start with, once FormCreate set it
    std::array<QLabel*, 8> m_panels{};
    BatchRunner* m_batch = nullptr;
    pages::ChequeDepositLink* m_link = nullptr;
    PageContext m_context;
    QList<QObject*> m_printButtons;
    QList<QObject*> m_taskButtons;
    QHash<QObject*, QString> m_stubLabels; // label → its default status text
    bool m_stateSaved = false;
    bool m_stateErrorShown = false;
    bool m_deferredStart = false;
    bool m_finishPosted = false;
    bool m_startFinished = false;
    bool m_settingsApplied = false;     // applyStartSettings has run
    bool m_applyingTemplate = false;    // templateLoaded is running
    bool m_chequeTemplatesRead = false; // LoadChkTemplates has run
    bool m_listsRead = false;           // the model said the lists read in the background are there
};

} // namespace hj::mainwindow
