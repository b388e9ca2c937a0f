/*
 * Tests IniFile on settings files copied into a scratch folder. On reading, names are
 * case-insensitive, the first of two same-named sections wins, keys and values are trimmed, one
 * pair of quotes is stripped and integers are read leniently. On writing, the file goes back in
 * GBK with only the changed lines altered. Other cases check that line breaks fold into one line,
 * that GBK-unencodable values are refused before any change, that unreadable or oversized files
 * are invalid and never overwritten, and that UTF-8 files are read as such and saved back as GBK.
 */
#include "platform/IniFile.h"
#include "platform/Gbk.h"
#include "platform/TextFile.h"
#include "support/IniWriteBackCases.h"
#include "support/ScratchDir.h"

#include <QFile>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using hj::platform::Gbk;
using hj::platform::IniFile;

namespace {

// Uses EXPECT because gtest's ASSERT cannot be used in a function that returns a value. A failed
// open yields empty bytes, which then fail the comparison.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Copies a fixture so each test edits its own copy. copy_file throws if the target already exists.
QString copyFixture(const hj::test::ScratchDir& dir, const char* name) {
    const auto from = hj::test::fixtureDir("platform") / name;
    const auto to = dir.path() / name;
    std::filesystem::copy_file(from, to);
    return QString::fromStdString(to.string());
}

// Encodes readable expected text into GBK, the encoding a saved file is compared against.
QByteArray gbk(const QString& s) {
    QByteArray b;
    EXPECT_TRUE(Gbk::encode(s, b));
    return b;
}

} // namespace

TEST(IniFile, ProfileSemanticsOnReading) {
    hj::test::ScratchDir dir;
    IniFile ini(copyFixture(dir, "settings-with-oddities.ini"));
    ASSERT_TRUE(ini.isValid());
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Main", "金额大写类型", "1"},        // first of two sections named main/Main wins
        {"MAIN", "日期大写加零", "0"},        // names case-insensitive, key and value trimmed
        {"main", "quoted", "  带引号的值  "}, // one pair of quotes removed, inner blanks kept
        {"模版列表", "支票类2", "建行 现金支票"},
        {"工行转账支票", "票据号码", "00012345"}, // last line without a line end
    };
    // The default ? is never a right answer, so any lookup that misses shows up as a question
    // mark.
    for (const auto& c : cases) {
        EXPECT_EQ(ini.readString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QStringLiteral("?")),
                  QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    }
    // Missing key is distinct from an empty one.
    EXPECT_TRUE(ini.hasKey(QStringLiteral("Main"), QStringLiteral("Empty")));
    EXPECT_EQ(ini.readString(QStringLiteral("Main"), QStringLiteral("Empty"), QStringLiteral("dflt")),
              QString());
    EXPECT_FALSE(ini.hasKey(QStringLiteral("Main"), QStringLiteral("Missing")));
    EXPECT_EQ(ini.readString(QStringLiteral("Main"), QStringLiteral("Missing"), QStringLiteral("dflt")),
              QStringLiteral("dflt"));
    // A key before any section belongs to no section; a line without "=" is no key.
    EXPECT_FALSE(ini.hasKey(QString(), QStringLiteral("orphan")));
    EXPECT_EQ(ini.keys(QStringLiteral("Main")).size(), 4);
    EXPECT_EQ(ini.readInteger(QStringLiteral("模版列表"), QStringLiteral("支票类总数"), 0), 2);
    // A value that is not a number, here a template name, gives back the default -7.
    EXPECT_EQ(ini.readInteger(QStringLiteral("模版列表"), QStringLiteral("支票类1"), -7), -7);
    // The stored value is 1, which readBool takes as true.
    EXPECT_TRUE(ini.readBool(QStringLiteral("Main"), QStringLiteral("金额大写类型"), false));
}

TEST(IniFile, IntegerForms) {
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("n.ini"));
    ASSERT_TRUE(hj::platform::TextFile::saveBytes(
        path, "[n]\r\na=-12\r\nb=$1F\r\nc=0x10\r\nd=12abc\r\ne=99999999999\r\nf= 7 \r\ng=+3\r\n", nullptr));
    IniFile ini(path);
    const struct {
        const char* key;
        int expected;
    } cases[] = {{"a", -12}, {"b", 31}, {"c", 16}, {"d", 5}, {"e", 5}, {"f", 7}, {"g", 3}, {"zz", 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(ini.readInteger(QStringLiteral("n"), QString::fromUtf8(c.key), 5), c.expected) << c.key;
    }
    // readInt64 keeps the value that readInteger rejected as out of range.
    EXPECT_EQ(ini.readInt64(QStringLiteral("n"), QStringLiteral("e"), 0), 99999999999LL);
}

