/*
 * Builds the real-time transfer page and wires it so the page fills and prints one bill. The
 * constructor only creates and lays out the controls. connectPage later sets up the party lookups,
 * the signal links and the task binding, so m_payer, m_payee and m_task stay null until it runs.
 * The ten function boxes form two rows of five, and boxes in the same column share a tag that
 * SyncTaggedBoxes uses to keep twins together. The amount, payee name and usage drive the capitals
 * and the stub. fields() gathers every control into one RealTimeInput.
 */
#include "mainwindow/pages/RealTimePage.h"

#include "mainwindow/FieldEntry.h"
#include "mainwindow/pages/PageBuilder.h"
#include "platform/ui/ClickLabel.h"
#include "templates/Capitals.h"
#include "templates/ShareRoutines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace hj::mainwindow::pages {

RealTimePage::RealTimePage(QWidget* parent) : BankPage(parent) {
    setObjectName(QStringLiteral("TabSheetSST"));
    const PageBuilder b(this);

    CmbSSTFKList = b.combo("CmbSSTFKList", false);
    SeSSTNo = b.billNumber("SeSSTNo");
    EdtSSTDate = b.edit("EdtSSTDate", 10);

    // Caption i belongs to box i + 1. The second row repeats the first row's first three captions
    // and differs only in the last two.
    const QStringList captions = {
        QStringLiteral("现金支票"), QStringLiteral("转账支票"), QStringLiteral("汇兑功能"),
        QStringLiteral("汇票申请"), QStringLiteral("本票申请"), QStringLiteral("现金支票"),
        QStringLiteral("转账支票"), QStringLiteral("汇兑功能"), QStringLiteral("银行汇票"),
        QStringLiteral("银行本票"),
    };
    // Addresses of the member pointers, so the loop below can assign ChbSST1 to ChbSST10 and the
    // grid loop can place them in the same order.
    QCheckBox** boxes[] = {&ChbSST1, &ChbSST2, &ChbSST3, &ChbSST4, &ChbSST5,
                           &ChbSST6, &ChbSST7, &ChbSST8, &ChbSST9, &ChbSST10};
    // The tag is i % 5 + 1, so boxes i and i + 5 share one: ChbSST1 and ChbSST6 get 1, and ChbSST5
    // and ChbSST10 get 5. SyncTaggedBoxes pairs boxes by this tag.
    for (int i = 0; i < 10; ++i) {
        const QByteArray name = "ChbSST" + QByteArray::number(i + 1);
        *boxes[i] = b.check(name.constData(), captions[i]);
        (*boxes[i])->setProperty("tag", i % 5 + 1);
    }

    QGroupBox* payer = b.party("GBoxSSTLeft", QStringLiteral("付款人"),
                               {.title = {&lbSstLeft, "lbSstLeft"},
                                .name = {&CmbSSTFKRQC, "CmbSSTFKRQC"},
                                .account = {&CmbSSTFKRZH, "CmbSSTFKRZH"},
                                .bank = {&CmbSSTFKHMC, "CmbSSTFKHMC"}});
    QGroupBox* payee = b.party("GBoxSSTRight", QStringLiteral("收款人"),
                               {.title = {&lbSSTRight, "lbSSTRight"},
                                .name = {&CmbSSTRightQC, "CmbSSTRightQC"},
                                .account = {&CmbSSTRightZH, "CmbSSTRightZH"},
                                .bank = {&CmbSSTRightYH, "CmbSSTRightYH"}});
    QHBoxLayout* parties = b.partyRow(payer, {&RzLine4, "RzLine4"}, payee);

    EdtSSTJEXx = b.edit("EdtSSTJEXx", 20);
    EdtSSTJEDx = b.edit("EdtSSTJEDx");
    // Only EdtSSTJEXxChange fills this edit, from the figures, so the capitals cannot be typed to
    // disagree with them.
    EdtSSTJEDx->setReadOnly(true);
    CmbSSTUsage = b.combo("CmbSSTUsage", true);
    EdtSSTPassword = b.edit("EdtSSTPassword", 30);
    CmbSSTMoreInfo = b.combo("CmbSSTMoreInfo", true);

    EdtSSTCgDate = b.edit("EdtSSTCgDate", 10);
    LeSSTCgSKR = b.edit("LeSSTCgSKR");
    LeSSTCgJE = b.edit("LeSSTCgJE");
    LeSSTCgUsage = b.edit("LeSSTCgUsage");

    QHBoxLayout* buttons = b.printButtons({&BtnSSTPrint, "BtnSSTPrint"}, {&BtnSSTTskSave, "BtnSSTTskSave"},
                                          {&SeSSTTsk, "SeSSTTsk"});

    // The empty list leaves no extra controls in the header line; the function boxes sit in their
    // own group below.
    QHBoxLayout* header = b.headerLine(QStringLiteral("实时通模版"), CmbSSTFKList, {}, SeSSTNo,
                                       QStringLiteral("签发日期"), EdtSSTDate);

    auto* functions = b.group("GBoxSSTYw", QStringLiteral("业务功能"));
    {
        auto* g = new QGridLayout(functions);
        for (int i = 0; i < 10; ++i) {
            // Each box goes to row i / 5 and column i % 5. For example, i = 6 (ChbSST7) lands at
            // row 1, column 1, directly under its twin ChbSST2 at row 0, column 1.
            g->addWidget(*boxes[i], i / 5, i % 5);
        }
    }

    auto* details = b.group("GBoxSSTJe", QStringLiteral("金额与用途"));
    {
        auto* g = new QGridLayout(details);
        addField(g, 0, 0, b.caption(QStringLiteral("小写金额")), EdtSSTJEXx);
        addField(g, 0, 2, b.caption(QStringLiteral("大写金额")), EdtSSTJEDx);
        addField(g, 1, 0, b.caption(QStringLiteral("用途")), CmbSSTUsage);
        addField(g, 1, 2, b.caption(QStringLiteral("密码")), EdtSSTPassword);
        addField(g, 2, 0, b.caption(QStringLiteral("附加信息")), CmbSSTMoreInfo, 3);
        // Columns 1 and 3 take any extra width in a 1 : 2 ratio.
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 2);
    }
    auto* stub = b.group("GBoxSSTCg", QStringLiteral("存根"));
    {
        auto* g = new QGridLayout(stub);
        addField(g, 0, 0, b.caption(QStringLiteral("日期")), EdtSSTCgDate);
        addField(g, 0, 2, b.caption(QStringLiteral("收款人")), LeSSTCgSKR);
        addField(g, 1, 0, b.caption(QStringLiteral("金额")), LeSSTCgJE);
        addField(g, 1, 2, b.caption(QStringLiteral("用途")), LeSSTCgUsage);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 2);
    }

    auto* page = new QVBoxLayout(this);
    page->addLayout(header);
    page->addWidget(functions);
    page->addLayout(parties);
    page->addWidget(details);
    page->addWidget(stub);
    // The stretch keeps the print buttons at the bottom when the page is taller than its contents.
    page->addStretch();
    page->addLayout(buttons);
}

