#pragma once

#include "mainwindow/FindList.h"
#include "mainwindow/pages/BillNumberBox.h"
#include "mainwindow/pages/BillPage.h"
#include "mainwindow/pages/ChequeModel.h"
#include "templates/LayoutTable.h"
#include "templates/PrintContext.h"

#include <QDateTime>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace hj::platform::ui {
class ClickLabel;
enum class MsgIcon;
class RadioGroup;
} // namespace hj::platform::ui

class QStringListModel;

namespace hj::mainwindow {
class LineControl;
class TaskBinding;
struct PageContext;
struct PreviewRequest;
} // namespace hj::mainwindow

namespace hj::mainwindow::pages {

// 支票类: the cheque with its stub, and the two endorsement sub-pages on PageCChkBS.
class ChequePage : public BillPage {
    Q_OBJECT
public:
    explicit ChequePage(QWidget* parent = nullptr);
    ~ChequePage() override;

    BillPageIndex pageIndex() const override { return PageCheque; }
    QString kindName() const override;
    QComboBox* templateCombo() const override { return CmbChkList; }
    QWidget* billNumberEdit() const override;
    QList<QLineEdit*> dateEdits() const override;
    QList<QLineEdit*> previewedAmounts() const override { return {EdtChkXxJe}; }
    QList<QLineEdit*> pinyinEdits() const override { return {EdtChkPysx}; }
    const TaskBinding* taskBinding() const override;
    QSpinBox* taskSpin() const override { return SeChkTsk; }
    QPushButton* taskButton() const override { return BtnChkTsk; }
    QPushButton* printButton() const override { return BtnChkPrn; }
    bool printBill() override { return BtnChkPrnClick(); }
    void reloadLists() override;

    // Joins the page to the main window's model, find list, status bar and printing.
    void attach(PageContext& context) override;
    // The cheque layout routine the print flow and the preview draw with.
    std::function<void(hj::templates::PrintContext&, const hj::templates::LayoutTable&,
                       const hj::templates::layouts::ChequeInput&)>
        layout;
    // The clock of the print log (tests fix it).
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    // The page's values as printing needs them.
    ChequeFields fields() const;

    // Printing; true when a cheque went to the printer.
    bool BtnChkPrnClick();
    // 批打保存(&S): the cheque on the page becomes a task line; 结束批打(&E) ends the run.
    void BtnChkTskClick();
    // The endorsements print from their preview only.
    void BtnXjbsPrnClick();
    void BtnZzbsPrnClick();
    // The usage combo: the find list of usages, and a typed item number.
    void CmbChkUsageChange();
    void CmbChkUsageExit();
    // The linked deposit-slip template chosen: stored as 联动进账单索引.
    void CmbChktoJzdSelect();
    // The preview of this page's cheque: its values, bill number and after-print steps.
    // Also used by the print-position window's preview button.
    PreviewRequest previewRequest() override;
    // The preview of the endorsement sub-pages: their values, read for every paint and
    // for the print; no number, log or after-print step. The cash endorsement is built
    // for it. Also used by the print-position window's preview of an endorsement.
    PreviewRequest endorsementPreviewRequest();
    // The page's own checks before printing: the amount and the date are valid ones.
    bool checkEntries();
    // The after-print steps of a printed cheque (also run by the preview's print button).
    void afterChequePrinted(const ChequeFields& printed, const QString& currencyName);

    // Entry.
    bool EdtChkXxJeExit(); // false: invalid, the focus stays
    void EdtChkXxJeKeyPress(QChar key);
    bool EdtchkDateExit(QLineEdit* edit);
    void SEChkNoEnter();
    void LblChkCgSkrClick();
    void LblChkUsageClick();
    void UpdateLabelBold(hj::platform::ui::ClickLabel* label);
    void ClearStubLabel(hj::platform::ui::ClickLabel* label);
    QString stubText(const hj::platform::ui::ClickLabel* label) const;
    void setStubText(hj::platform::ui::ClickLabel* label, const QString& text);

    // Look-up.
    void LoadChkUnitCombos();
    void FillUsageCombo(QComboBox* combo);
    void FillMoreInfoCombo(QComboBox* combo);
    void CmbChkSkrSelect();
    // A payee from a task row or a log row: its unit chosen when the address book holds it.
    void setPayeeName(const QString& text);
    bool setPartyName(QComboBox* combo, const QString& text) override;
    void CmbChkSkrChange();
    void CmbChkSkrDropDown();
    void CmbChkSkrExit();
    // A key in CmbChkSkr (true when the key was used up).
    bool CmbChkSkrKeyDown(int key);
    bool CmbJzdChprQCKeyDown(QWidget* sender, int key);
    void LbFindDataClick(QWidget* target, int line);
    void EdtChkPysxChange();
    void SaveNewPayeeUnit();
    // Choosing the drawer by name, account or bank: the same line in the other two combos,
    // its 行号 in EdtChkBankId, and the line kept as the template's own unit.
    void CmbChkCprmcSelect(QComboBox* source);
    // The drawer at address-book line `index` (-1: none) in its three combos, its 行号
    // in EdtChkBankId; nothing is stored.
    void showDrawer(int index);

