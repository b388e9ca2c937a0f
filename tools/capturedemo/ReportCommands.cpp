/*
 * Runs the report subcommands: converts a report log to XML, packs it into a zip, or mails its
 * last report by SMTP. runReportCommand chooses the subcommand by its first word and checks the
 * argument count. sendReport reads name-value pairs, overrides the loaded program options for mail
 * delivery, and passes a DeliveryRequest to SendReportNow with console windows that print each
 * step. A failure prints its message on stderr and returns 1; a wrong command line prints the
 * usage and returns 2.
 */
#include "ReportCommands.h"

#include "capture/LastError.h"
#include "capture/ProgramData.h"
#include "capture/TrapCore.h"
#include "capture/TrapModuleOptions.h"
#include "reports/ReportFiles.h"
#include "reports/ReportLog.h"
#include "reports/ZipWriter.h"
#include "reports/delivery/ReportDelivery.h"

#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <string>

namespace {

int usage() {
    std::cerr << "usage: capturedemo report xml LOG OUT.xml\n"
                 "       capturedemo report zip LOG OUT.zip [--password P]\n"
                 "       capturedemo report send LOG --smtp HOST:PORT --to ADDRESS [--from ADDRESS] "
                 "[--subject TEXT]\n";
    return 2;
}

int fail(const std::string& message) {
    std::cerr << "capturedemo: " << message << "\n";
    return 1;
}

std::string bareName(const std::string& path) {
    // rfind gives npos for a name without '/', and npos + 1 wraps to 0, so the whole name is kept;
    // "/tmp/a.elf" gives "a.elf".
    return path.substr(path.rfind('/') + 1);
}

// The send window's steps as lines on the console.
class ConsoleView : public hj::reports::SendProgressView {
public:
    void showText(const std::string& text) override {
        // Only a changed text is printed, so a step reported several times shows as one line.
        if (text != m_last) {
            std::cout << "  " << text << "\n";
            m_last = text;
        }
    }
    void showPosition(int) override {}
    void closeView() override {}

private:
    std::string m_last;
};

class ConsoleWindows : public hj::reports::DeliveryWindows {
public:
    // Every send window is the same console view, so its last text carries over from one window to
    // the next; the options and the flag are not used.
    hj::reports::SendProgressView* openSendWindow(const hj::capture::TrapModuleOptions&, bool) override {
        return &m_view;
    }

private:
    ConsoleView m_view;
};

// The log's last report mailed by SMTP, packed with the report text file into
// BugReport.zip, as the delivery after an exception sends it.
int sendReport(const std::string& log, int argc, char** args) {
    std::map<std::string, std::string> named;
    // Words are taken as pairs, and a repeated name keeps its last value.
    for (int i = 0; i + 1 < argc; i += 2) {
        named[args[i]] = args[i + 1];
    }
    const std::string server = named["--smtp"];
    const std::size_t colon = server.rfind(':');
    // operator[] above adds an empty "--smtp" entry when it is missing, so the size check catches
    // that too. A repeated name also leaves fewer entries than pairs. ":25" has its colon at 0 and
    // is refused.
    if (argc % 2 != 0 || named.size() * 2 != static_cast<std::size_t>(argc) || named["--to"].empty() ||
        colon == std::string::npos || colon == 0) {
        return usage();
    }
    // atoi gives 0 for "host:" or "host:x", which the range check refuses.
    const int port = std::atoi(server.c_str() + colon + 1);
    if (port <= 0 || port > 65535) {
        return fail("The port of \"" + server + "\" is not a port number.");
    }
    const hj::reports::LogFile file(log, true);
    if (!file.isValid()) {
        return fail(file.errorString());
    }
    if (file.GetCount() == 0) {
        return fail("The log \"" + log + "\" holds no report.");
    }
    hj::capture::TrapModuleOptions options(hj::capture::GetApplicationExeName());
    std::string error;
    if (!hj::capture::loadProgramOptions(options, &error)) {
        return fail(error);
    }
    // The mail settings are changed between BeginUpdate and EndUpdate, with host, port and
    // recipients from the command line and defaults for the sender and the subject.
    options.BeginUpdate();
    options.setEMailMethod(2);
    options.setWebMethod(0);
    options.setSMTPHost(server.substr(0, colon));
    options.setMailPort(static_cast<std::uint16_t>(port));
    options.setMailRecipients(named["--to"]);
    options.setSenderEMail(named.count("--from") != 0 ? named["--from"] : "capturedemo@localhost");
    options.setMailSubject(named.count("--subject") != 0 ? named["--subject"] : "capturedemo error report");
    options.setMailMessage("The error report of " + bareName(hj::capture::GetApplicationExeName()) +
                           " is attached (BugReport.zip).");
    // Steps on the console; no result box, clipboard or kept copy in a console tool.
    options.setSendOptions(static_cast<std::uint16_t>((options.SendOptions() | 0x0001) & ~0x0082));
    // The bits are cleared from the loaded value, so every other behaviour bit keeps the setting
    // the program's options gave it.
    options.setBehaviourOptions(static_cast<std::uint16_t>(options.BehaviourOptions() & ~0x0030));
    options.EndUpdate();

    hj::reports::DeliveryRequest request(options);
    request.files = hj::reports::reportFileNames(options, log, false, false, 0);
    request.reportText = file.reports().back();
    request.logText = file.GetText();
    // The request carries the newest report and the whole log text, stamped with the current time.
    request.exceptionTime = std::time(nullptr);
    request.computerName = hj::capture::GetComputerName();
    ConsoleWindows console;
    std::cout << "Sending the last report of " << log << " to " << named["--to"] << " through " << server
              << "\n";
    const hj::reports::DeliveryOutcome outcome = hj::reports::SendReportNow(request, {}, nullptr, &console);
    if (!outcome.succeeded) {
        // On failure the message is read from the capture layer's last error, not from the
        // outcome.
        return fail(hj::capture::lastFaultTrapError().message);
    }
    std::cout << "Sent BugReport.zip with:";
    for (const std::string& packed : outcome.attachments) {
        std::cout << " " << bareName(packed);
    }
    std::cout << "\n";
    return 0;
}

} // namespace

