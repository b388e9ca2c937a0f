#include "mainwindow/MainModel.h"

#include "platform/CommaText.h"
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

QStringList MainModel::sampleUnits() {
    using hj::platform::CommaText::joinQuoted;
    return {
        joinQuoted({QStringLiteral("示例商贸有限公司"), QStringLiteral("示例商贸"),
                    QStringLiteral("6222000000000000001"), QStringLiteral("中国工商银行示例支行"),
                    QStringLiteral("102100000001"), QStringLiteral("100000"), QStringLiteral("北京市"),
                    QStringLiteral("北京市"), QStringLiteral("东城区"), QStringLiteral("示例大街1号"),
                    QStringLiteral("张先生"), QStringLiteral("010-00000000"), QString(), QString()}),
        joinQuoted({QStringLiteral("示例科技有限公司"), QStringLiteral("示例科技"),
                    QStringLiteral("6217000000000000002"), QStringLiteral("中国建设银行示例支行"),
                    QStringLiteral("105100000002"), QStringLiteral("200000"), QStringLiteral("上海市"),
                    QStringLiteral("上海市"), QStringLiteral("黄浦区"), QStringLiteral("示例路2号"),
                    QStringLiteral("李女士"), QStringLiteral("021-00000000"), QString(), QString()}),
    };
}

QStringList MainModel::defaultUsages() {
    return {QStringLiteral("货款"), QStringLiteral("备用金")};
}

QStringList MainModel::defaultMoreInfo() {
    return {QStringLiteral("财务部"), QStringLiteral("采购部")};
}

MainModel::MainModel(const QString& programDir)
    : m_programDir(Folders::withSlash(programDir)),
      m_units(m_programDir + QStringLiteral("往来单位数据.txt"), sampleUnits()),
      m_usages(m_programDir + QStringLiteral("用途数据.txt"), defaultUsages()),
      m_moreInfo(m_programDir + QStringLiteral("附加信息数据.txt"), defaultMoreInfo()) {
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
    for (ListFile* list : {&m_units, &m_usages, &m_moreInfo}) {
        QString error;
        if (!list->load(&error)) {
            messages.append(error + QStringLiteral("\n本次运行不会改写这个文件，请检查后重新启动软件。"));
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
        if (m_numbersChanged) {
            if (s.number == MainStateSnapshot::Number::Integer) {
                ini.writeInteger(s.templateName, QStringLiteral("票据号码"), s.numberValue);
            } else if (s.number == MainStateSnapshot::Number::Text) {
                ini.writeString(s.templateName, QStringLiteral("票据号码"), s.numberText);
            }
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
