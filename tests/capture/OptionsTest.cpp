/*
 * Tests the stored options of a trapped module: the binary stream they save to and load from, the
 * setters and their limits, change notifications, the options file on disk, log file names, and
 * the shared area other processes reload from. Most stream tests compare against a golden defaults
 * fixture read from disk, so a change to the stream layout shows up as a byte difference. A failed
 * stream load is expected to leave the defaults, while a failed file load or reload leaves the
 * options as they were. Tests that touch the shared area close it at the end so later tests start
 * without one.
 */
#include "capture/ModuleList.h"
#include "capture/OptionFields.h"
#include "capture/ProgramData.h"
#include "capture/SharedOptionsArea.h"
#include "capture/TrapCore.h"
#include "capture/TrapModuleOptions.h"
#include "support/FifoInPlace.h"
#include "support/ScratchDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <sys/time.h>

using namespace hj::capture;

namespace {

// Reads the whole file as raw bytes; a missing file yields an empty string, which the size check
// in the defaults test catches.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string goldenDefaults() {
    return readBytes((hj::test::fixtureDir("capture") / "default-options.bin").string());
}

// Saves the options into a fresh string with the given format, the default format unless one is
// passed.
std::string streamOf(const TrapModuleOptions& options, const OptionsStreamFormat& format = {}) {
    std::string s;
    options.SaveToStream(s, format);
    return s;
}

// Options of this test program's own module, counting their change notifications.
class CountingOptions : public TrapModuleOptions {
public:
    CountingOptions() : TrapModuleOptions(GetApplicationExeName()) {}
    void changeNotification() override { ++notified; }
    int notified = 0;
};

// Gives every option a value of its own, different from the default.
void setEveryOption(TrapModuleOptions& options) {
    // Each field is tried as free text first (non-ASCII and a tab included), then as a distinct
    // number counting up from 3, then as the flip of its current "1"/"0" value; the first setter
    // call that accepts the text wins.
    int n = 3;
    for (const auto& field : optionFieldTexts(options)) {
        // ReportFields takes a 48-digit bit pattern the same length as its default text, so it is
        // set directly rather than through the fallbacks.
        if (field.name == "ReportFields") {
            ASSERT_TRUE(
                setOptionFromText(options, field.name, "010011000111000011110000011111000000111111000000"));
            continue;
        }
        const std::string text = field.name + " 值 é\tend";
        if (setOptionFromText(options, field.name, text)) {
            continue;
        }
        if (setOptionFromText(options, field.name, std::to_string(n++))) {
            continue;
        }
        ASSERT_TRUE(setOptionFromText(options, field.name, field.value == "1" ? "0" : "1")) << field.name;
    }
    // Two filters with differing values in every slot, so a round trip that drops or reorders a
    // filter field is caught by comparing the filter items.
    options.Filters().add({1, "std::runtime_error", "出错了：%_ExceptMsg%", 1, 0, 2, 1});
    options.Filters().add({0, "hj::capture::TrapAbort", "", 2, 4, 0, 2});
}

} // namespace

TEST(TrapModuleOptions, DefaultsMatchTheIndependentlyWrittenStream) {
    const std::string golden = goldenDefaults();
    // The fixture is larger than 3000 bytes, so a missing or empty file fails here with a hint
    // instead of as a confusing byte mismatch.
    ASSERT_GT(golden.size(), 3000u) << "fixture missing: run tools/fixtures/make_capture_fixtures.py";
    TrapModuleOptions options;
    EXPECT_EQ(streamOf(options), golden);
    EXPECT_EQ(options.LogMaxReports(), 32);
    EXPECT_EQ(options.ReportFieldsText(), std::string(48, '1'));
    EXPECT_EQ(options.CustomText(156), "The application seems to be frozen.");
}

