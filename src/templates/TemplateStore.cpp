/*
 * Maps a template name to where its data lives. The layout goes in <name>.set and the print and
 * option settings in <name>.ini inside the template folder. Per-template keys such as the bill
 * number go in a section named after the template in the program's settings file. Each method that
 * takes a name checks it through usableName or checkName before building any path from it.
 * Failures leave the file's message in m_error, and notices about how files were decoded collect
 * in m_readingNotice. INI writes go through updateIni, which reads, changes and saves one file per
 * call.
 */
#include "templates/TemplateStore.h"

#include <algorithm>

#include "platform/Folders.h"
#include "platform/Gbk.h"
#include "platform/IniFile.h"
#include "platform/StoredText.h"
#include "platform/TextFile.h"
#include "templates/DefaultLayouts.h"
#include "templates/ModelKinds.h"
#include "templates/TemplateNameCheck.h"
#include "templates/TemplatePrinter.h"

#include <QDir>
#include <QFileInfo>
#include <functional>

namespace hj::templates {

namespace Folders = hj::platform::Folders;
namespace TextFile = hj::platform::TextFile;
using hj::platform::IniFile;
using hj::platform::StoredText;

namespace {

const QString kPrintSection = QStringLiteral("打印设置");
const QString kOptionSection = QStringLiteral("选项设置");
const QString kBillNumber = QStringLiteral("票据号码");
const QString kDefaultOwnUnit = QStringLiteral("默认本单位索引");

// The part after the last "/" or "\": pictures are named by file name only, and a
// name carried over from another system may still hold a folder.
QString bareFileName(const QString& name) {
    // lastIndexOf gives -1 when there is no separator, so cut + 1 is 0 and the whole name is kept.
    // For example, "C:\\pics\\a.jpg" gives "a.jpg", and "a.jpg" stays as it is.
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    const QString file = name.mid(cut + 1).trimmed();
    // "." or ".." would name a folder, so they count as no file.
    if (file == QLatin1String(".") || file == QLatin1String("..")) {
        return {};
    }
    return file;
}

// Reads the file, lets `write` change it and saves it; false with the file's message when
// it cannot be read, written or saved.
bool updateIni(const QString& path, QString& error, const std::function<bool(IniFile&)>& write) {
    IniFile ini(path);
    // A false from the lambda skips the save.
    if (!ini.isValid() || !write(ini) || !ini.save()) {
        error = ini.errorString();
        return false;
    }
    return true;
}

} // namespace

// With this constructor the template folder is always 票据模版 inside the program folder.
TemplateStore::TemplateStore(const QString& programDir)
    : m_programDir(Folders::withSlash(programDir)),
      m_templateDir(m_programDir + QStringLiteral("票据模版/")) {}

TemplateStore TemplateStore::forTemplateDir(const QString& templateDir) {
    const QString dir = Folders::withSlash(templateDir);
    // The program folder is taken as the parent of the given folder, and the settings file is
    // looked for there. The given folder then replaces the default template folder, whatever its
    // name.
    TemplateStore store(QDir::cleanPath(QDir(dir).absoluteFilePath(QStringLiteral(".."))));
    store.m_templateDir = dir;
    return store;
}

QString TemplateStore::settingsFilePath() const {
    return m_programDir + QStringLiteral("Brevanta.ini");
}

QString TemplateStore::templateDir() const {
    return m_templateDir;
}

QString TemplateStore::ModelSetFile(const QString& name) const {
    return templateDir() + name + QStringLiteral(".set");
}

QString TemplateStore::ModelIniFile(const QString& name) const {
    return templateDir() + name + QStringLiteral(".ini");
}

namespace {
// What every entry point asks of a name: a file base name inside 票据模版 that is none of
// the program's own sections (writing "Main" went into [Main]).
bool usableName(const QString& name) {
    return TemplateNameCheck::isSafeFileName(name) && !TemplateNameCheck::isReservedName(name);
}
} // namespace

// Unlike usableName, this sets m_error with the reason: the reserved-section text for reserved
// names, the file-name message otherwise.
bool TemplateStore::checkName(const QString& name) {
    if (usableName(name)) {
        return true;
    }
    m_error = TemplateNameCheck::isReservedName(name)
                  ? QStringLiteral("“%1”是本软件设置文件中保留的名称，不能用作模版名称。").arg(name.trimmed())
                  : TemplateNameCheck::unsafeNameMessage(name);
    return false;
}

bool TemplateStore::ensureTemplateDir() {
    return Folders::forceDir(templateDir(), &m_error);
}

bool TemplateStore::readLayoutLines(const QString& name, QStringList& lines, bool& exists) {
    if (!checkName(name)) {
        return false;
    }
    const QString path = ModelSetFile(name);
    // A template with no layout file is not an error: the call returns true with exists false and
    // lines empty.
    if (!QFileInfo::exists(path)) {
        exists = false;
        lines.clear();
        return true;
    }
    QByteArray bytes;
    if (!TextFile::readBytes(path, bytes, &m_error, TextFile::kSettingsFileBound)) {
        return false;
    }
    StoredText::Reading reading;
    const QString text = StoredText::decode(bytes, &reading);
    QString unencodable;
    // An undecided encoding, or UTF-8 text that GBK cannot hold, only adds a notice; the lines are
    // still used.
    if (reading.undecided) {
        addReadingNotice(StoredText::undecidedNotice(path));
    } else if (reading.encoding == StoredText::Encoding::Utf8 &&
               !hj::platform::Gbk::canEncode(text, &unencodable)) {
        addReadingNotice(StoredText::unencodableNotice(path, unencodable));
    }
    const QStringList read = TextFile::splitLines(text);
    for (qsizetype i = 0; i < read.size(); ++i) {
        // A replacement character or NUL marks bytes that did not decode, and the message gives
        // the 1-based line number.
        if (read.at(i).contains(QChar::ReplacementCharacter) || read.at(i).contains(QChar(0))) {
            m_error = QStringLiteral("票据模版文件“%1”已损坏：第%2行不是有效的文本。")
                          .arg(QDir::toNativeSeparators(path))
                          .arg(i + 1);
            return false;
        }
    }
    // exists and lines are set only after every line passes, so a failure leaves the caller's list
    // as it was.
    exists = true;
    lines = read;
    return true;
}

void TemplateStore::addReadingNotice(const QString& notice) {
    // Each distinct notice is kept once, joined by newlines, and nothing in this file clears the
    // collection.
    if (!notice.isEmpty() && !m_readingNotice.contains(notice)) {
        m_readingNotice += (m_readingNotice.isEmpty() ? QString() : QStringLiteral("\n")) + notice;
    }
}

bool TemplateStore::saveLayout(const QString& name, const LayoutTable& table) {
    if (!checkName(name) || !ensureTemplateDir()) {
        return false;
    }
    // The folder is created first, since the .set file may be the template's first file.
    return TextFile::saveLines(ModelSetFile(name), table.toLines(), &m_error);
}

bool TemplateStore::readPrintSettings(const QString& name, PrintSettings& settings) {
    if (!checkName(name)) {
        return false;
    }
    const IniFile ini(ModelIniFile(name));
    if (!ini.isValid()) {
        m_error = ini.errorString();
        return false;
    }
    addReadingNotice(ini.readingNotice());
    const QString& s = kPrintSection;
    // Filled locally and copied out at the end, so settings stays unchanged when the file cannot
    // be read.
    PrintSettings p;
    // Whole offsets within a metre either way: more is a damaged file, and keeps every
    // position sum far from overflow.
    p.offsetX = std::clamp(ini.readInteger(s, QStringLiteral("左右整体偏移"), 0), -10000, 10000);
    p.offsetY = std::clamp(ini.readInteger(s, QStringLiteral("上下整体偏移"), 0), -10000, 10000);
    p.printerName = ini.readString(s, QStringLiteral("打印机名称"));
    p.currencySymbol = ini.readString(s, QStringLiteral("货币符号"), QStringLiteral("￥"));
    p.currencyName = ini.readString(s, QStringLiteral("货币名称"));
    // 进纸方向 and 纸张尺寸 are taken as stored. ApplyModelPrinter treats unknown paper sizes as A4.
    p.feedDirection = ini.readInteger(s, QStringLiteral("进纸方向"), 0);
    p.paperSize = ini.readInteger(s, QStringLiteral("纸张尺寸"), 0);
    p.otherPaper = ini.readString(s, QStringLiteral("其他纸张索引"));
    p.showBackground = ini.readBool(s, QStringLiteral("预览是否显示背景图片"), true);
    // Without a stored name, the picture defaults to "<name>.jpg".
    p.backgroundFile = ini.readString(s, QStringLiteral("背景图片文件名"), name + QStringLiteral(".jpg"));
    settings = p;
    return true;
}

bool TemplateStore::savePrintSettings(const QString& name, const PrintSettings& p) {
    if (!checkName(name) || !ensureTemplateDir()) {
        return false;
    }
    // The && chain stops at the first failed write, and updateIni then does not save. The picture
    // name stored comes from backgroundPicturePath, which is empty unless the file exists in the
    // template folder.
    return updateIni(ModelIniFile(name), m_error, [&](IniFile& ini) {
        const QString& s = kPrintSection;
        bool ok = ini.writeInteger(s, QStringLiteral("左右整体偏移"), p.offsetX) &&
                  ini.writeInteger(s, QStringLiteral("上下整体偏移"), p.offsetY) &&
                  ini.writeString(s, QStringLiteral("打印机名称"), p.printerName) &&
                  ini.writeString(s, QStringLiteral("货币符号"), p.currencySymbol) &&
                  ini.writeString(s, QStringLiteral("货币名称"), p.currencyName) &&
                  ini.writeInteger(s, QStringLiteral("进纸方向"), p.feedDirection) &&
                  ini.writeInteger(s, QStringLiteral("纸张尺寸"), p.paperSize);
        // 其他纸张索引 is written only for paper size 3; otherwise any earlier value stays in the file.
        if (ok && p.paperSize == 3) {
            ok = ini.writeString(s, QStringLiteral("其他纸张索引"), p.otherPaper);
        }
        // The picture the window shows, by its file name; none shown, none named.
        return ok && ini.writeBool(s, QStringLiteral("预览是否显示背景图片"), p.showBackground) &&
               ini.writeString(s, QStringLiteral("背景图片文件名"),
                               QFileInfo(backgroundPicturePath(p)).fileName());
    });
}

bool TemplateStore::writeNewTemplatePaper(const QString& name, ModelKind kind) {
    if (!checkName(name) || !ensureTemplateDir()) {
        return false;
    }
    // An existing layout file, or a 纸张尺寸 already stored, means the template has its paper, so
    // nothing is overwritten.
    if (QFileInfo::exists(ModelSetFile(name))) {
        return true;
    }
    IniFile ini(ModelIniFile(name));
    if (!ini.isValid()) {
        m_error = ini.errorString();
        return false;
    }
    if (ini.hasKey(kPrintSection, QStringLiteral("纸张尺寸"))) {
        return true;
    }
    // The file is saved only when all three writes succeed.
    if (!putNewTemplatePaper(ini, kind) || !ini.save()) {
        m_error = ini.errorString();
        return false;
    }
    return true;
}

bool TemplateStore::putNewTemplatePaper(IniFile& ini, ModelKind kind) {
    const QString& s = kPrintSection;
    PrintSettings p;
    // The kind's default layout decides the size. For example, rows reaching 1234 across and 800
    // down give a custom paper of 1290×850 in 0.1 mm.
    UseOwnPaper(p, DefaultLayouts::table(kind));
    return ini.writeInteger(s, QStringLiteral("进纸方向"), p.feedDirection) &&
           ini.writeInteger(s, QStringLiteral("纸张尺寸"), p.paperSize) &&
           ini.writeString(s, QStringLiteral("其他纸张索引"), p.otherPaper);
}

QString TemplateStore::backgroundPicturePath(const PrintSettings& settings) const {
    const QString file = bareFileName(settings.backgroundFile);
    if (file.isEmpty()) {
        // An empty name would make the path the folder itself.
        return {};
    }
    const QString path = templateDir() + file;
    // The path is returned only when a regular file is there, so a missing picture gives an empty
    // path.
    return QFileInfo(path).isFile() ? path : QString();
}

int TemplateStore::GetModelType(const QString& name) const {
    // An unusable name gives kModelTypeMissing without opening any file, and so does a missing
    // key.
    if (!usableName(name)) {
        return kModelTypeMissing;
    }
    const IniFile ini(ModelIniFile(name));
    return ini.readInteger(kOptionSection, QStringLiteral("模版类型"), kModelTypeMissing);
}

bool TemplateStore::WriteModelOption(const QString& name, int kind, const QString& key,
                                     const QVariant& value) {
    // Any other kind value writes nothing and returns true.
    if (kind != OptionString && kind != OptionBool && kind != OptionInteger) {
        return true;
    }
    if (!checkName(name) || !ensureTemplateDir()) {
        return false;
    }
    return updateIni(ModelIniFile(name), m_error, [&](IniFile& ini) {
        switch (kind) {
        case OptionString:
            return ini.writeString(kOptionSection, key, value.toString());
        case OptionBool:
            return ini.writeBool(kOptionSection, key, value.toBool());
        default: // OptionInteger; other kinds returned above
            return ini.writeInteger(kOptionSection, key, value.toInt());
        }
    });
}

// Reads from the program's settings file, in the section named after the template. An unusable
// name reads as 0.
qint64 TemplateStore::readBillNumber(const QString& name) const {
    if (!usableName(name)) {
        return 0;
    }
    const IniFile ini(settingsFilePath());
    return ini.readInt64(name, kBillNumber, 0);
}

// Returns the stored text unchanged, or "0" when the key is absent or the name is unusable.
QString TemplateStore::readBillNumberText(const QString& name) const {
    if (!usableName(name)) {
        return QStringLiteral("0");
    }
    const IniFile ini(settingsFilePath());
    return ini.readString(name, kBillNumber, QStringLiteral("0"));
}

int TemplateStore::readDefaultOwnUnit(const QString& name) const {
    if (!usableName(name)) {
        return 0;
    }
    const IniFile ini(settingsFilePath());
    return ini.readInteger(name, kDefaultOwnUnit, 0);
}

bool TemplateStore::writeBillNumber(const QString& name, const QString& number) {
    return writeProgramKey(name, kBillNumber, number);
}

bool TemplateStore::writeExpressHandler(const QString& name, const QString& handler) {
    return writeProgramKey(name, QStringLiteral("快递单经办人"), handler);
}

bool TemplateStore::writeDefaultOwnUnit(const QString& name, int index) {
    return writeProgramKey(name, kDefaultOwnUnit, QString::number(index));
}

// Gives true both for an unusable name and for a missing key.
bool TemplateStore::readPartyMarker(const QString& name, const QString& key) const {
    if (!usableName(name)) {
        return true;
    }
    const IniFile ini(settingsFilePath());
    return ini.readBool(name, key, true);
}

bool TemplateStore::writePartyMarker(const QString& name, const QString& key, bool on) {
    return writeProgramKey(name, key, on ? QStringLiteral("1") : QStringLiteral("0"));
}

// Shared by every write to the program's settings file. It checks the name, refuses "]", and
// writes one key through a full read, change and save of that file.
bool TemplateStore::writeProgramKey(const QString& name, const QString& key, const QString& value) {
    if (!checkName(name)) {
        return false;
    }
    if (name.contains(u']')) {
        // "]" would end the section header early and the value could never be read back.
        m_error = QStringLiteral("模版名称“%1”中有“]”，无法保存到设置文件中，请更改该模版的名称。").arg(name);
        return false;
    }
    return updateIni(settingsFilePath(), m_error,
                     [&](IniFile& ini) { return ini.writeString(name, key, value); });
}

} // namespace hj::templates