int runReportCommand(int argc, char** args) {
    // send is checked before the three-word forms because it needs only the log; its remaining
    // words are passed on as name-value pairs.
    if (argc >= 2 && std::strcmp(args[0], "send") == 0) {
        return sendReport(args[1], argc - 2, args + 2);
    }
    if (argc < 3) {
        return usage();
    }
    const std::string what = args[0];
    const std::string log = args[1];
    const std::string out = args[2];
    if (what == "xml" && argc == 3) {
        const hj::reports::LogFile file(log, true);
        if (!file.isValid()) {
            return fail(file.errorString());
        }
        // The program takes a missing log for an empty one; asked to convert one, it is a mistake.
        if (file.missing()) {
            return fail("找不到报告日志 " + log);
        }
        std::string error;
        return file.SaveXMLToFile(out, &error) ? 0 : fail(error);
    }
    // zip takes exactly three words, or five when the fourth is --password; without one the writer
    // gets an empty password string.
    if (what == "zip" && (argc == 3 || (argc == 5 && std::strcmp(args[3], "--password") == 0))) {
        hj::reports::ZipWriter zip(out, argc == 5 ? args[4] : "");
        if (!zip.isOpen()) {
            return fail(zip.errorString());
        }
        if (!zip.addFile(log, bareName(log))) {
            // After a failed add, the archive is abandoned instead of finished before the error is
            // reported.
            zip.abandon();
            return fail(zip.errorString());
        }
        return zip.finish() ? 0 : fail(zip.errorString());
    }
    return usage();
}