// Round trip of every option: options that are not stored must keep the loader's own values, and
// the load must report exactly how many bytes it used.
TEST(TrapModuleOptions, EveryStoredOptionSurvivesTheStream) {
    TrapModuleOptions source;
    setEveryOption(source);
    const std::string bytes = streamOf(source);

    TrapModuleOptions loaded;
    // ReproduceText and WebText9 are set before the load to show that the load leaves these
    // unstored fields alone.
    loaded.setReproduceText("kept");
    loaded.setWebText(9, "kept too");
    std::string error;
    std::size_t consumed = 0;
    // Trailing bytes after a complete stream are not an error; consumed stops at the stream's end,
    // as the next line checks.
    ASSERT_TRUE(loaded.LoadFromStream(bytes + "trailing", {}, &error, &consumed)) << error;
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(streamOf(loaded), bytes);
    EXPECT_EQ(loaded.Filters().items(), source.Filters().items());

    // The field lists are compared by position, so both calls must list the fields in the same
    // order.
    const auto want = optionFieldTexts(source);
    const auto got = optionFieldTexts(loaded);
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const std::string& name = want[i].name;
        if (name == "ReproduceText" || name == "WebText8" || name == "WebText10" || name == "Active") {
            EXPECT_NE(got[i].value, want[i].value) << name << " is not stored and must keep its value";
        } else if (name == "WebText9") {
            EXPECT_EQ(got[i].value, "kept too");
        } else {
            EXPECT_EQ(got[i].value, want[i].value) << name;
        }
    }
}

// For every length short of the full stream the load fails with an error and resets to the
// defaults; the Assign before each try restores a non-default state, so the defaults cannot be
// left over from the previous round.
TEST(TrapModuleOptions, EveryTruncatedStreamGivesTheDefaultsAndAnError) {
    TrapModuleOptions source;
    setEveryOption(source);
    const std::string bytes = streamOf(source);
    const std::string defaults = goldenDefaults();
    TrapModuleOptions options;
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        options.Assign(source);
        std::string error;
        ASSERT_FALSE(options.LoadFromStream(std::string_view(bytes).substr(0, n), {}, &error)) << n;
        ASSERT_FALSE(error.empty()) << n;
        ASSERT_EQ(streamOf(options), defaults) << n;
    }
}

// Each prefix of the defaults is refused as well; the final comparison shows that the refused
// loads left the options at their defaults.
TEST(TrapModuleOptions, EveryPrefixOfTheDefaultStreamIsRefused) {
    const std::string golden = goldenDefaults();
    TrapModuleOptions options;
    for (std::size_t n = 0; n < golden.size(); ++n) {
        std::string error;
        ASSERT_FALSE(options.LoadFromStream(std::string_view(golden).substr(0, n), {}, &error)) << n;
        ASSERT_FALSE(error.empty()) << n;
    }
    EXPECT_EQ(streamOf(options), golden);
}

