/*
 * Tests of the report log: how LogItem numbers and lays out rows, reading and setting fields,
 * splitting and joining stored reports, trimming to a maximum and counting duplicates. They also
 * cover LogFile's saving rules: a failed save leaves the old file whole, concurrent writers lose
 * nothing, files and new folders are owner-only, and folders, FIFOs and missing logs are refused.
 * reportWithId gives each sample report a distinct exception id, and lfOnly turns CRLF text into
 * LF text.
 */
#include "reports/ReportLog.h"
#include "SampleReport.h"
#include "files/AtomicSave.h"
#include "reports/ReportFiles.h"
#include "reports/ZipWriter.h"
#include "support/FifoInPlace.h"
#include "support/Processes.h"
#include "support/ScratchDir.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace hj::reports;
using hj::test::sampleReport;
using hj::test::SampleReportFacts;

namespace {

std::string reportWithId(int n) {
    SampleReportFacts f;
    // Ids start at 1000, so the trimming test can tell from the first id which reports were
    // removed.
    f.id = std::to_string(1000 + n);
    return sampleReport(f);
}

std::string lfOnly(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

} // namespace

TEST(LogItem, RowsKeepTheirNumbersAndAlign) {
    // A row is numbered by its title's position and its own position under that title, so the
    // hidden row still uses 1.2. A title with no shown rows ("Empty", 2) is left out but keeps its
    // number, and Exception stays 3. Names are padded to the longest shown name under their title,
    // a ": " inside a value becomes ":_", a blank line becomes ".", and continuation lines are
    // trimmed and indented to the value column.
    LogItem item(0);
    item.AddTitle("Application");
    item.AddRow("Start Date", "today");
    item.AddRow("Hidden", "x", false);
    item.AddRow("Up Time", "1 second");
    item.AddTitle("Empty");
    item.AddRow("Nothing", "", false);
    item.AddTitle("Exception");
    item.AddRow("Message", "first: line\r\n\r\n  second line  ");
    EXPECT_EQ(item.GetText(), "Application:\r\n"
                              "--------------------------\r\n"
                              "  1.1 Start Date: today\r\n"
                              "  1.3 Up Time   : 1 second\r\n"
                              "\r\n"
                              "Exception:\r\n"
                              "--------------------------\r\n"
                              "  3.1 Message: first:_line\r\n"
                              "               .\r\n"
                              "               second line");
    // The item's text is wrapped with a version line and blank lines so it reads as a report.
    const std::string report = "FaultTrap 6.0.24\r\n\r\n" + item.GetText() + "\r\n\r\n";
    EXPECT_EQ(reportFieldValue(report, "1.3"), "1 second");
    EXPECT_EQ(reportFieldValue(report, "1.2"), "") << "a row not written";
    // Reading back restores the ": " and the blank line, with the trimmed continuation line.
    EXPECT_EQ(reportFieldValue(report, "3.1"), "first: line\r\n\r\nsecond line");
}

TEST(ReportLog, TrimmingKeepsTheNewest) {
    const struct {
        int stored;
        int maximum;
        int deleted;
    } cases[] = {{32, 32, 1}, {40, 32, 9}, {5, kKeepAllReports, 0}, {3, 10, 0}};
    for (const auto& c : cases) {
        hj::test::ScratchDir dir;
        std::vector<std::string> reports;
        for (int i = 0; i < c.stored; ++i) {
            reports.push_back(storedReportText(reportWithId(i)));
        }
        ASSERT_TRUE(hj::files::saveFileAtomically(dir.file("p.elf"), joinLogReports(reports)));
        LogFile log(dir.file("p.elf"), false);
        ASSERT_EQ(log.GetCount(), c.stored);
        log.AddReport(reportWithId(999), c.maximum);
        ASSERT_EQ(log.GetCount(), c.stored - c.deleted + 1) << c.stored << " stored, max " << c.maximum;
        // The oldest go first. For example, with 40 stored and a maximum of 32, ids 1000 to 1008
        // are removed and 1009 comes first.
        EXPECT_EQ(log.GetFieldValue(kExceptionIdRow, 0), std::to_string(1000 + c.deleted)) << "the oldest go";
        EXPECT_EQ(log.GetFieldValue(kExceptionIdRow, log.GetCount() - 1), "1999");
    }
}

TEST(ReportLog, LineFeedOnlyFileReadsLikeCrLf) {
    const std::string crlf =
        joinLogReports({storedReportText(reportWithId(1)), storedReportText(reportWithId(2))});
    const auto fromCrLf = splitLogReports(crlf);
    // Reports split from LF-only bytes compare equal to those split from the CRLF bytes.
    const auto fromLf = splitLogReports(lfOnly(crlf));
    ASSERT_EQ(fromCrLf.size(), 2u);
    EXPECT_EQ(fromLf, fromCrLf);
    EXPECT_EQ(reportFieldValue(fromLf[1], kExceptionIdRow), "1002");
}

TEST(ReportLog, LeadingLineBreaksAreStripped) {
    // Reports written with extra line breaks before them (by hand, or by an older writer).
    const std::string bytes = "\r\n\r\n" + storedReportText(reportWithId(1)) + "\r\n\r\n\r\n" +
                              storedReportText(reportWithId(2)) + "\r\n";
    const auto reports = splitLogReports(bytes);
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& r : reports) {
        EXPECT_EQ(reportVersion(r), "6.0.24");
        EXPECT_EQ(reportFieldValue(r, "2.5"), "hj::capture::AccessViolation");
    }
    hj::test::ScratchDir dir;
    LogFile log(dir.file("p.elf"), false);
    // AddReport also strips leading breaks, including a mix of CRLF and LF.
    log.AddReport("\r\n\n" + reportWithId(3), 10);
    EXPECT_EQ(reportVersion(log.reports()[0]), "6.0.24");
}