TEST(IniFile, RewriteChangesOnlyTheChangedKey) {
    hj::test::ScratchDir dir;
    const QString path = copyFixture(dir, "settings-with-oddities.ini");
    const QByteArray before = fileBytes(path);
    {
        IniFile ini(path);
        ASSERT_TRUE(ini.writeString(QStringLiteral("模版列表"), QStringLiteral("支票类1"),
                                    QStringLiteral("农行支票")));
        // Same value again: no change at all.
        ASSERT_TRUE(
            ini.writeString(QStringLiteral("MAIN"), QStringLiteral("日期大写加零"), QStringLiteral("0")));
        ASSERT_TRUE(ini.save());
    }
    // Expected is the original bytes with only that line's GBK bytes swapped. Line ends, comments
    // and odd spacing everywhere else must therefore survive unchanged, and rewriting MAIN's same
    // value must add nothing.
    QByteArray expected = before;
    expected.replace(gbk(QStringLiteral("支票类1=工行转账支票")), gbk(QStringLiteral("支票类1=农行支票")));
    EXPECT_EQ(fileBytes(path), expected);
}

TEST(IniFile, NewKeysAndSectionsAndDeletion) {
    hj::test::ScratchDir dir;
    const QString path = copyFixture(dir, "settings-with-oddities.ini");
    {
        IniFile ini(path);
        // Adds a key to an existing section, creates a new section, and appends to a section whose
        // last line had no line end, all before one save.
        ASSERT_TRUE(ini.writeInteger(QStringLiteral("Main"), QStringLiteral("新键"), 42));
        ASSERT_TRUE(ini.writeBool(QStringLiteral("新节"), QStringLiteral("开关"), true));
        ASSERT_TRUE(ini.writeInteger(QStringLiteral("工行转账支票"), QStringLiteral("默认本单位索引"), 3));
        ini.deleteKey(QStringLiteral("模版列表"), QStringLiteral("支票类2"));
        ini.eraseSection(QStringLiteral("MAIN")); // both sections of that name go
        ASSERT_TRUE(ini.save());
    }
    IniFile ini(path);
    EXPECT_FALSE(ini.hasSection(QStringLiteral("Main")));
    EXPECT_FALSE(ini.hasKey(QStringLiteral("模版列表"), QStringLiteral("支票类2")));
    // writeBool stores true as 1.
    EXPECT_EQ(ini.readString(QStringLiteral("新节"), QStringLiteral("开关")), QStringLiteral("1"));
    EXPECT_EQ(ini.readString(QStringLiteral("工行转账支票"), QStringLiteral("票据号码")),
              QStringLiteral("00012345"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("工行转账支票"), QStringLiteral("默认本单位索引"), -1), 3);
    // The comment and the key-less line before the first section survive.
    const QString text = Gbk::decode(fileBytes(path));
    EXPECT_TRUE(text.startsWith(QStringLiteral("orphan=before any section\r\n; 注释行保持不变\r\n")));
    // The section's last line gains a CRLF before the appended key, and the new key ends with its
    // own CRLF.
    EXPECT_TRUE(text.contains(QStringLiteral("00012345\r\n默认本单位索引=3\r\n")));
}

TEST(IniFile, ValuesWithLineBreaksStayOnOneLine) {
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("b.ini"));
    {
        IniFile ini(path);
        ASSERT_TRUE(ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("a\r\nb\nc")));
        ASSERT_TRUE(ini.writeString(QStringLiteral("s"), QStringLiteral("next"), QStringLiteral("x")));
        ASSERT_TRUE(ini.save());
    }
    IniFile ini(path);
    EXPECT_EQ(ini.readString(QStringLiteral("s"), QStringLiteral("k")), QStringLiteral("a b c"));
    EXPECT_EQ(ini.keys(QStringLiteral("s")), QStringList({QStringLiteral("k"), QStringLiteral("next")}));
    // The file did not exist, so it is written fresh: CRLF line ends, keys in the order written,
    // and each line break in the value turned into a single blank.
    EXPECT_EQ(fileBytes(path), QByteArray("[s]\r\nk=a b c\r\nnext=x\r\n"));
}

