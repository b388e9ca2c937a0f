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

bool MainModel::saveMainState(const MainStateSnapshot& s, QString* error) {
    IniFile ini(iniPath());
    if (!s.idKindText.trimmed().isEmpty() && s.idKindText != s.idKindFirstItem) {
        ini.writeString(kMain, QStringLiteral("证件名称"), s.idKindText);
    }
    ini.writeString(kMain, QStringLiteral("发证机关"), s.issuerText);
    if (!s.idNumberText.trimmed().isEmpty() && s.idNumberText != s.idNumberFirstItem) {
        ini.writeString(kMain, QStringLiteral("身份证号"), s.idNumberText);
    }
    if (!s.templateName.isEmpty()) {
        const QString key = QStringLiteral("默认本单位索引");
        if (s.hasOwnUnit && ini.readInteger(s.templateName, key, -1) != s.ownUnitIndex) {
            ini.writeInteger(s.templateName, key, s.ownUnitIndex);
        }
        if (m_numbersChanged && s.hasNumber) {
            ini.writeString(s.templateName, QStringLiteral("票据号码"), s.numberText);
        }
    }
    if (!ini.save()) {
        if (error) {
            *error = ini.errorString();
        }
        return false;
    }
    m_numbersChanged = false;
    return true;
}

} // namespace hj::mainwindow
