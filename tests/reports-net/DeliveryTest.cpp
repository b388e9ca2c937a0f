/*
 * Tests three delivery helpers. KeepRecentZips moves a report zip into a folder that keeps only
 * the newest ones. TooManyErrorsRule counts exceptions within a time window read from a test
 * clock. SendShellMail hands a mail to a desktop mail program. The mail tests set PATH to a
 * fake-bin folder whose program appends each call's arguments to the file named by HJ_XDG_RECORD
 * and exits with the status in HJ_XDG_EXIT. calls() parses that file back into one argument list
 * per call.
 */
#include "support/ScratchDir.h"

#include "reports/delivery/DesktopMail.h"
#include "reports/delivery/KeptZips.h"
#include "reports/delivery/TooManyErrorsRule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace hj::reports {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

TEST(KeptZips, TwelveKeptZipsLoseTheTwoOldestAndNothingElse) {
    test::ScratchDir dir;
    const fs::path folder = dir.path() / "kept";
    fs::create_directories(folder);
    // Two foreign files, one of them even named BugReport.zip, sit in the folder, and the test
    // expects pruning to leave both untouched.
    std::ofstream(folder / "Other.zip") << "not ours";
    std::ofstream(folder / "BugReport.zip") << "not ours either";
    const TimePoint start = std::chrono::system_clock::from_time_t(1700000000);
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        const std::string zip = dir.file("BugReport.zip");
        std::ofstream(zip) << "report " << i;
        // Two zips in the same millisecond get numbered names.
        const TimePoint when = start + std::chrono::minutes(i == 11 ? 10 : i);
        std::string error;
        // With a limit of 10, twelve zips drop the two with the oldest stamps, reports 0 and 1.
        ASSERT_TRUE(KeepRecentZips(zip, folder.string(), when, 10, &error)) << error;
        EXPECT_FALSE(fs::exists(zip));
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 12u) << "ten kept and the two foreign zips";
    // Contents are compared rather than file names, because the kept names come from time stamps
    // the test does not spell out.
    std::vector<std::string> contents;
    for (const std::string& name : left) {
        std::ifstream in(folder / name);
        std::stringstream text;
        text << in.rdbuf();
        contents.push_back(text.str());
    }
    // The reports 0 and 1 are gone; 10 and 11 (same moment, numbered) are both there.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(std::count(contents.begin(), contents.end(), "report 0"), 0);
    EXPECT_EQ(std::count(contents.begin(), contents.end(), "report 1"), 0);
    EXPECT_EQ(std::count(contents.begin(), contents.end(), "report 10"), 1);
    EXPECT_EQ(std::count(contents.begin(), contents.end(), "report 11"), 1);
    EXPECT_EQ(std::count(contents.begin(), contents.end(), "not ours"), 1);
    EXPECT_EQ(std::count(contents.begin(), contents.end(), "not ours either"), 1);
}

TEST(TooManyErrorsRule, ThreeErrorsWithinOneMinute) {
    TimePoint now = std::chrono::system_clock::from_time_t(1700000000);
    TooManyErrorsRule rule(3, 1, [&] { return now; });
    // Times add up to 0, 20, 60, 61, 131, 231, 232 and 233 s. The third exception triggers because
    // 0–60 spans exactly one minute. At 61, the last three (20, 60, 61) still fit. At 131 the span
    // is 60–131, 71 s, so it is off again. Only 231–233 fits once more.
    const struct {
        std::chrono::seconds after; // since the previous exception
        bool triggered;
    } steps[] = {{0s, false},  {20s, false},  {40s, true}, {1s, true},
                 {70s, false}, {100s, false}, {1s, false}, {1s, true}};
    int i = 0;
    for (const auto& step : steps) {
        now += step.after;
        rule.recordException();
        EXPECT_EQ(rule.triggered(), step.triggered) << "exception " << i;
        ++i;
    }
    // A count of 0 turns the rule off, so even a single exception never triggers it.
    TooManyErrorsRule off(0, 1, [&] { return now; });
    off.recordException();
    EXPECT_FALSE(off.triggered());
}