TEST(IniFile, UnencodableValueIsRefusedAndNothingChanges) {
    hj::test::ScratchDir dir;
    const QString path = copyFixture(dir, "settings-with-oddities.ini");
    const QByteArray before = fileBytes(path);
    IniFile ini(path);
    EXPECT_FALSE(ini.writeString(QStringLiteral("Main"), QStringLiteral("名称"), QStringLiteral("한국")));
    // The error names the character that GBK cannot hold.
    EXPECT_TRUE(ini.errorString().contains(QStringLiteral("한")));
    // A refused write leaves the settings unmodified, so the save that follows still succeeds and
    // the file keeps its bytes.
    EXPECT_FALSE(ini.isModified());
    EXPECT_TRUE(ini.save());
    EXPECT_EQ(fileBytes(path), before);
}

TEST(IniFile, UnreadableFileIsInvalidAndNeverOverwritten) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads files whatever their mode";
    }
    hj::test::ScratchDir dir;
    const QString path = copyFixture(dir, "settings-with-oddities.ini");
    const QByteArray before = fileBytes(path);
    ::chmod(path.toLocal8Bit().constData(), 0);
    // With mode 0 the file cannot be read, so the object is invalid. The write below only touches
    // memory, and save refuses, so the original bytes stay.
    IniFile ini(path);
    EXPECT_FALSE(ini.isValid());
    EXPECT_FALSE(ini.errorString().isEmpty());
    ini.writeString(QStringLiteral("Main"), QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_FALSE(ini.save());
    ::chmod(path.toLocal8Bit().constData(), 0644);
    // Read only after mode 0644 is restored, because fileBytes itself needs read access.
    EXPECT_EQ(fileBytes(path), before);
}

TEST(IniFile, UnreadableFolderEntryIsInvalid) {
    // A folder where the file should be cannot be read on any account.
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("dir.ini"));
    std::filesystem::create_directory(dir.path() / "dir.ini");
    IniFile ini(path);
    EXPECT_FALSE(ini.isValid());
    ini.writeString(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    EXPECT_FALSE(ini.save());
    // The failed save must leave the folder in place, not replace it with a file.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "dir.ini"));
}

TEST(IniFile, WriteBackKeepsBlanksNamesAndCrOnlyLines) {
    // Each shared case writes raw bytes, sets one key and saves. It then checks the exact
    // resulting bytes and that a fresh read returns the value written.
    for (const auto& c : hj::test::kIniWriteBackCases) {
        SCOPED_TRACE(c.before);
        hj::test::ScratchDir dir;
        const QString path = QString::fromStdString(dir.file("w.ini"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.before);
        }
        const QString section = QString::fromUtf8(c.section);
        const QString key = QString::fromUtf8(c.key);
        const QString value = QString::fromUtf8(c.value);
        {
            IniFile ini(path);
            ASSERT_TRUE(ini.writeString(section, key, value));
            ASSERT_TRUE(ini.save());
        }
        EXPECT_EQ(fileBytes(path), QByteArray(c.after));
        const IniFile again(path);
        EXPECT_EQ(again.readString(section, key), value);
    }
}

