/*
 * Runs the capturedemo program end to end. The test builds a report log that holds the program's
 * own module list, has the program mail the log to a loopback SMTP sink, then checks the stored
 * mail, its zip attachment and what unzip says about it. Shell commands go through run(), which
 * returns their merged stdout and stderr with the exit code. A second send to a port with no
 * server checks the failure path.
 */
#include "PeerProcess.h"
#include "SmtpSink.h"
#include "support/ScratchDir.h"

#include "reports/ReportLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace hj::reports {
namespace {

namespace fs = std::filesystem;

// The command's output and exit code.
std::pair<std::string, int> run(const std::string& command) {
    std::string output;
    // Appending "2>&1" sends stderr into the pipe too, so error lines such as the "[SMTP]" message
    // at the end are part of the captured output.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return {"", -1};
    }
    char buffer[4096];
    std::size_t read = 0;
    // fread returns 0 only at end of output or on error, so this loop blocks until the command
    // closes its output.
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, read);
    }
    const int status = ::pclose(pipe);
    // A command ended by a signal has no exit code, so it is reported as -1, the same value as a
    // failed popen.
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// End to end: a report of the demo program (its own module list in the report's table
// form) stored in a log, mailed by `capturedemo report send` to the loopback SMTP server;
// the mail arrives with BugReport.zip, which unzip finds sound.
TEST(CapturedemoSend, AReportOfTheDemoArrivesWithItsZipWhichUnpacksCleanly) {
    test::ScratchDir dir;
    test::SmtpSink sink(dir.path() / "mail");
    std::string why;
    // The sink must be started before the send, because its port is only known after start and
    // goes into the command line.
    ASSERT_TRUE(sink.start({}, why)) << why;
    const std::string demo = HJ_CAPTUREDEMO;

    // The module table comes from the demo itself, so the report carries it in exactly the form
    // the program prints.
    const auto [modules, modulesCode] = run("'" + demo + "' modules");
    ASSERT_EQ(modulesCode, 0) << modules;
    LogItem general;
    general.AddTitle("Application");
    general.AddRow("Name/Description", "capturedemo - (衡笺通用票据打印软件)");
    general.AddTitle("Exception");
    general.AddRow("Message", "Access violation at address 0045A1B2 in module 'capturedemo'.");
    const std::string log = dir.file("capturedemo.elf");
    {
        // The inner scope ends the LogFile before the demo reads the log.
        LogFile file(log, false);
        // The report's parts are joined by CRLF blank lines: a header line, the general section,
        // then the module output.
        file.AddReport("FaultTrap 6.0.24\r\n\r\n" + general.GetText() + "\r\n\r\n" + modules, 32);
        ASSERT_TRUE(file.Save()) << file.errorString();
    }

    const auto [output, code] =
        run("'" + demo + "' report send '" + log + "' --smtp 127.0.0.1:" + std::to_string(sink.port()) +
            " --to dev@example.test");
    ASSERT_EQ(code, 0) << output;
    EXPECT_NE(output.find("Sending message..."), std::string::npos) << output;
    EXPECT_NE(output.find("Sent BugReport.zip with: capturedemo.elf"), std::string::npos) << output;
    ASSERT_TRUE(sink.arrived(1));
    EXPECT_EQ(test::readFile((sink.mailDir(1) / "subject.txt").string()), "capturedemo error report");
    const fs::path zip = sink.mailDir(1) / "att-0-BugReport.zip";
    ASSERT_TRUE(fs::exists(zip));
    const auto [check, checkCode] = run("unzip -t '" + zip.string() + "'");
    EXPECT_EQ(checkCode, 0) << check;
    EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
    const auto [entry, entryCode] = run("unzip -p '" + zip.string() + "' capturedemo.elf");
    EXPECT_EQ(entryCode, 0);
    EXPECT_NE(entry.find("in module 'capturedemo'"), std::string::npos) << entry;
    // Takes the 40 characters that follow the first CRLF blank line of the module output and
    // expects them verbatim in the unzipped report entry, so the table itself must travel and not
    // just its heading.
    EXPECT_NE(entry.find(modules.substr(modules.find("\r\n\r\n") + 4, 40)), std::string::npos)
        << "the module table travels in the report";

    // No server: the demo says why and fails.
    const auto [refused, refusedCode] =
        run("'" + demo + "' report send '" + log + "' --smtp 127.0.0.1:1 --to dev@example.test");
    // Nothing listens on loopback port 1, so the connection fails and the demo must exit with 1
    // and print an "[SMTP]"-tagged reason.
    EXPECT_EQ(refusedCode, 1);
    EXPECT_NE(refused.find("[SMTP]"), std::string::npos) << refused;
}

} // namespace
} // namespace hj::reports
