/*
 * Holds the one loaded template and moves it between memory and its files. LoadModelLayout reads
 * the layout lines and [打印设置] through TemplateStore, falling back to the kind's default table,
 * clamping numbers and queuing a notice. AfterModelLoad then adds rows older templates lack, and
 * readOptions reads [选项设置], writes back 模版类型 and lists linked templates through TemplateList.
 * Every write path shares m_writesFailed: after a failed save, upgrade saves report success
 * without trying and readOptions skips its save, until a new load or a save under the loaded name
 * clears it. AfterModelLoad fails unless a load succeeded first.
 */
#include "templates/TemplateDocument.h"

#include "platform/IniFile.h"
#include "templates/DefaultLayouts.h"
#include "templates/TemplatePrinter.h"

#include <QFileInfo>

namespace hj::templates {

using hj::platform::IniFile;

namespace {

const QString kOptionSection = QStringLiteral("选项设置");
const QString kModelTypeKey = QStringLiteral("模版类型");

// 进账单类票据种类 is read as the item number; the page's combo writes its text, so a
// text of one of the items reads as that item.
int depositBillKind(const QString& stored) {
    // A stored number is used as is, even past the four items; otherwise the trimmed text is
    // looked up, so "3" gives 3, "银行本票" gives 2 and any other text gives 0.
    bool ok = false;
    const int n = stored.trimmed().toInt(&ok);
    if (ok) {
        return n;
    }
    static const QStringList items = {QStringLiteral("转账支票"), QStringLiteral("银行汇票"),
                                      QStringLiteral("银行本票"), QStringLiteral("承兑汇票")};
    const qsizetype i = items.indexOf(stored.trimmed());
    return i < 0 ? 0 : int(i);
}

void readExpressGroups(const IniFile& ini, ExpressOptions& express) {
    // Group g has kMarks[g-1] marks and box counts on across groups, so group 1 holds boxes 1–2,
    // group 2 boxes 3–5 and group 3 boxes 6–9; a mark's default caption uses its box number, e.g.
    // "标记6" for group 3's first mark.
    static constexpr int kMarks[3] = {2, 3, 4};
    int box = 1;
    for (int g = 1; g <= 3; ++g) {
        ExpressMarkGroup& group = express.groups[std::size_t(g - 1)];
        group.group = g;
        group.firstBox = box;
        group.caption = ini.readString(kOptionSection, QStringLiteral("第%1组标记组名").arg(g),
                                       QStringLiteral("第%1组标记").arg(g));
        group.mode = ini.readInteger(kOptionSection, QStringLiteral("第%1组标记勾选项互斥").arg(g), 0);
        group.marks.clear();
        for (int k = 1; k <= kMarks[g - 1]; ++k, ++box) {
            group.marks.append(ini.readString(kOptionSection, QStringLiteral("第%1组标记%2").arg(g).arg(k),
                                              QStringLiteral("标记%1").arg(box)));
        }
        group.lastTicked = ini.readString(kOptionSection, QStringLiteral(" 第%1组标记最后设置").arg(g),
                                          QString(kMarks[g - 1], u'0'));
    }
}

} // namespace

TemplateDocument::TemplateDocument(const QString& programDir) : m_store(programDir), m_list(programDir) {}

bool TemplateDocument::LoadModelLayout(const QString& name, ModelKind kind) {
    // Cleared first, so lastLoadRead() stays false when a read below fails.
    m_lastLoadRead = false;
    QStringList lines;
    bool exists = false;
    PrintSettings settings;
    m_store.takeReadingNotice(); // of an earlier load that failed
    // Both reads must succeed before any member is replaced, so a failure keeps the previously
    // loaded template whole.
    if (!m_store.readLayoutLines(name, lines, exists) || !m_store.readPrintSettings(name, settings)) {
        m_error = m_store.errorString();
        return false;
    }
    m_name = name;
    m_kind = kind;
    m_defaultLayout = !exists;
    // A fresh load gives writes another try, even if the previous template's writes failed.
    m_writesFailed = false;
    m_lastLoadRead = true;
    m_layout = exists ? LayoutTable::fromLines(lines) : DefaultLayouts::table(kind);
    m_settings = settings;
    // A template with no file of its own yet (its files could not be made) is used as it
    // will be stored: on its kind's own paper, not on the A4 of a missing key.
    m_unwritten = !exists && !QFileInfo::exists(m_store.ModelIniFile(name));
    if (m_unwritten) {
        UseOwnPaper(m_settings, DefaultLayouts::table(kind));
    }
    m_layoutNotice = m_store.takeReadingNotice();
    // Each clamped row becomes an item such as 第3行“name”; the items are joined with 、 and the
    // sentence is appended on a new line after any reading notice.
    if (const QList<int> rows = m_layout.clampNumbers(); !rows.isEmpty()) {
        QStringList items;
        for (const int r : rows) {
            items.append(QStringLiteral("第%1行“%2”").arg(r).arg(m_layout.cell(r, LayoutColumn::Name)));
        }
        m_layoutNotice +=
            (m_layoutNotice.isEmpty() ? QString() : QStringLiteral("\n")) +
            QStringLiteral("票据模版“%1”中以下打印项目的位置、宽度、间距或字号超出了可用的范围，"
                           "已按最接近的可用数值读取：%2")
                .arg(name, items.join(QStringLiteral("、")));
    }
    // Runs after m_name and m_kind are set, since it checks both; its result is the return value,
    // so false means the template is loaded but its stub row could not be saved.
    const bool upgraded = AddMissingStubRow();
    m_layout.renumber();
    return upgraded;
}

// Returning true while m_writesFailed is set keeps one failure from being reported again on every
// upgrade.
bool TemplateDocument::saveUpgradedLayout() {
    // Only the layout: the stored [打印设置] stay as they are, whatever is being edited.
    if (m_writesFailed) {
        return true; // told when it failed; the rows are in memory
    }
    if (!m_store.saveLayout(m_name, m_layout)) {
        m_error = m_store.errorString();
        m_writesFailed = true;
        return false;
    }
    m_defaultLayout = false;
    return true;
}

bool TemplateDocument::AddMissingStubRow() {
    if (m_kind != ModelKind::Cheque || !isLoaded()) {
        return true;
    }
    // A findRow result of 0 is taken as no such row; a template already holding 存根收款人换行 needs
    // nothing.
    if (m_layout.findRow(QStringLiteral("存根收款人换行")) != 0) {
        return true;
    }
    m_layout.appendRow(DefaultLayouts::chequeStubWrapRow());
    return saveUpgradedLayout();
}

bool TemplateDocument::SaveModelLayout(const QString& name, bool skipSettings) {
    if (!m_store.saveLayout(name, m_layout)) {
        m_error = m_store.errorString();
        return false;
    }
    // The flags belong to the loaded template, so saving a copy under another name leaves them as
    // they are.
    if (name == m_name) {
        m_defaultLayout = false;
        m_writesFailed = false;
    }
    // With skipSettings the settings are not written and the layout save's success is returned
    // alone.
    return skipSettings || SaveModelSettings(name);
}

bool TemplateDocument::SaveModelSettings(const QString& name) {
    if (!m_store.savePrintSettings(name, m_settings)) {
        m_error = m_store.errorString();
        return false;
    }
    // Only a save of the loaded template's own settings clears m_unwritten; writing a copy's
    // settings leaves it set.
    m_unwritten = m_unwritten && name != m_name;
    return true;
}

bool TemplateDocument::AfterModelLoad(ModelOptions& options) {
    // options is reset and its kind set even when nothing is loaded, so a caller never sees the
    // previous template's values.
    options = ModelOptions();
    options.kind = m_kind;
    if (!isLoaded()) {
        m_error = QStringLiteral("没有载入票据模版。");
        return false;
    }
    bool ok = true;
    if (m_kind == ModelKind::Cheque && m_layout.findRow(QStringLiteral("行号")) == 0) {
        m_layout.appendRow(DefaultLayouts::chequeBankNumberRow());
        options.layoutUpgraded = true;
        ok = saveUpgradedLayout();
    } else if (m_kind == ModelKind::Entrust) {
        for (const QStringList& row : DefaultLayouts::entrustReceiptRows()) {
            // Each receipt row is matched by its name in column 0, so only the missing ones are
            // appended, and the layout is saved once after all of them.
            if (m_layout.findRow(row.at(0)) == 0) {
                m_layout.appendRow(row);
                options.layoutUpgraded = true;
            }
        }
        if (options.layoutUpgraded) {
            ok = saveUpgradedLayout();
        }
    }
    // readOptions is called whatever ok is, so the page gets its options even after a failed
    // upgrade save; both results must be true.
    return readOptions(options) && ok;
}

bool TemplateDocument::readOptions(ModelOptions& options) {
    options.billNumber = m_store.readBillNumber(m_name);
    options.billNumberText = m_store.readBillNumberText(m_name);
    options.defaultOwnUnit = m_store.readDefaultOwnUnit(m_name);

    IniFile ini(m_store.ModelIniFile(m_name));
    if (!ini.isValid()) {
        m_error = ini.errorString();
        return false;
    }
    const QString& s = kOptionSection;
    int type = ini.readInteger(s, kModelTypeKey, kModelTypeMissing);
    // A missing 模版类型 becomes 0 for cheques and 2 for deposit slips; every other kind is forced to
    // its first model type whatever is stored.
    switch (m_kind) {
    case ModelKind::Cheque:
        if (type == kModelTypeMissing) {
            type = 0;
        }
        break;
    case ModelKind::DepositSlip:
        if (type == kModelTypeMissing) {
            type = 2;
        }
        break;
    default:
        type = ModelKinds::firstModelType(m_kind);
        break;
    }
    if (!ini.writeInteger(s, kModelTypeKey, type)) {
        m_error = ini.errorString();
        return false;
    }
    options.modelType = type;

    switch (m_kind) {
    case ModelKind::Cheque: {
        ChequeOptions& c = options.cheque;
        options.defaultOwnUnit = ini.readInteger(s, QStringLiteral("默认本单位索引"), 0);
        c.linkedDepositSlip = ini.readInteger(s, QStringLiteral("联动进账单索引"), 0);
        c.printStub = ini.readBool(s, QStringLiteral("是否打印支票存根"), true);
        break;
    }
    case ModelKind::DepositSlip: {
        DepositSlipOptions& d = options.depositSlip;
        d.dateInCapitals = ini.readBool(s, QStringLiteral("日期大写"), false);
        d.stubDateInCapitals = ini.readBool(s, QStringLiteral("存根联日期大写打印"), false);
        d.copies = ini.readInteger(s, QStringLiteral("打印份数"), 1);
        d.printStub = ini.readBool(s, QStringLiteral("打印进账单存根"), false);
        d.billKind =
            depositBillKind(ini.readString(s, QStringLiteral("进账单类票据种类"), QStringLiteral("0")));
        d.linkedCheque = ini.readInteger(s, QStringLiteral("联动转账支票索引"), 0);
        break;
    }
    case ModelKind::Wire: {
        WireOptions& w = options.wire;
        w.dateInCapitals = ini.readBool(s, QStringLiteral("日期大写"), false);
        w.copies = ini.readInteger(s, QStringLiteral("打印份数"), 1);
        w.splitBank = ini.readBool(s, QStringLiteral("分割打印银行"), true);
        w.bankNumberToExtraInfo = ini.readBool(s, QStringLiteral("行号填写到附加信息"), false);
        w.defaultRemitMethod = ini.readInteger(s, QStringLiteral("电汇默认汇款方式"), 0);
        break;
    }
    case ModelKind::Entrust: {
        EntrustOptions& e = options.entrust;
        e.dateInCapitals = ini.readBool(s, QStringLiteral("日期大写"), false);
        e.printReceipt = ini.readBool(s, QStringLiteral("附加打印回执联"), false);
        e.splitBank = ini.readBool(s, QStringLiteral("分割打印银行"), false);
        e.bankNumberToExtraInfo = ini.readBool(s, QStringLiteral("行号填写到附加信息"), false);
        e.defaultBusinessKind = ini.readInteger(s, QStringLiteral("默认业务类型"), 0);
        e.defaultRemitMethod = ini.readInteger(s, QStringLiteral("电汇默认汇款方式"), 2);
        break;
    }
    case ModelKind::Envelope:
        options.envelope.useMessage = ini.readBool(s, QStringLiteral("使用留言"), false);
        break;
    case ModelKind::Express: {
        ExpressOptions& x = options.express;
        x.splitReceiverAddress = ini.readBool(s, QStringLiteral("分隔打印收件单位地址"), false);
        x.splitSenderAddress = ini.readBool(s, QStringLiteral("分隔打印寄件单位地址"), false);
        x.dateStyle = ini.readInteger(s, QStringLiteral("日期打印格式"), 0);
        // The program-wide settings file, in a section named after the template, overrides the
        // template's own 快递单经办人 when it has that key.
        const IniFile program(m_store.settingsFilePath());
        const QString handlerKey = QStringLiteral("快递单经办人");
        x.handler = program.hasKey(m_name, handlerKey) ? program.readString(m_name, handlerKey)
                                                       : ini.readString(s, handlerKey);
        readExpressGroups(ini, x);
        break;
    }
    case ModelKind::CashEndorsement:
    case ModelKind::TransferEndorsement:
    case ModelKind::RealTime:
        break;
    }
    // Written only when the number changed (IniFile leaves equal values alone), and
    // before the linked list is read, which may create another kind's first template.
    // What cannot be written is told once; the options read are used all the same.
    bool ok = true;
    if (ini.isModified() && !m_writesFailed) {
        // The first settings file of a template carries the paper it is used with.
        if (m_unwritten && !ini.hasKey(QStringLiteral("打印设置"), QStringLiteral("纸张尺寸")) &&
            !TemplateStore::putNewTemplatePaper(ini, m_kind)) {
            m_error = ini.errorString();
            ok = false;
        } else if (!m_store.ensureTemplateDir()) {
            m_error = m_store.errorString();
            ok = false;
        } else if (!ini.save()) {
            m_error = ini.errorString();
            ok = false;
        }
        // A successful save means the template now has its settings file, so m_unwritten ends; the
        // outcome sets m_writesFailed either way.
        m_unwritten = m_unwritten && !ok;
        m_writesFailed = !ok;
    }

    // A transfer cheque links to payer's deposit slips, a payer's slip to transfer cheques.
    QStringList* candidates = nullptr;
    ModelKind linkedKind = ModelKind::Cheque;
    int linkedType = 0;
    // Only a cheque of type 0 and a deposit slip of type 2 get candidates: the cheque lists
    // deposit slips of type 2, the slip lists cheques (linkedKind's initial value) of type 0.
    if (m_kind == ModelKind::Cheque && type == 0) {
        candidates = &options.cheque.linkCandidates;
        linkedKind = ModelKind::DepositSlip;
        linkedType = 2;
    } else if (m_kind == ModelKind::DepositSlip && type == 2) {
        candidates = &options.depositSlip.linkCandidates;
    }
    if (candidates) {
        // A list that cannot be made is used as far as it could be read.
        QStringList names;
        // After a failed write the list is only read, not made; a failed LoadModelList still has
        // its names filtered, and sets m_writesFailed so later calls only read until the flag is
        // cleared.
        if (m_writesFailed) {
            names = m_list.readModelList(linkedKind);
        } else if (!m_list.LoadModelList(linkedKind, names)) {
            m_error = m_list.errorString();
            m_writesFailed = true;
            ok = false;
        }
        *candidates = m_list.FilterModelsByType(names, linkedType);
    }
    return ok;
}

} // namespace hj::templates
