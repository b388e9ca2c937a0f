#include "mainwindow/MainModel.h"

#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "templates/ModelKinds.h"
#include "templates/TemplateList.h"

namespace hj::mainwindow {

namespace Folders = hj::platform::Folders;
using hj::platform::IniFile;

namespace {
const QString kMain = QStringLiteral("Main");
const QString kBillNumber = QStringLiteral("票据号码");
const QString kOwnUnit = QStringLiteral("默认本单位索引");
} // namespace

QString MainModel::sampleIdNumber() {
    // Birth year 1900 and sequence 000: plainly a sample, never a real person's number.
    return QStringLiteral("110101190001010000");
}

MainModel::MainModel(const QString& programDir)
    : m_programDir(Folders::withSlash(programDir)),
      m_units(m_programDir + hj::records::AddressBook::fileName()),
      m_usages(m_programDir + hj::records::TextList::usageFileName(), hj::records::TextList::usageDefaults()),
      m_moreInfo(m_programDir + hj::records::TextList::moreInfoFileName(),
                 hj::records::TextList::moreInfoDefaults()),
      m_lookup(m_units) {
    m_settings.idNumber = sampleIdNumber();
}

void MainModel::readSettings() {
    const IniFile ini(iniPath());
    MainSettings s;
    s.idKind = ini.readString(kMain, QStringLiteral("证件名称"), s.idKind);
    s.issuer = ini.readString(kMain, QStringLiteral("发证机关"), s.issuer);
    s.idNumber = ini.readString(kMain, QStringLiteral("身份证号"), sampleIdNumber());
    s.print = hj::templates::SoftwareSettings::load(ini);
    s.loginDigest = ini.readString(kMain, QStringLiteral("登录密码"));
    m_settings = s;
}

QStringList MainModel::loadLists() {
    QStringList messages;
    for (hj::records::ListFile* list :
         std::initializer_list<hj::records::ListFile*>{&m_units, &m_usages, &m_moreInfo}) {
        QString error;
        if (!list->load(&error)) {
            messages.append(error);
        }
    }
    return messages;
}

void MainModel::ensureFolders() {
    for (const char16_t* name : {u"票据模版", u"批打数据", u"打印记录"}) {
        Folders::forceDir(m_programDir + QString::fromUtf16(name));
    }
}

QStringList MainModel::templateNames(const QString& kindName) const {
    QStringList names;
    if (const auto kind = hj::templates::ModelKinds::fromName(kindName)) {
        // A failed write still lists the new template; it is written at its first save.
        hj::templates::TemplateList(m_programDir).LoadModelList(*kind, names);
    }
    return names;
}

bool MainModel::takeUpdateCheck() {
    if (m_updateCheckTaken) {
        return false;
    }
    m_updateCheckTaken = true;
    return true;
}

StoredPageState MainModel::storedPageState(const QString& templateName) const {
    const IniFile ini(iniPath());
    StoredPageState s;
    s.number = ini.readString(templateName, kBillNumber);
    s.ownUnit = ini.readInteger(templateName, kOwnUnit, 0);
    return s;
}

namespace {
void writePages(IniFile& ini, const QList<PageStateEntry>& pages) {
    for (const PageStateEntry& p : pages) {
        if (p.templateName.isEmpty()) {
            continue;
        }
        if (p.ownUnit && ini.readInteger(p.templateName, kOwnUnit, -1) != *p.ownUnit) {
            ini.writeInteger(p.templateName, kOwnUnit, *p.ownUnit);
        }
        if (p.number) {
            ini.writeString(p.templateName, kBillNumber, *p.number);
        }
    }
}

bool saved(IniFile& ini, QString* error) {
    if (!ini.save()) {
        if (error) {
            *error = ini.errorString();
        }
        return false;
    }
    return true;
}
} // namespace

bool MainModel::saveMainState(const MainStateSnapshot& s, QString* error) {
    IniFile ini(iniPath());
    if (!s.idKindText.trimmed().isEmpty() && s.idKindText != s.idKindFirstItem) {
        ini.writeString(kMain, QStringLiteral("证件名称"), s.idKindText);
    }
    ini.writeString(kMain, QStringLiteral("发证机关"), s.issuerText);
    if (!s.idNumberText.trimmed().isEmpty() && s.idNumberText != s.idNumberFirstItem) {
        ini.writeString(kMain, QStringLiteral("身份证号"), s.idNumberText);
    }
    writePages(ini, s.pages);
    return saved(ini, error);
}

bool MainModel::savePageStates(const QList<PageStateEntry>& pages, QString* error) {
    IniFile ini(iniPath());
    writePages(ini, pages);
    return saved(ini, error);
}

} // namespace hj::mainwindow