RealTimePage::~RealTimePage() = default;

QString RealTimePage::kindName() const {
    return QStringLiteral("实时通类");
}

QWidget* RealTimePage::billNumberEdit() const {
    return SeSSTNo;
}

QList<QLineEdit*> RealTimePage::dateEdits() const {
    // Both the bill date and the stub date are returned as date edits.
    return {EdtSSTDate, EdtSSTCgDate};
}

} // namespace hj::mainwindow::pages

namespace hj::mainwindow::pages {

hj::templates::ModelKind RealTimePage::modelKind() const {
    return hj::templates::ModelKind::RealTime;
}

QString RealTimePage::billWord() const {
    return QStringLiteral("实时通");
}

QList<QCheckBox*> RealTimePage::functionBoxes() const {
    // Only the first row is returned. SyncTaggedBoxes keeps the second row in step, so the first
    // row alone decides the caption that is read, checked and logged.
    return {ChbSST1, ChbSST2, ChbSST3, ChbSST4, ChbSST5};
}

QList<QCheckBox*> RealTimePage::allFunctionBoxes() const {
    return {ChbSST1, ChbSST2, ChbSST3, ChbSST4, ChbSST5, ChbSST6, ChbSST7, ChbSST8, ChbSST9, ChbSST10};
}

void RealTimePage::connectPage() {
    // Of the two parties, only the payee is bound to task columns below; the payer lookup is used
    // for the log line.
    m_payer = addParty({.name = CmbSSTFKRQC, .account = CmbSSTFKRZH, .bank = CmbSSTFKHMC});
    m_payee = addParty({.name = CmbSSTRightQC, .account = CmbSSTRightZH, .bank = CmbSSTRightYH});
    addPartyMarker(lbSstLeft, QStringLiteral("是否打印实时通出票人"));
    addPartyMarker(lbSSTRight, QStringLiteral("是否打印实时通收票人"));
    for (QCheckBox* box : allFunctionBoxes()) {
        // clicked fires for user clicks and click() but not for setChecked, so the setChecked
        // calls inside SyncTaggedBoxes do not re-enter this handler.
        connect(box, &QCheckBox::clicked, this, [this, box] { SyncTaggedBoxes(box); });
    }
    // The stub and the capitals follow the bill fields however they change: typed, chosen,
    // loaded from a task row or written back by the adding machine.
    connect(EdtSSTJEXx, &QLineEdit::textChanged, this, &RealTimePage::EdtSSTJEXxChange);
    connect(CmbSSTUsage, &QComboBox::currentTextChanged, LeSSTCgUsage, &QLineEdit::setText);
    connect(CmbSSTRightQC, &QComboBox::currentTextChanged, LeSSTCgSKR, &QLineEdit::setText);

    using F = hj::records::TaskField;
    // The binding is built after addParty, so bindParty receives the payee lookup rather than
    // null.
    m_task = std::make_unique<TaskBinding>(hj::records::TaskTables::realTime());
    bindParty(*m_task, m_payee, F::PayeeName, F::PayeeAccount, F::PayeeBank);
    m_task->amount(F::Amount, EdtSSTJEXx)
        .combo(F::Usage, CmbSSTUsage)
        .edit(F::Password, EdtSSTPassword)
        .combo(F::MoreInfo, CmbSSTMoreInfo)
        .bind(
            F::BusinessKind, [this] { return checkedCaption(functionBoxes()); },
            [this](const QString& text) {
                // The twin of the row's function is ticked with it.
                for (QCheckBox* box : functionBoxes()) {
                    // The stored text is trimmed and compared only with the first-row captions; if
                    // nothing matches, no box changes. setChecked emits no clicked, so
                    // SyncTaggedBoxes is called here to tick the twin and clear the rest.
                    if (box->text() == text.trimmed()) {
                        box->setChecked(true);
                        SyncTaggedBoxes(box);
                        return;
                    }
                }
            })
        // Empty stub columns leave the stub following the bill's payee and usage.
        .bind(
            F::StubPayee, [this] { return LeSSTCgSKR->text(); },
            [this](const QString& text) {
                // For example, a blank or whitespace-only column gives the payee name currently
                // shown in CmbSSTRightQC.
                LeSSTCgSKR->setText(text.trimmed().isEmpty() ? CmbSSTRightQC->currentText() : text);
            })
        .bind(
            F::StubUsage, [this] { return LeSSTCgUsage->text(); },
            [this](const QString& text) {
                LeSSTCgUsage->setText(text.trimmed().isEmpty() ? CmbSSTUsage->currentText() : text);
            });
}

void RealTimePage::applyOptions(const hj::templates::ModelOptions&) {
    // Ticking ChbSST2 (tag 2) and syncing leaves ChbSST2 and ChbSST7 checked and the other eight
    // cleared. The options argument is not read.
    ChbSST2->setChecked(true);
    SyncTaggedBoxes(ChbSST2);
}

void RealTimePage::SyncTaggedBoxes(QCheckBox* sender) {
    // Example: when ChbSST3 (tag 3) is ticked, every box is set to whether its tag is 3, so
    // ChbSST3 and ChbSST8 end up on and all others off. When ChbSST3 is unticked, only ChbSST8 is
    // also cleared, and every other box keeps its state.
    const int tag = sender->property("tag").toInt();
    const bool on = sender->isChecked();
    for (QCheckBox* box : allFunctionBoxes()) {
        const bool twin = box->property("tag").toInt() == tag;
        if (on) {
            box->setChecked(twin);
        } else if (twin) {
            box->setChecked(false);
        }
    }
}

void RealTimePage::EdtSSTJEXxChange() {
    const QString text = EdtSSTJEXx->text();
    // Blank or whitespace-only figures clear both followers rather than showing zero in capitals.
    if (text.trimmed().isEmpty()) {
        EdtSSTJEDx->clear();
        LeSSTCgJE->clear();
        return;
    }
    // What is no amount shows as 0, as the stub amount does; printing refuses it.
    const qint64 fen = FieldEntry::amountFen(text).value_or(0);
    QString capitals;
    // When the conversion reports failure, capitals is emptied, so no partial result reaches the
    // capitals edit.
    if (!hj::templates::AmountToCapitals(fen, capitals)) {
        capitals.clear();
    }
    EdtSSTJEDx->setText(capitals);
    // The stub amount is built from the typed text, not from the value returned by amountFen.
    LeSSTCgJE->setText(hj::templates::FormatAmountText(text));
}

bool RealTimePage::checkPage() {
    // Only the first row is checked; twins follow it, so one tick there satisfies the check.
    return checkOneBoxChecked(functionBoxes(), QStringLiteral("没有选择业务功能！"));
}

hj::templates::layouts::RealTimeInput RealTimePage::fields() const {
    hj::templates::layouts::RealTimeInput in;
    in.date = EdtSSTDate->text();
    in.payerName = CmbSSTFKRQC->currentText();
    in.payerAccount = CmbSSTFKRZH->currentText();
    in.payerBank = CmbSSTFKHMC->currentText();
    in.payeeName = CmbSSTRightQC->currentText();
    in.payeeAccount = CmbSSTRightZH->currentText();
    in.payeeBank = CmbSSTRightYH->currentText();
    in.amount = EdtSSTJEXx->text();
    in.usage = CmbSSTUsage->currentText();
    in.password = EdtSSTPassword->text();
    in.stubExtraInfo = CmbSSTMoreInfo->currentText();
    in.stubDate = EdtSSTCgDate->text();
    in.stubPayee = LeSSTCgSKR->text();
    in.stubAmount = LeSSTCgJE->text();
    in.stubUsage = LeSSTCgUsage->text();
    in.payerOn = IsPartyLabelOn(lbSstLeft);
    in.payeeOn = IsPartyLabelOn(lbSSTRight);
    const QList<QCheckBox*> boxes = allFunctionBoxes();
    for (int i = 0; i < boxes.size(); ++i) {
        // functionTicked[i] matches box i + 1, so indices 0 to 4 are the first row and 5 to 9 the
        // second.
        in.functionTicked[std::size_t(i)] = boxes.at(i)->isChecked();
    }
    return in;
}

hj::templates::layouts::BillInput RealTimePage::billInput() const {
    // The RealTimeInput is returned through the BillInput return type of this override.
    return fields();
}

hj::records::PrintLogRecord RealTimePage::MakeLogLine() const {
    // The logged business kind is the checked first-row caption. The last argument is false here,
    // while the wire page passes true.
    return logLine(checkedCaption(functionBoxes()), *m_payer, *m_payee, false);
}

QList<AfterPrintSteps::Party> RealTimePage::newParties() const {
    // CollectNewUnits(10): the payee with the stub payee as its short name.
    hj::records::CounterpartUnit unit = m_payee->unit();
    // Only the short name is replaced; the other fields come from the payee lookup, and the single
    // entry uses Rule::Completing.
    unit[hj::records::UnitField::ShortName] = LeSSTCgSKR->text();
    return {{unit, hj::records::NewUnits::Rule::Completing}};
}

AfterPrintSteps RealTimePage::afterPreviewPrintSteps() const {
    AfterPrintSteps steps = afterPrintSteps();
    // The base steps are kept except countsOnAbove, which is set to 0.
    steps.countsOnAbove = 0;
    return steps;
}

void RealTimePage::afterPrintDone() {
    // Focus returns to the bill date so the next bill starts there; afterTaskSaved does the same.
    EdtSSTDate->setFocus();
}

void RealTimePage::afterTaskSaved() {
    EdtSSTDate->setFocus();
}

} // namespace hj::mainwindow::pages