// Brevanta.ini as an editor leaves it when a clerk adds a section by hand: UTF-8, with or
// without the mark. Read as UTF-8, so no value is lost; the next save writes it all as GBK,
// into the sections it has (none is added a second time).
TEST(IniFile, AFileAnEditorLeftInUtf8IsReadAsSuchAndSavedBackAsGbk) {
    // Mixes CRLF lines, a comment line and a second section, so the round trip checks that each of
    // these survives re-encoding.
    const QString text = QStringLiteral("[Main]\r\n证件名称=护照\r\n; 手工添加的模版\r\n[快递单类模版]\r\n"
                                        "票据号码=EMS0012\r\n快递单经办人=王喆\r\n");
    for (const bool mark : {false, true}) {
        SCOPED_TRACE(mark ? "with the mark" : "without the mark");
        hj::test::ScratchDir dir;
        const QString path = QString::fromStdString(dir.file("Brevanta.ini"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The optional mark is the three-byte UTF-8 byte order mark. The expected GBK bytes carry
        // none, so saving drops it.
        f.write((mark ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8());
        f.close();

        IniFile ini(path);
        ASSERT_TRUE(ini.isValid());
        EXPECT_TRUE(ini.readAsUtf8());
        // Every character here fits in GBK, so no notice is raised, unlike the emoji file further
        // down.
        EXPECT_TRUE(ini.readingNotice().isEmpty()) << ini.readingNotice().toStdString();
        EXPECT_EQ(ini.sections(), QStringList({QStringLiteral("Main"), QStringLiteral("快递单类模版")}));
        EXPECT_EQ(ini.readString(QStringLiteral("快递单类模版"), QStringLiteral("票据号码")),
                  QStringLiteral("EMS0012"));
        EXPECT_EQ(ini.readString(QStringLiteral("快递单类模版"), QStringLiteral("快递单经办人")),
                  QStringLiteral("王喆"));
        EXPECT_TRUE(ini.writeString(QStringLiteral("快递单类模版"), QStringLiteral("票据号码"),
                                    QStringLiteral("EMS0013")));
        ASSERT_TRUE(ini.save()) << ini.errorString().toStdString();
        QString expected = text;
        expected.replace(QStringLiteral("EMS0012"), QStringLiteral("EMS0013"));
        EXPECT_EQ(fileBytes(path), gbk(expected));

        // Saved once it is GBK: read as such from then on.
        EXPECT_FALSE(IniFile(path).readAsUtf8());
    }
}

// A save with nothing changed still writes the editor's UTF-8 file back as GBK.
TEST(IniFile, AnUnchangedUtf8FileGoesBackAsGbkAtTheNextSave) {
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("票据模版.ini"));
    const QString text = QStringLiteral("[打印设置]\nCurrencyName=人民币\n");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    f.close();
    IniFile ini(path);
    // isModified is already true right after reading a UTF-8 file, which is what makes an
    // otherwise empty save rewrite it as GBK.
    EXPECT_TRUE(ini.isModified());
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(fileBytes(path), gbk(text));
}

// Text of a UTF-8 file that GBK cannot hold is read, named to the clerk, and never saved
// (no "?" in its place): the file stays as it was.
TEST(IniFile, Utf8TextThatGbkCannotHoldIsReadButNeverSavedOver) {
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("Brevanta.ini"));
    const QByteArray bytes =
        QStringLiteral("[支票类模版]\r\n票据号码=88\r\n备注=请勿折叠🙂\r\n").toUtf8();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    IniFile ini(path);
    ASSERT_TRUE(ini.isValid());
    EXPECT_EQ(ini.readString(QStringLiteral("支票类模版"), QStringLiteral("票据号码")), QStringLiteral("88"));
    EXPECT_EQ(ini.readString(QStringLiteral("支票类模版"), QStringLiteral("备注")),
              QStringLiteral("请勿折叠🙂"));
    // The notice names both the file and the character that would stop a save, before any save is
    // tried.
    EXPECT_TRUE(ini.readingNotice().contains(path)) << ini.readingNotice().toStdString();
    EXPECT_TRUE(ini.readingNotice().contains(QStringLiteral("🙂"))) << ini.readingNotice().toStdString();
    ini.writeString(QStringLiteral("支票类模版"), QStringLiteral("票据号码"), QStringLiteral("89"));
    // Editing an unrelated key does not let the save through, because the emoji elsewhere in the
    // file still cannot be encoded.
    EXPECT_FALSE(ini.save());
    EXPECT_TRUE(ini.errorString().contains(QStringLiteral("🙂"))) << ini.errorString().toStdString();
    // The file keeps its original UTF-8 bytes exactly.
    EXPECT_EQ(fileBytes(path), bytes);
}

// A huge sparse file in the settings' place is refused with its name and the bound before
// any of it is read, and nothing is written over it.
TEST(IniFile, AFileOverTheSettingsBoundIsRefusedUnread) {
    hj::test::ScratchDir dir;
    const std::string file = dir.file("Brevanta.ini");
    { std::ofstream(file).put('['); }
    // 300 << 20 bytes is 300 MB, far past the 8 MB bound. The file holds one real byte and the
    // rest is a hole.
    std::filesystem::resize_file(file, std::uintmax_t(300) << 20); // sparse: no disk taken
    const QString path = QString::fromStdString(file);
    IniFile ini(path);
    EXPECT_FALSE(ini.isValid());
    EXPECT_TRUE(ini.errorString().contains(path)) << ini.errorString().toStdString();
    // The message gives the file's size and the bound, both in megabytes.
    EXPECT_TRUE(ini.errorString().contains(QStringLiteral("300 MB"))) << ini.errorString().toStdString();
    EXPECT_TRUE(ini.errorString().contains(QStringLiteral("8 MB"))) << ini.errorString().toStdString();
    ini.writeString(QStringLiteral("Main"), QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_FALSE(ini.save());
    // The size is unchanged after the refused save, so the file was neither truncated nor
    // rewritten.
    EXPECT_EQ(std::filesystem::file_size(file), std::uintmax_t(300) << 20);
}
