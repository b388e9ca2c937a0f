#pragma once

#include "templates/LayoutTable.h"
#include "templates/ModelKinds.h"
#include "templates/PrintSettings.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>

namespace hj::platform {
class IniFile;
}

namespace hj::templates {

// The files of the bill templates under one program folder:
//   票据模版/<name>.set  layout table, one comma-text line per item (ModelSetFile)
//   票据模版/<name>.ini  [打印设置] and [选项设置] (ModelIniFile)
//   票据模版/<name>.jpg  optional background picture
//   Brevanta.ini [<name>] 票据号码, 默认本单位索引
// Every whole-file write is atomic. A name that cannot serve as a file name inside
// 票据模版 (empty, path separators, "..", control characters) is refused, so no call
// ever touches a file outside the folder or creates "票据模版/.ini". A file that exists
// but cannot be read is an error and nothing is written over it.
// Methods returning false leave the reason in errorString(), in the program's words.
class TemplateStore {
public:
    explicit TemplateStore(const QString& programDir);
    // A store over a folder of template files that need not be named 票据模版 (developer
    // tools reading templates kept anywhere); Brevanta.ini is taken from its parent folder.
    static TemplateStore forTemplateDir(const QString& templateDir);

    const QString& programDir() const { return m_programDir; }
    QString settingsFilePath() const; // Brevanta.ini
    QString templateDir() const;      // 票据模版/
    QString ModelSetFile(const QString& name) const;
    QString ModelIniFile(const QString& name) const;
    const QString& errorString() const { return m_error; }
    // What the template files read since the last call hold for the clerk about their
    // encoding (UTF-8 text that GBK cannot hold, an encoding that could not be told).
    QString takeReadingNotice() { return std::exchange(m_readingNotice, {}); }
    // Creates 票据模版 when it is missing.
    bool ensureTemplateDir();

    // Lines of the layout file. A missing file is no error: `exists` is false and
    // `lines` empty (the kind's default table stands in). Bytes that are no GBK text
    // make the file malformed; a file an editor left in UTF-8 is read as UTF-8 (and
    // goes back as GBK at its next save). A file over the bound of settings and templates
    // is not read.
    bool readLayoutLines(const QString& name, QStringList& lines, bool& exists);
    // Replaces the layout file with the table's item rows.
    bool saveLayout(const QString& name, const LayoutTable& table);

    // [打印设置] with its defaults; a missing file reads as all defaults, and a missing
    // 背景图片文件名 as "<name>.jpg".
    bool readPrintSettings(const QString& name, PrintSettings& settings);
    // Writes [打印设置] in the stored key order; 其他纸张索引 only when 纸张尺寸 is 3;
    // 背景图片文件名 is the file name of the picture shown (backgroundPicturePath), empty
    // when there is none. The other sections of the file stay as they are.
    bool savePrintSettings(const QString& name, const PrintSettings& settings);
    // A new template prints on its own paper: 进纸方向, 纸张尺寸 and 其他纸张索引 of
    // [打印设置] become the own paper of the kind's default table (UseOwnPaper), the other
    // keys keep their defaults. A template that has a layout file or a stored 纸张尺寸
    // already keeps its paper.
    bool writeNewTemplatePaper(const QString& name, ModelKind kind);
    // The same three keys put into a settings file being written (not saved here).
    static bool putNewTemplatePaper(hj::platform::IniFile& ini, ModelKind kind);
    // The background picture to show: 票据模版/ + the stored file name, or empty when
    // the name is empty or names no existing file there.
    QString backgroundPicturePath(const PrintSettings& settings) const;

    // 模版类型 of [选项设置]; kModelTypeMissing when the key, the file or a usable name
    // is missing.
    int GetModelType(const QString& name) const;

    // Kinds of WriteModelOption.
    enum OptionKind { OptionString = 0, OptionBool = 1, OptionInteger = 2 };
    // Writes one option into [选项设置]: kind 0 the value as text, 1 as "1"/"0", 2 as a
    // decimal integer; any other kind writes nothing (and succeeds). The settings file
    // is created on the first write.
    bool WriteModelOption(const QString& name, int kind, const QString& key, const QVariant& value);

    // Brevanta.ini [<name>]: 票据号码 (a number on the bank pages, the waybill number's
    // text on the express page) and 默认本单位索引 (not for cheques, which keep it in
    // their own [选项设置]).
    qint64 readBillNumber(const QString& name) const;      // 0 when missing or no number
    QString readBillNumberText(const QString& name) const; // "0" when missing
    bool writeBillNumber(const QString& name, const QString& number);
    int readDefaultOwnUnit(const QString& name) const; // 0 when missing
    bool writeDefaultOwnUnit(const QString& name, int index);
    // Brevanta.ini [<name>]: a party print marker of the pages (是否打印进账出票人 …),
    // whether that party's items print; true when missing.
    bool readPartyMarker(const QString& name, const QString& key) const;
    bool writePartyMarker(const QString& name, const QString& key, bool on);
    // Brevanta.ini [<name>] 快递单经办人: the express page's handler name.
    bool writeExpressHandler(const QString& name, const QString& handler);

private:
    void addReadingNotice(const QString& notice);
    bool checkName(const QString& name);
    bool writeProgramKey(const QString& name, const QString& key, const QString& value);

    QString m_programDir;
    QString m_templateDir;
    QString m_error;
    QString m_readingNotice;
};

} // namespace hj::templates