TEST(ReportLog, WholeReportsSurviveTheirOwnBlankLines) {
    SampleReportFacts f;
    // Runs of blank lines inside a value, and between sections, must not be taken for the gap
    // between two reports.
    f.message = "line one\r\n\r\n\r\n\r\n\r\nline two";
    std::string report = sampleReport(f);
    // A run of blank lines between sections as well.
    report.insert(report.find("Call Stack Information"), "\r\n\r\n\r\n");
    const auto back = splitLogReports(joinLogReports({storedReportText(report)}));
    ASSERT_EQ(back.size(), 1u) << "the report was cut in two";
    EXPECT_NE(back[0].find("Processes Information"), std::string::npos);
    EXPECT_EQ(reportFieldValue(back[0], "2.7"), "1A2B");
}

TEST(ReportLog, TextWithoutATableIsDropped) {
    // Text before the first report that has no table is dropped. Input holding no report gives an
    // empty list.
    const std::string bytes = "just a note\r\n\r\n\r\n\r\n" + storedReportText(reportWithId(1));
    const auto reports = splitLogReports(bytes);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(splitLogReports("short").size(), 0u);
    EXPECT_EQ(splitLogReports("").size(), 0u);
}

TEST(ReportLog, FieldsRoundTrip) {
    std::string report = storedReportText(reportWithId(1));
    // A multi-line value reads back with CRLF between its lines.
    EXPECT_EQ(reportFieldValue(report, "3.5"),
              "CAP_CHOWN                       - OFF\r\nCAP_KILL                        - ON");
    EXPECT_EQ(reportFieldValue(report, "2.6"), "空指针访问：地址 00000000。");
    const struct {
        const char* id;
        const char* value;
    } values[] = {{"2.9", "Fixed"}, {"2.10", "note: see mail\r\n\r\nsecond line"}, {"2.11", "added row"}};
    for (const auto& v : values) {
        // Rows 2.9 and 2.10 are replaced. Row 2.11 is missing, so it is added under the given name
        // "Extra", aligned to the group's value column.
        ASSERT_TRUE(setReportFieldValue(report, v.id, v.value, "Extra")) << v.id;
    }
    for (const auto& v : values) {
        EXPECT_EQ(reportFieldValue(report, v.id), v.value) << v.id;
    }
    EXPECT_EQ(reportFieldValue(report, "2.8"), "1") << "the neighbours stay";
    EXPECT_NE(report.find("  2.11 Extra        : added row\r\n"), std::string::npos) << report;
    // Group 9 does not exist, so nothing is set.
    EXPECT_FALSE(setReportFieldValue(report, "9.1", "x", "Nowhere")) << "no row of the group";
    // The changed report reads back from the log the same.
    const auto back = splitLogReports(joinLogReports({report}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(reportFieldValue(back[0], "2.10"), "note: see mail\r\n\r\nsecond line");
}

TEST(ReportLog, DuplicatesAreCounted) {
    hj::test::ScratchDir dir;
    const std::string path = dir.file("Brevanta.elf");
    const std::string first = sampleReport();
    {
        LogFile log(path, false);
        log.AddReport(first, 32);
        ASSERT_TRUE(log.Save());
    }
    for (const char* expected : {"2", "3"}) {
        // Each check against the stored report raises the count in the file itself, to 2 and then
        // 3, while the log still holds one report.
        const DuplicateCheck check = CheckDuplicateReport(path, first, true);
        EXPECT_TRUE(check.ok) << check.error;
        EXPECT_TRUE(check.duplicate);
        LogFile log(path, true);
        ASSERT_EQ(log.GetCount(), 1);
        EXPECT_EQ(log.GetFieldValue(kCountRow, 0), expected);
    }
    // Same 16-bit ID, another module or type: a different fault.
    SampleReportFacts other;
    other.type = "std::out_of_range";
    EXPECT_FALSE(CheckDuplicateReport(path, sampleReport(other), true).duplicate);
    other = {};
    other.module = "libQt6Core.so.6";
    EXPECT_FALSE(CheckDuplicateReport(path, sampleReport(other), true).duplicate);
    EXPECT_FALSE(CheckDuplicateReport(path, reportWithId(7), false).duplicate);

    // A count that is no number counts as 1.
    SampleReportFacts odd;
    odd.id = "BEEF";
    // A count that is not a number counts as 1, so one duplicate makes it 2. The report is at
    // index 1 because it is the second in the log.
    odd.count = "many";
    {
        LogFile log(path, false);
        log.AddReport(sampleReport(odd), 32);
        ASSERT_TRUE(log.Save());
    }
    ASSERT_TRUE(CheckDuplicateReport(path, sampleReport(odd), true).duplicate);
    LogFile log(path, true);
    EXPECT_EQ(log.GetFieldValue(kCountRow, 1), "2");
}

TEST(ReportLog, FailedSaveLeavesTheOldLogWhole) {
    hj::test::ScratchDir dir;
    const std::string path = dir.file("Brevanta.elf");
    {
        LogFile log(path, false);
        log.AddReport(reportWithId(1), 32);
        ASSERT_TRUE(log.Save());
    }
    const std::string before = hj::test::readFile(path);
    // The disk fills up in the middle of the save (a file-size limit stands in for it).
    EXPECT_EQ(hj::test::runInChild([&] {
                  std::signal(SIGXFSZ, SIG_IGN);
                  const rlim_t limit = before.size() + 100;
                  const rlimit rl{limit, limit};
                  ::setrlimit(RLIMIT_FSIZE, &rl);
                  LogFile log(path, false);
                  log.AddReport(reportWithId(2), 32);
                  return log.Save() ? 2 : 0;
              }),
              0);
    EXPECT_EQ(hj::test::readFile(path), before);
    LogFile log(path, true);
    EXPECT_EQ(log.GetCount(), 1);
}

TEST(ReportLog, ConcurrentWritersLoseNothing) {
    hj::test::ScratchDir dir;
    const std::string path = dir.file("Brevanta.elf");
    std::vector<pid_t> writers;
    for (int w = 0; w < 4; ++w) {
        // Four forked writers each add 5 reports with no maximum. A count of 20 shows that each
        // save kept the reports the others saved in the meantime.
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0; i < 5; ++i) {
                LogFile log(path, false);
                log.AddReport(reportWithId(w * 10 + i), kKeepAllReports);
                // Between reading and saving another writer would overwrite this one.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // _exit ends the child without running the test framework's exit handlers and
                // destructors copied from the parent.
                if (!log.Save()) {
                    ::_exit(2);
                }
            }
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    for (pid_t pid : writers) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    LogFile log(path, true);
    EXPECT_EQ(log.GetCount(), 20);
}

TEST(ReportLog, UnreadableLogIsNeverOverwritten) {
    hj::test::ScratchDir dir;
    const std::string folder = dir.file("Brevanta.elf");
    // A folder where the log should be makes the log invalid, and Save then refuses to write.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    LogFile log(folder, false);
    EXPECT_FALSE(log.isValid());
    log.AddReport(reportWithId(1), 32);
    EXPECT_FALSE(log.Save());
    // A read-only log that does not exist is valid and empty. A field at an index past the end
    // reads as an empty string.
    LogFile readOnly(dir.file("missing.elf"), true);
    EXPECT_TRUE(readOnly.isValid());
    EXPECT_EQ(readOnly.GetCount(), 0);
    EXPECT_EQ(readOnly.GetFieldValue("2.7", 3), "");
}

namespace {

unsigned modeOf(const std::string& path) {
    struct stat st {};
    // Only the permission bits are kept; 0xFFFF marks a failed stat, so a mode check against it
    // fails.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

} // namespace

// The log and its lock file hold the user, the network, the processes and call stacks:
// the owner's alone, whatever the umask, also for a log an older version left readable.
// A missing log folder is made for the owner only.
TEST(ReportLog, TheLogItsLockAndANewFolderAreTheOwnersOnly) {
    hj::test::ScratchDir dir;
    // Under umask 022 the files would be created 0644 and the folders 0755. The expected 0600 and
    // 0700 show that the modes are set explicitly.
    const mode_t previousMask = ::umask(022);
    const std::string log = dir.file("new/deeper/Brevanta.elf");
    {
        LogFile file(log, false);
        ASSERT_TRUE(file.isValid()) << file.errorString();
        file.AddReport(reportWithId(1), 32);
        ASSERT_TRUE(file.Save()) << file.errorString();
    }
    EXPECT_EQ(modeOf(log), 0600u);
    EXPECT_EQ(modeOf(log + ".lock"), 0600u);
    EXPECT_EQ(modeOf(dir.file("new/deeper")), 0700u);
    EXPECT_EQ(modeOf(dir.file("new")), 0700u);
    ASSERT_TRUE(LogFile(log, true).SaveXMLToFile(dir.file("new/log.xml")));
    EXPECT_EQ(modeOf(dir.file("new/log.xml")), 0600u);

    const std::string old = dir.file("Old.elf");
    // The old log and lock are created readable by others. Saving must tighten both to 0600.
    ASSERT_TRUE(hj::files::saveFileAtomically(old, reportWithId(2), nullptr, 0644));
    ASSERT_TRUE(hj::files::saveFileAtomically(old + ".lock", "", nullptr, 0644));
    {
        LogFile file(old, false);
        file.AddReport(reportWithId(3), 32);
        ASSERT_TRUE(file.Save()) << file.errorString();
        EXPECT_EQ(file.GetCount(), 2);
    }
    EXPECT_EQ(modeOf(old), 0600u);
    EXPECT_EQ(modeOf(old + ".lock"), 0600u);
    ::umask(previousMask);
}

TEST(ReportLog, AFolderThatCannotBeMadeSaysWhy) {
    hj::test::ScratchDir dir;
    ASSERT_TRUE(hj::files::saveFileAtomically(dir.file("plain-file"), "not a folder"));
    // A plain file sits where the logs folder would have to be made. The error must name the
    // folder that could not be made.
    LogFile file(dir.file("plain-file/logs/Brevanta.elf"), false);
    EXPECT_FALSE(file.isValid());
    EXPECT_NE(file.errorString().find("无法建立日志文件夹 " + dir.file("plain-file/logs")), std::string::npos)
        << file.errorString();
    EXPECT_FALSE(file.Save());
}

// A FIFO left where the log should be: every reader of the log, and `capturedemo report`,
// refuses it at once with a message naming it; nobody waits for a writer.
TEST(ReportLog, AFifoInPlaceOfTheLogIsRefusedByEveryReader) {
    hj::test::ScratchDir dir;
    const std::string log = dir.file("Brevanta.elf");
    hj::test::FifoInPlace fifo(log);
    ASSERT_TRUE(fifo.made());
    // An error counts as naming the FIFO when it contains both the log's path and the fixed
    // message text for a file that is not a regular file.
    const auto named = [&](const std::string& error) {
        return error.find(log) != std::string::npos && error.find("不是普通文件") != std::string::npos;
    };
    for (const bool readOnly : {true, false}) {
        LogFile file(log, readOnly);
        EXPECT_FALSE(file.isValid()) << readOnly;
        EXPECT_TRUE(named(file.errorString())) << file.errorString();
        file.AddReport(reportWithId(1), 32);
        EXPECT_FALSE(file.Save());
    }
    const DuplicateCheck duplicate = CheckDuplicateReport(log, reportWithId(1), true);
    EXPECT_FALSE(duplicate.ok);
    EXPECT_TRUE(named(duplicate.error)) << duplicate.error;
    // LoadTextFile returns empty text for the FIFO.
    EXPECT_EQ(LoadTextFile(log), "");
    ZipWriter zip(dir.file("BugReport.zip"), "");
    ASSERT_TRUE(zip.isOpen()) << zip.errorString();
    // The zip refuses to add the FIFO, and its error names it.
    EXPECT_FALSE(zip.addFile(log, "Brevanta.elf"));
    EXPECT_TRUE(named(zip.errorString())) << zip.errorString();
    zip.finish();
    for (const char* command : {"xml", "zip"}) {
        const auto run = hj::test::runCommand("'" HJ_CAPTUREDEMO "' report " + std::string(command) + " '" +
                                              log + "' '" + dir.file(std::string("out.") + command) + "'");
        // Both report commands of the demo end with status 1 and name the FIFO in their output.
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_TRUE(named(run.output)) << run.output;
    }
    // FifoInPlace records whether any reader opened the FIFO and waited for a writer.
    EXPECT_FALSE(fifo.waitedOn()) << "a reader of the log waited on the pipe";
}

// Converting or packing a log that is not there, or is no file, is a mistake the tool names:
// it writes nothing and ends with a failure status.
TEST(ReportLog, TheToolRefusesALogThatIsNotThere) {
    hj::test::ScratchDir dir;
    const std::string missing = dir.file("Missing.elf");
    const std::string folder = dir.file("Folder.elf");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // Both a missing path and a folder are refused by both commands.
    for (const std::string& log : {missing, folder}) {
        for (const char* command : {"xml", "zip"}) {
            SCOPED_TRACE(log + " " + command);
            const std::string out = dir.file(std::string("out.") + command);
            const auto run = hj::test::runCommand("'" HJ_CAPTUREDEMO "' report " + std::string(command) +
                                                  " '" + log + "' '" + out + "'");
            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_NE(run.output.find(log), std::string::npos) << run.output;
            // Whatever the command left at the output path must be absent or empty.
            EXPECT_FALSE(std::filesystem::exists(out) && std::filesystem::file_size(out) > 0) << run.output;
            std::filesystem::remove(out);
        }
    }
}