class DesktopMailTest : public ::testing::Test {
protected:
    void SetUp() override {
        // getenv can return null, and constructing a std::string from null is undefined, hence the
        // fallback to an empty string.
        m_oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        // PATH is replaced entirely rather than extended, so only programs in fake-bin can be
        // found; TearDown restores the old value.
        setenv("PATH", (std::string(HJ_SOURCE_DIR) + "/tests/reports-net/fake-bin").c_str(), 1);
        setenv("HJ_XDG_RECORD", m_dir.file("record").c_str(), 1);
        unsetenv("HJ_XDG_EXIT");
        // Only this attachment exists; gone.png in the first test is never created.
        std::ofstream(m_dir.file("BugReport.zip")) << "zip";
    }
    void TearDown() override {
        setenv("PATH", m_oldPath.c_str(), 1);
        unsetenv("HJ_XDG_RECORD");
        unsetenv("HJ_XDG_EXIT");
    }
    // The arguments of each call (each argument ends in NUL and a line break).
    std::vector<std::vector<std::string>> calls() const {
        std::ifstream in(m_dir.file("record"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string data = text.str();
        // The result starts with one open call, and each "---\n" separator opens the next one.
        std::vector<std::vector<std::string>> result(1);
        std::size_t at = 0;
        while (at < data.size()) {
            if (data.compare(at, 4, "---\n") == 0) {
                result.emplace_back();
                at += 4;
                continue;
            }
            // The two-character string needs its explicit length, since a plain "\0\n" literal
            // would stop at the NUL.
            const std::size_t end = data.find(std::string("\0\n", 2), at);
            if (end == std::string::npos) {
                break;
            }
            result.back().push_back(data.substr(at, end - at));
            at = end + 2;
        }
        // Each call is followed by a separator, so the last list is always empty and is dropped.
        // With no record file the data is empty and the result is empty too.
        result.pop_back();
        return result;
    }
    test::ScratchDir m_dir;
    std::string m_oldPath;
};

TEST_F(DesktopMailTest, ArgumentsGoAsTheyAreWithoutAShell) {
    DesktopMail mail;
    mail.recipients = "dev@example.test; qa@example.test";
    mail.subject = "Crash \"$(touch pwned)\" `id` 'q'";
    mail.body = "line1; rm -rf ~\n---\nline 3";
    mail.attachments = {m_dir.file("BugReport.zip"), m_dir.file("gone.png")};
    std::string error;
    ASSERT_TRUE(SendShellMail(mail, error, 10)) << error;
    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), 1u);
    // The semicolon-separated recipients become two trailing arguments, the missing gone.png is
    // left out, and subject and body pass verbatim.
    EXPECT_EQ(recorded[0],
              (std::vector<std::string>{"--utf8", "--subject", mail.subject, "--body", mail.body, "--attach",
                                        m_dir.file("BugReport.zip"), "dev@example.test", "qa@example.test"}));
    // A file named "pwned" would only appear in the working directory if a shell had run the
    // $(...) in the subject.
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(DesktopMailTest, AMailtoAddressWhenTheFullCallFails) {
    // Exit status 3 makes the full call fail. SendShellMail then makes a second call with only a
    // mailto address and still reports success.
    setenv("HJ_XDG_EXIT", "3", 1);
    DesktopMail mail{"dev@example.test", "报告 1", "a&b=c", {m_dir.file("BugReport.zip")}};
    std::string error;
    ASSERT_TRUE(SendShellMail(mail, error, 10)) << error;
    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), 2u);
    // In the mailto form, '@', '.', space, '&' and '=' are percent-encoded, the non-ASCII subject
    // is encoded byte by byte as UTF-8, and the attachment is not carried.
    EXPECT_EQ(recorded[1], (std::vector<std::string>{
                               "mailto:dev%40example%2Etest?Subject=%E6%8A%A5%E5%91%8A%201&Body=a%26b%3Dc"}));
}

TEST_F(DesktopMailTest, AnAddressThatLooksLikeAnOptionIsRefused) {
    DesktopMail mail{"--attach=/etc/shadow", "x", "y", {}};
    std::string error;
    // A recipient starting with "--" is refused before any program runs, so the record stays
    // empty.
    EXPECT_FALSE(SendShellMail(mail, error, 10));
    EXPECT_NE(error.find("not a mail address"), std::string::npos);
    EXPECT_TRUE(calls().empty());
}

} // namespace
} // namespace hj::reports
