/*
 * Checks IniProfile, the settings-file reader and writer. Reading covers case-blind lookup where
 * the first section and first key of a name win, quote stripping and number forms. Writing edits
 * matching lines in place, appends new keys and sections with CRLF, keeps all other lines and the
 * file's mode, and saves through the atomic save. It also checks that a path that cannot be read
 * is never saved over, and that the capture helpers put a bare file name under XDG_DATA_HOME.
 * Shared write-back cases must read back after a write.
 */
#include "files/IniProfile.h"
#include "capture/TrapCore.h"
#include "files/AtomicSave.h"
#include "support/IniWriteBackCases.h"
#include "support/ScratchDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using hj::files::IniProfile;

TEST(IniProfile, ReadsWithProfileRules) {
    // The bytes begin with a UTF-8 byte-order mark, which must not become part of the first
    // section name.
    const IniProfile ini = IniProfile::fromBytes(
        "x.ini",
        "\xEF\xBB\xBF[Dialog]\n Left = 120 \nTitle=\"  quoted  \"\nEmpty=\n; comment=1\n"
        "left=999\n[dialog]\nTop=5\n[发送]\n姓名 = 张三\nHex=$1F\nHex2=0x10\nBig=99999999999999999999\n");
    // The value " 120 " is trimmed to 120. The later "left=999" in the same section is ignored.
    EXPECT_EQ(ini.readInteger("DIALOG", "LEFT", -1), 120) << "names without case; the first key wins";
    EXPECT_EQ(ini.readString("dialog", "title"), "  quoted  ") << "one pair of quotes removed";
    ASSERT_TRUE(ini.value("Dialog", "Empty").has_value());
    EXPECT_EQ(*ini.value("Dialog", "Empty"), "");
    EXPECT_FALSE(ini.value("Dialog", "Missing").has_value());
    EXPECT_FALSE(ini.value("Dialog", "; comment").has_value());
    // Top lies only in the second [dialog] section, which is ignored, so the default comes back.
    EXPECT_EQ(ini.readInteger("Dialog", "Top", -1), -1) << "the first section of a name wins";
    EXPECT_EQ(ini.readString("发送", "姓名"), "张三");
    // "$1F" and "0x10" read as hex: 31 and 16. A value too big to fit, or a non-number, gives the
    // default.
    EXPECT_EQ(ini.readInteger("发送", "Hex", 0), 31);
    EXPECT_EQ(ini.readInteger("发送", "Hex2", 0), 16);
    EXPECT_EQ(ini.readInteger("发送", "Big", 7), 7);
    EXPECT_EQ(ini.readInteger("发送", "姓名", 7), 7);
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Dialog", "发送"}));
    // Keys keep their written case and come only from the first section. The comment line is not a
    // key.
    EXPECT_EQ(ini.keys("dialog"), (std::vector<std::string>{"Left", "Title", "Empty"}));
}

TEST(IniProfile, WritesKeepOtherLinesAndSaveAtomically) {
    hj::test::ScratchDir dir;
    const std::string path = dir.file("FaultTrap.ini");
    const std::string original = "; settings\n[Dialog]\nLeft=1\n\n[Other]\nKeep = as is \n";
    ASSERT_TRUE(hj::files::saveFileAtomically(path, original));
    ::chmod(path.c_str(), 0640);
    {
        IniProfile ini(path);
        ini.writeString("dialog", "left", "2");
        // The CR LF inside the value becomes one space, so the value cannot start a new line or
        // key.
        ini.writeString("Dialog", "Email", "a@b.c\r\nBcc: x");
        ini.writeString("New", "Key", "值");
        ini.writeBool("Other", "Flag", true);
        ASSERT_TRUE(ini.save()) << ini.errorString();
    }
    // The edited line is rewritten with CRLF, Flag goes at the end of [Other], and the new section
    // is appended at the end of the file. Untouched lines keep their bare LF.
    EXPECT_EQ(hj::test::readFile(path),
              "; settings\n[Dialog]\nLeft=2\r\nEmail=a@b.c Bcc: x\r\n\n[Other]\nKeep = as is \n"
              "Flag=1\r\n[New]\r\nKey=值\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its permissions";

    IniProfile again(path);
    EXPECT_FALSE(again.isModified());
    again.writeString("Dialog", "Left", "2");
    // Writing a value equal to the stored one does not mark the profile modified.
    EXPECT_FALSE(again.isModified()) << "the same value changes nothing";
    again.deleteKey("Dialog", "Email");
    // Section names match without case, so "new" removes [New] and its key.
    again.eraseSection("new");
    ASSERT_TRUE(again.save());
    EXPECT_EQ(hj::test::readFile(path),
              "; settings\n[Dialog]\nLeft=2\r\n\n[Other]\nKeep = as is \nFlag=1\r\n");
}

TEST(IniProfile, UnreadableFileIsNeverOverwritten) {
    hj::test::ScratchDir dir;
    const std::string folder = dir.file("a folder, not a file");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // A folder in the file's place makes the profile invalid, and save fails with an error. A
    // missing file is valid and reads as empty.
    IniProfile ini(folder);
    EXPECT_FALSE(ini.isValid());
    ini.writeString("A", "B", "C");
    EXPECT_FALSE(ini.save());
    EXPECT_FALSE(ini.errorString().empty());

    IniProfile missing(dir.file("missing.ini"));
    EXPECT_TRUE(missing.isValid());
    EXPECT_EQ(missing.readString("A", "B", "default"), "default");
}

TEST(IniProfile, LibrarySettingsFileLiesInTheSettingsFolder) {
    hj::test::ScratchDir dir;
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    std::string error;
    EXPECT_TRUE(hj::capture::WriteIniString("FaultTrap.ini", "Send", "Email", "张三@example.com", &error))
        << error;
    // A bare file name resolves to FaultTrap/FaultTrap.ini under XDG_DATA_HOME.
    EXPECT_EQ(hj::capture::settingsFilePath("FaultTrap.ini"), dir.file("FaultTrap/FaultTrap.ini"));
    EXPECT_EQ(hj::test::readFile(dir.file("FaultTrap/FaultTrap.ini")),
              "[Send]\r\nEmail=张三@example.com\r\n");
    EXPECT_EQ(hj::capture::ReadIniString("FaultTrap.ini", "SEND", "email"), "张三@example.com");
    EXPECT_EQ(hj::capture::ReadIniString("FaultTrap.ini", "Send", "Other", "none"), "none");
    const std::string own = dir.file("own.ini");
    EXPECT_TRUE(hj::capture::WriteIniString(own, "A", "B", "1"));
    // A path that includes a folder is used as given.
    EXPECT_EQ(hj::capture::ReadIniString(own, "A", "B"), "1") << "a name with a folder stays where it is";
    if (saved.empty()) {
        ::unsetenv("XDG_DATA_HOME");
    } else {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    }
}

TEST(IniProfile, WriteBackKeepsBlanksNamesAndCrOnlyLines) {
    for (const auto& c : hj::test::kIniWriteBackCases) {
        SCOPED_TRACE(c.before);
        // Each case writes one value, then compares the bytes and parses them again, so the edit
        // must both keep the other bytes and read back.
        IniProfile ini = IniProfile::fromBytes("w.ini", c.before);
        ini.writeString(c.section, c.key, c.value);
        EXPECT_EQ(ini.bytes(), c.after);
        const IniProfile again = IniProfile::fromBytes("w.ini", ini.bytes());
        EXPECT_EQ(again.readString(c.section, c.key, "missing"), c.value);
    }
}