// Assign, LoadFromStream and SetDefaults must each change FreezeActive through its virtual setter:
// true from Assign, false from the defaults stream, true again from Assign, false from
// SetDefaults.
TEST(TrapModuleOptions, FreezeActiveChangesGoThroughItsSetter) {
    struct Watching : TrapModuleOptions {
        void setFreezeActive(bool value) override {
            seen.push_back(value);
            TrapModuleOptions::setFreezeActive(value);
        }
        std::vector<bool> seen;
    } options;
    TrapModuleOptions on;
    on.setFreezeActive(true);
    options.Assign(on);
    ASSERT_TRUE(options.LoadFromStream(goldenDefaults()));
    options.Assign(on);
    options.SetDefaults();
    EXPECT_EQ(options.seen, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(options.FreezeActive());
}

TEST(TrapModuleOptions, HostileLengthsAndCountsAreRefused) {
    const std::string golden = goldenDefaults();
    // The filter count stands before MailMessage, the 158 texts and LanguageName.
    std::size_t tail = 4 + 4 + 7;
    // Every custom text is stored as a 4-byte length plus its bytes, with a trailing CRLF dropped
    // as in the CRLF test, so the tail size follows from the defaults alone.
    for (int i = 0; i < kCustomTextCount; ++i) {
        std::string_view t = defaultCustomText(i);
        if (t.size() >= 2 && t.substr(t.size() - 2) == "\r\n") {
            t.remove_suffix(2);
        }
        tail += 4 + t.size();
    }
    // Taking the tail and the count's own four bytes from the end gives the offset at which the
    // filter count starts.
    const std::size_t filterCount = golden.size() - tail - 4;
    const std::size_t senderLength = 11; // after seven bytes and FreezeTimeout
    const struct {
        std::size_t offset;
        std::uint32_t value;
    } cases[] = {
        {senderLength, 0x7FFFFFFF}, {senderLength, 0xFFFFFFFF}, {senderLength, 0x80000000},
        {senderLength, 4000},       {filterCount, 0x7FFFFFFF},  {filterCount, 0xFFFFFFFF},
        {filterCount, 300},         {filterCount, 1},
    };
    // Each case writes one 32-bit value, low byte first, over a length or count; the load must
    // fail with an error and reset to the defaults, dropping the "changed" subject.
    for (const auto& c : cases) {
        std::string bytes = golden;
        for (int b = 0; b < 4; ++b) {
            bytes[c.offset + static_cast<std::size_t>(b)] = static_cast<char>((c.value >> (8 * b)) & 0xFF);
        }
        TrapModuleOptions options;
        options.setMailSubject("changed");
        std::string error;
        EXPECT_FALSE(options.LoadFromStream(bytes, {}, &error)) << c.offset << " " << c.value;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(streamOf(options), golden);
    }
}

// Only data version 6000 is accepted, and the error for a refused version contains that version's
// number.
TEST(TrapModuleOptions, OtherDataVersionsAreRefused) {
    const std::string golden = goldenDefaults();
    for (std::uint16_t version : {600, 5999, 6100, 6101}) {
        OptionsStreamFormat format;
        format.dataVersion = version;
        TrapModuleOptions options;
        std::string error;
        EXPECT_FALSE(options.LoadFromStream(golden, format, &error)) << version;
        EXPECT_NE(error.find(std::to_string(version)), std::string::npos);
    }
    OptionsStreamFormat format;
    format.dataVersion = 6000;
    TrapModuleOptions options;
    EXPECT_TRUE(options.LoadFromStream(golden, format));
}

// With another scramble key the plain subject is absent from the bytes; loading with the default
// key still succeeds but yields a different text.
TEST(TrapModuleOptions, TextsAreScrambledWithTheConfiguredKey) {
    TrapModuleOptions options;
    options.setMailSubject("Subject line");
    OptionsStreamFormat other;
    other.scrambleKey = 0x3C;
    const std::string bytes = streamOf(options, other);
    EXPECT_EQ(bytes.find("Subject line"), std::string::npos);
    TrapModuleOptions back;
    ASSERT_TRUE(back.LoadFromStream(bytes, other));
    EXPECT_EQ(back.MailSubject(), "Subject line");
    TrapModuleOptions wrongKey;
    ASSERT_TRUE(wrongKey.LoadFromStream(bytes));
    EXPECT_NE(wrongKey.MailSubject(), "Subject line");
}

// Only one trailing CRLF is removed: "only\r\n\r\n" comes back as "only\r\n", and CRLFs inside the
// text stay.
TEST(TrapModuleOptions, TextEndingInCrLfLosesItWhenStored) {
    TrapModuleOptions options;
    options.setMailMessage("line one\r\nline two\r\n");
    options.setMailSubject("only\r\n\r\n");
    TrapModuleOptions back;
    ASSERT_TRUE(back.LoadFromStream(streamOf(options)));
    EXPECT_EQ(back.MailMessage(), "line one\r\nline two");
    EXPECT_EQ(back.MailSubject(), "only\r\n");
}

TEST(TrapModuleOptions, SetterRules) {
    TrapModuleOptions options;
    // A maximum of 0 is raised to 1; other values are kept as given.
    options.setLogMaxReports(0);
    EXPECT_EQ(options.LogMaxReports(), 1);
    options.setLogMaxReports(7);
    EXPECT_EQ(options.LogMaxReports(), 7);
    // Only the low 48 bits are kept, one per report field.
    options.setReportFields(~std::uint64_t(0));
    EXPECT_EQ(options.ReportFields(), 0xFFFFFFFFFFFFull);
    // Character i sets bit i when it is '1', so "101" gives bits 0 and 2, 0x5, and the text reads
    // back padded with zeros.
    options.setReportFieldsText("101");
    EXPECT_EQ(options.ReportFields(), 0x5u);
    EXPECT_EQ(options.ReportFieldsText().substr(0, 4), "1010");
    // Every character other than '1' clears its bit, 'x' included: "0x1" sets only bit 2, giving
    // 0x4.
    options.setReportFieldsText("0x1");
    EXPECT_EQ(options.ReportFields(), 0x4u);
}

// Counts notifications step by step: a setter gives 1, a self-assignment nothing, a full Assign
// exactly one more (2), nested updates one at the outermost EndUpdate (3), SetDefaults 4, a stream
// load 5, and the four filter calls three more (8).
TEST(TrapModuleOptions, NotificationCounts) {
    CountingOptions options;
    ASSERT_NE(options.ModuleHandle(), 0u);
    ASSERT_EQ(options.ModuleHandle(), currentModuleHandle());
    EXPECT_EQ(options.notified, 0) << "creation notifies nobody";

    options.setMailPort(26);
    EXPECT_EQ(options.notified, 1);

    options.Assign(options);
    EXPECT_EQ(options.notified, 1) << "assigning to itself changes and notifies nothing";

    TrapModuleOptions other;
    setEveryOption(other);
    options.Assign(other);
    EXPECT_EQ(options.notified, 2) << "one assignment, one notification";
    EXPECT_EQ(options.MailSubject(), other.MailSubject());
    EXPECT_EQ(options.Filters().count(), 2);

    // Changes made between BeginUpdate and EndUpdate notify nothing until the count of open
    // updates returns to zero.
    options.BeginUpdate();
    options.setSMTPHost("a");
    options.BeginUpdate();
    options.setSMTPHost("b");
    options.Filters().add({});
    options.EndUpdate();
    EXPECT_EQ(options.notified, 2);
    options.EndUpdate();
    EXPECT_EQ(options.notified, 3);

    options.SetDefaults();
    EXPECT_EQ(options.notified, 4);
    ASSERT_TRUE(options.LoadFromStream(goldenDefaults()));
    EXPECT_EQ(options.notified, 5);
    options.Filters().add({});
    options.Filters().remove(0);
    options.Filters().remove(5);
    options.Filters().clear();
    EXPECT_EQ(options.notified, 8);

    // Assigning from a null pointer throws instead of being treated as a change.
    EXPECT_THROW(options.Assign(nullptr), std::invalid_argument);
}

// Options bound to a module other than this program never notify, whether changed by a setter or
// by SetDefaults.
TEST(TrapModuleOptions, OptionsOfAnotherModuleNeverNotify) {
    struct Foreign : TrapModuleOptions {
        Foreign() : TrapModuleOptions("libc.so.6") {}
        void changeNotification() override { ++notified; }
        int notified = 0;
    } options;
    ASSERT_NE(options.ModuleHandle(), 0u);
    options.setMailPort(1);
    options.SetDefaults();
    EXPECT_EQ(options.notified, 0);
}

TEST(TrapModuleOptions, SavedFileIsPrivateAndLoadsBack) {
    hj::test::ScratchDir dir;
    const std::string file = dir.file("options.bin");
    TrapModuleOptions options;
    options.setSMTPPassword("s3cret");
    std::string error;
    ASSERT_TRUE(options.SaveToFile(file, &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the owner may read or write the saved file, since it holds the SMTP password.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TrapModuleOptions back;
    ASSERT_TRUE(back.LoadFromFile(file, &error)) << error;
    EXPECT_EQ(back.SMTPPassword(), "s3cret");

    back.setMailSubject("stays");
    // Unlike a failed stream load, a failed file load leaves the options as they were instead of
    // resetting them to the defaults.
    EXPECT_FALSE(back.LoadFromFile(dir.file("missing.bin"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(back.MailSubject(), "stays");
}

// A FIFO in place of the options file is refused at once and named, the options kept.
TEST(TrapModuleOptions, AFifoInPlaceOfTheFileIsRefusedNotWaitedOn) {
    hj::test::ScratchDir dir;
    const std::string file = dir.file("options.bin");
    hj::test::FifoInPlace fifo(file);
    ASSERT_TRUE(fifo.made());
    TrapModuleOptions options;
    options.setMailSubject("stays");
    std::string error;
    EXPECT_FALSE(options.LoadFromFile(file, &error));
    // The error names the path and carries the message for a file that is not a regular file.
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_NE(error.find("不是普通文件"), std::string::npos) << error;
    EXPECT_EQ(options.MailSubject(), "stays");
    EXPECT_FALSE(fifo.waitedOn()) << "the load waited on the pipe";
}

// A save killed before its rename left "options.bin.XXXXXX" behind for good (passwords
// and all): the next save removes the stale ones and leaves anything else alone.
TEST(TrapModuleOptions, SaveRemovesTemporariesAKilledSaveLeft) {
    hj::test::ScratchDir dir;
    const std::string file = dir.file("options.bin");
    // Creates a leftover file and, when old is true, sets its access and modification times an
    // hour into the past, so it counts as stale.
    const auto make = [](const std::string& path, bool old) {
        std::ofstream(path) << "left over";
        if (old) {
            const timeval times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ::utimes(path.c_str(), times);
        }
    };
    make(file + ".a1B2c3", true);  // stale: removed
    make(file + ".Zz9Yy8", false); // a save in progress elsewhere: kept
    make(file + ".bak", true);     // not a temporary name: kept
    make(dir.file("other.bin.a1B2c3"), true);
    TrapModuleOptions options;
    std::string error;
    ASSERT_TRUE(options.SaveToFile(file, &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(file + ".a1B2c3"));
    EXPECT_TRUE(std::filesystem::exists(file + ".Zz9Yy8"));
    EXPECT_TRUE(std::filesystem::exists(file + ".bak"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("other.bin.a1B2c3")));
}

// Program options are built in: loading them needs no file and uses the library's data version.
TEST(TrapModuleOptions, ProgramOptionsAreCompiledIn) {
    TrapModuleOptions options;
    std::string error;
    ASSERT_TRUE(loadProgramOptions(options, &error)) << error;
    EXPECT_EQ(options.LanguageName(), "English");
    EXPECT_EQ(options.LogMaxReports(), 32);
    EXPECT_EQ(programOptionsFormat().dataVersion, kLibraryDataVersion);
}

TEST(TrapModuleOptions, SettingsByName) {
    TrapModuleOptions options;
    std::string error;
    // Numeric settings accept a hex prefix: 0x1D gives 29.
    EXPECT_TRUE(setOptionFromText(options, "MailPort", "0x1D"));
    EXPECT_EQ(options.MailPort(), 29);
    EXPECT_FALSE(setOptionFromText(options, "MailPort", "70000", &error));
    // MailPort refuses -1 and 70000, but ProxyPort accepts -1, so each field has a range of its
    // own.
    EXPECT_FALSE(setOptionFromText(options, "MailPort", "-1"));
    EXPECT_TRUE(setOptionFromText(options, "ProxyPort", "-1"));
    EXPECT_FALSE(setOptionFromText(options, "NoSuchOption", "1", &error));
    EXPECT_NE(error.find("NoSuchOption"), std::string::npos);
    // CustomText is indexed 0 to 157; 158 and WebText11 lie past the ends and are refused.
    EXPECT_TRUE(setOptionFromText(options, "CustomText[157]", "无效的邮件地址"));
    EXPECT_EQ(options.CustomText(157), "无效的邮件地址");
    EXPECT_FALSE(setOptionFromText(options, "CustomText[158]", "x"));
    EXPECT_FALSE(setOptionFromText(options, "WebText11", "x"));
    const auto texts = optionFieldTexts(options);
    const auto password =
        std::find_if(texts.begin(), texts.end(), [](auto& f) { return f.name == "WebPassword"; });
    ASSERT_NE(password, texts.end());
    EXPECT_TRUE(password->secret);
}

TEST(TrapModuleOptions, ExpandedTextsAndLogName) {
    TrapModuleOptions options("/opt/hj/Brevanta");
    ::setenv("HJ_TEST_WHO", "clerk", 1);
    // %NAME% is replaced from the environment; "100% sure" has no closing percent sign and is kept
    // as written.
    options.setCustomText(3, "Hello %HJ_TEST_WHO%, 100% sure");
    EXPECT_EQ(options.GetCustomizedExpandedText(3), "Hello clerk, 100% sure");
    ::unsetenv("HJ_TEST_WHO");
}

TEST(TrapModuleOptions, LogFileNames) {
    const struct {
        const char* module;
        const char* file;
        const char* logPath;
        bool withComputer;
        const char* want;
    } cases[] = {
        {"/opt/hj/Brevanta", "", "", false, "/opt/hj/Brevanta.elf"},
        {"/opt/hj/Brevanta.vshost.exe", "", "", false, "/opt/hj/Brevanta.elf"},
        {"/opt/hj/Brevanta", "", "/var/log/app.ELF", false, "/var/log/app.ELF"},
        {"/opt/hj/Brevanta", "", "/var/log", false, "/var/log/Brevanta.elf"},
        {"/opt/hj/Brevanta", "", "/var/log/", false, "/var/log/Brevanta.elf"},
        {"/opt/hj/Brevanta", "/other/report.txt", "", false, "/other/report.elf"},
        {"/opt/hj/Brevanta", "", "", true, "/opt/hj/Brevanta_PC_1.elf"},
        {"/opt/hj/Brevanta", "", "/var/log/app.elf", true, "/var/log/app_PC_1.elf"},
        {"/opt/hj.d/Brevanta", "", "", false, "/opt/hj.d/Brevanta.elf"},
    };
    // A log path with an extension is used as is (".ELF" included); a folder, with or without a
    // trailing slash, gets the module's name plus ".elf"; the file argument keeps its folder and
    // stem with ".elf"; withComputer appends "_" and the computer name, its ':' made '_';
    // ".vshost.exe" is dropped and a dot in a folder name is not taken as an extension.
    for (const auto& c : cases) {
        EXPECT_EQ(TrapModuleOptions::composeLogFileName(c.module, c.file, c.logPath, c.withComputer, "PC:1"),
                  c.want)
            << c.module << " " << c.logPath;
    }
    // Each of the nine characters between "a" and "b" that cannot appear in a file name becomes
    // '_', giving nine underscores.
    EXPECT_EQ(TrapModuleOptions::composeLogFileName("/p/m", "", "", true, "a\"*/:<>?\\|b"),
              "/p/m_a_________b.elf");
}

TEST(TrapModuleOptions, LogFileFallsBackToTheLibraryFolder) {
    hj::test::ScratchDir dir;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    TrapModuleOptions options;
    // The log folder cannot be created under /proc, so the name falls back to FaultTrap under
    // XDG_DATA_HOME and keeps its file part "x.elf".
    options.setLogPath("/proc/no-such-place/x.elf");
    const std::string name = options.GetLogFileName();
    EXPECT_EQ(name.rfind(dir.path().string() + "/FaultTrap/", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 6), "/x.elf");

    // A missing folder that can be created is made, nested levels included, and the log name goes
    // inside it.
    options.setLogPath(dir.file("logs/deep"));
    EXPECT_EQ(options.GetLogFileName("/opt/hj/Brevanta"), dir.file("logs/deep") + "/Brevanta.elf");
    EXPECT_TRUE(DirectoryExists(dir.file("logs/deep")));
    ::unsetenv("XDG_DATA_HOME");
}

TEST(SharedOptionsArea, PublishesWithoutPasswordsAndReloads) {
    const std::string self = GetApplicationExeName();
    TrapModuleOptions publisher(self);
    publisher.setSMTPPassword("s3cret-smtp");
    publisher.setProxyPassword("s3cret-proxy");
    publisher.setMailSubject("published subject");
    ASSERT_TRUE(PublishOptions(publisher));

    const auto area = OpenSharedArea(publisher.ModuleHandle(), 0);
    ASSERT_TRUE(area);
    const std::string raw(reinterpret_cast<const char*>(area->data()), area->storedSize());
    // The published area starts with a marker byte 1 followed by the options stream, which loads
    // on its own once the marker is skipped.
    EXPECT_EQ(raw[0], '\1');
    TrapModuleOptions decoded;
    ASSERT_TRUE(decoded.LoadFromStream(std::string_view(raw).substr(1)));
    // Passwords are blanked in the publication; ReloadOptions keeps the reader's own password and
    // takes the other options.
    EXPECT_EQ(decoded.SMTPPassword(), "");
    EXPECT_EQ(decoded.ProxyPassword(), "");
    EXPECT_EQ(decoded.MailSubject(), "published subject");

    TrapModuleOptions reader(self);
    reader.setSMTPPassword("reader's own");
    ASSERT_TRUE(ReloadOptions(reader));
    EXPECT_EQ(reader.MailSubject(), "published subject");
    EXPECT_EQ(reader.SMTPPassword(), "reader's own");
    CloseSharedArea(publisher.ModuleHandle());
}

TEST(SharedOptionsArea, PublishingIntoASmallerAreaNeverWritesPastIt) {
    const std::string self = GetApplicationExeName();
    TrapModuleOptions publisher(self);
    // Closing first makes sure the only open area is the 16-byte one made below.
    CloseSharedArea(publisher.ModuleHandle());
    // Another holder keeps a small area of the same name open.
    const auto small = OpenSharedArea(publisher.ModuleHandle(), 16);
    ASSERT_TRUE(small);
    publisher.setMailMessage(std::string(100000, 'm'));
    ASSERT_TRUE(PublishOptions(publisher));
    // The small area keeps its size after publishing 100000 bytes, yet the reader still gets the
    // whole message.
    EXPECT_EQ(small->bytes.size(), 20u);

    TrapModuleOptions reader(self);
    ASSERT_TRUE(ReloadOptions(reader));
    EXPECT_EQ(reader.MailMessage().size(), 100000u);

    // A smaller publication reuses the larger area.
    publisher.setMailMessage("short");
    ASSERT_TRUE(PublishOptions(publisher));
    ASSERT_TRUE(ReloadOptions(reader));
    EXPECT_EQ(reader.MailMessage(), "short");
    CloseSharedArea(publisher.ModuleHandle());
}

TEST(SharedOptionsArea, DamagedOrMissingAreaLeavesTheOptions) {
    const std::string self = GetApplicationExeName();
    TrapModuleOptions reader(self);
    CloseSharedArea(reader.ModuleHandle());
    reader.setMailSubject("mine");
    // With no area, ReloadOptions fails; with the marker followed by nonsense it fails too, and
    // the reader's options stay as they were in both cases.
    EXPECT_FALSE(ReloadOptions(reader));
    const auto area = OpenSharedArea(reader.ModuleHandle(), 64);
    area->data()[0] = 1;
    area->data()[1] = 0x7F; // nonsense after the marker
    EXPECT_FALSE(ReloadOptions(reader));
    EXPECT_EQ(reader.MailSubject(), "mine");
    // The area name is the two numbers in upper-case hex, padded to 8 and 16 digits.
    EXPECT_EQ(sharedAreaName(0x1234, 0xABCDEF), "00001234"
                                                "0000000000ABCDEF");
    CloseSharedArea(reader.ModuleHandle());
}