    // Template and its options.
    void CmbChkListChange();
    void CmbListChange() override { CmbChkListChange(); }
    // The drawer labels (出票人全称, 出票人账号, 付款行名称, 行号) in red while their item
    // is not printed by the cheque template loaded for printing, else in the window-text
    // colour. Left alone while another kind's template is loaded.
    void ColorItemLabels();
    void ChbChkCgPrnClick();
    void RgChkTypeClick();

    // Template, type, number, date.
    QComboBox* CmbChkList;
    hj::platform::ui::RadioGroup* RgChkType;
    BillNumberBox* SEChkNo;
    QLineEdit* EdtchkDate;
    // Drawer (the own unit): drop-down lists filled from the address book.
    QLabel* LblChkCprQc;
    QComboBox* CmbChkCprmc;
    QLabel* LblChkZh;
    QComboBox* CmbChkCprzh;
    QLabel* LblChkBank;
    QComboBox* CmbChkCprFkhmc;
    QLabel* LblChkBankId;
    QLineEdit* EdtChkBankId;
    // Payee; the label keeps the stub payee short name.
    hj::platform::ui::ClickLabel* LblChkCgSkr;
    LookupCombo* CmbChkSkr;
    QLineEdit* EdtChkPysx;
    // Amount, usage (the label keeps the stub usage), password, extra information.
    QLineEdit* EdtChkXxJe;
    hj::platform::ui::ClickLabel* LblChkUsage;
    QComboBox* CmbChkUsage;
    QLineEdit* EdtChkPassWord;
    QComboBox* CmbChkInfo;
    // 支票临时打印选项 (for this run only) and the stub option of the template.
    QCheckBox* ChbPrnYear;
    QCheckBox* ChbPrnMonth;
    QCheckBox* ChbPrnDate;
    QCheckBox* ChbJEDX;
    QCheckBox* ChbJEXX;
    QCheckBox* ChbChkCgPrn;
    // Link to the payer's deposit slip.
    QComboBox* CmbChktoJzd;
    QPushButton* BtnChktoJzd;
    // Printing and batch.
    QPushButton* BtnChkPrn;
    QPushButton* BtnChkTsk;
    QSpinBox* SeChkTsk;
    LineControl* RzLine5;

    // Endorsement sub-pages: 0 现金支票背书 (XjBs), 1 转账支票背书 (ZzBS).
    QTabWidget* PageCChkBS;
    // The cash endorsement is hidden at start (a transfer cheque shows first): its controls
    // are built when it is first shown, or when the window needs them. Null until then.
    QWidget* XjBs;
    QComboBox* CmbXjBsList = nullptr;
    QComboBox* CmbXjBsBbsr = nullptr;
    QComboBox* CmbXjBsZjmc = nullptr;
    QLineEdit* EdtXjbsFzjg = nullptr;
    QComboBox* CmbxjBsSfz = nullptr;
    QComboBox* CmbXjbsInfo = nullptr;
    QLineEdit* EdtXjbsDate = nullptr;
    QPushButton* BtnXjbsPrn = nullptr;
    bool cashEndorsementBuilt() const { return CmbXjBsList != nullptr; }
    // Builds the cash endorsement's controls once, with the page's lists in them;
    // cashEndorsementReady() asks the window for the rest.
    void buildCashEndorsement();
    QWidget* ZzBS;
    QComboBox* CmbZzBsList;
    QComboBox* CmbZzBsBbsr;
    QComboBox* CmbZzbsSkzh;
    QComboBox* CmbZzbsSkyh;
    QComboBox* CmbZzbsInfo;
    QLineEdit* EdtZzbsDate;
    QPushButton* BtnZzbsPrn;

signals:
    // The cash endorsement's controls have just been built: the window puts into them
    // what it put into the others at start (settings, template list, today, hints).
    void cashEndorsementReady();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The endorsement dates' calendar opens above the endorsement sub-pages.
    QPoint calendarPlace(const QLineEdit* edit, const QSize& size) const override;
    QString calendarHint(const QLineEdit* edit) const override;

private:
    void message(const QString& text, hj::platform::ui::MsgIcon icon) const;
    // Joins edits and combos under `part` to the page's key, focus and mouse handling.
    void watchFields(QWidget* part);
    // A template option the clerk changed; a failed write is told, naming the file.
    void writeTemplateOption(const QString& name, int kind, const QString& key, const QVariant& value);
    void printEndorsement(hj::templates::ModelKind kind, QComboBox* list);
    void fillLinkCombo(const QStringList& candidates, int index);
    void applyAfterPrint(const ChequeModel::AfterPrint& result);
    bool selectTemplate(QString* error);
    bool isEndorsementDate(const QLineEdit* edit) const;
    int payeeLine() const;
    // A field of the selected payee's address-book line; empty when none is selected.
    QString payeeField(hj::records::UnitField field) const;

    std::unique_ptr<ChequeModel> m_chequeModel;
    std::unique_ptr<TaskBinding> m_task;
    QStringListModel* m_names = nullptr;
    QStringListModel* m_accounts = nullptr;
    QStringListModel* m_banks = nullptr;
    quint64 m_loadedGeneration = 0;
    bool m_unitsLoaded = false;
    QString m_stubPayee;
    // The stub payee is the short name a payee chosen put there, not the clerk's own.
    bool m_stubFromUnit = false;
    QString m_stubUsage;
};

} // namespace hj::mainwindow::pages
