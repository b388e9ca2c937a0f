/*
 * Tests report delivery from end to end. It covers the consent rule for sending a report and
 * SendReportNow over SMTP to a local Node.js sink. It also covers a desktop mail client and an
 * HTTP upload run through fake programs found first on PATH, a tracker whose login is refused, and
 * ReportSender's thread and program-ending rules. Recording fakes of the window system, the
 * delivery events and the send windows store every box, clipboard write, action, error and
 * progress text for the tests to compare. ReportSenderTest swaps in a terminator that records each
 * program end instead of ending the process.
 */
#include "PeerProcess.h"
#include "SmtpSink.h"
#include "TestHttpServer.h"
#include "support/ScratchDir.h"

#include "capture/LastError.h"
#include "capture/WindowSystem.h"
#include "reports/delivery/ReportDelivery.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace hj::reports {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Message boxes and the clipboard, as the delivery shows them.
class RecordingWindowSystem : public capture::WindowSystem {
public:
    std::vector<capture::TopLevelWindow> topLevelWindows() override { return {}; }
    bool setClipboardText(const std::string& text) override {
        // Only the last text is kept; the retry test compares it with the request's report text.
        clipboard = text;
        return true;
    }
    capture::MessageBoxResult showMessageBox(const capture::MessageBoxRequest& request) override {
        // Every box is recorded and answered Ok at once, so no delivery step waits for a person.
        boxes.push_back(request);
        return capture::MessageBoxResult::Ok;
    }
    // The boxes other than the library's "Error." boxes.
    std::vector<capture::MessageBoxRequest> resultBoxes() const {
        std::vector<capture::MessageBoxRequest> list;
        for (const auto& box : boxes) {
            // Boxes captioned exactly "Error." are left out, so one error box plus one result box
            // still gives a list of one.
            if (box.caption != "Error.") {
                list.push_back(box);
            }
        }
        return list;
    }
    std::string clipboard;
    std::vector<capture::MessageBoxRequest> boxes;
};

// Actions and errors are stored as ints in the order they arrive, while veto and alwaysRetry steer
// the answers given back.
class RecordingEvents : public DeliveryEvents {
public:
    void attachedFilesRequest(std::vector<std::string>& files) override {
        // Paths are appended as given, even ones that do not exist; the mail test then checks that
        // gone.txt is absent from the zip.
        files.insert(files.end(), extraFiles.begin(), extraFiles.end());
    }
    void exceptionAction(DeliveryAction action, bool& goAhead) override {
        actions.push_back(static_cast<int>(action));
        // Only the action whose number equals veto is refused; the vetoed-channel test sets 4 and
        // then sees that single action recorded.
        if (static_cast<int>(action) == veto) {
            goAhead = false;
        }
    }
    void exceptionError(DeliveryError error, bool& retry) override {
        errors.push_back(static_cast<int>(error));
        // With alwaysRetry every failure asks for another try, so the three errors seen in the
        // retry test show a bound kept by the delivery, not by this handler.
        retry = alwaysRetry;
    }
    std::vector<std::string> extraFiles;
    std::vector<int> actions;
    std::vector<int> errors;
    int veto = 0;
    bool alwaysRetry = false;
};

class RecordingView : public SendProgressView {
public:
    void showText(const std::string& text) override { texts.push_back(text); }
    void showPosition(int percent) override { positions.push_back(percent); }
    void closeView() override { closed = true; }
    std::vector<std::string> texts;
    std::vector<int> positions;
    bool closed = false;
};

class RecordingWindows : public DeliveryWindows {
public:
    // Records whether a window was wanted and hands out the one recording view only then;
    // otherwise it returns null and no progress can be shown.
    SendProgressView* openSendWindow(const capture::TrapModuleOptions&, bool wanted) override {
        opened.push_back(wanted);
        return wanted ? &view : nullptr;
    }
    void closeSendWindow() override { ++closed; }
    std::vector<bool> opened;
    int closed = 0;
    RecordingView view;
};

// A loopback port nobody listens on.
std::uint16_t closedPort() {
    // Binding to port 0 lets the system choose a free loopback port; the socket is closed without
    // ever listening, so connecting there is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(ReportSendConsent, NothingIsSentWithADialogUnlessTheUserAgreed) {
    capture::TrapModuleOptions options;
    options.setEMailMethod(2);
    struct Case {
        int dialogType;
        bool painted, sendRequested, cancelled, failed, duplicate, disabled;
        bool sent;
    };
    // The table's rule: with no dialog a report goes unless it is a duplicate or sending is
    // disabled; the short and detailed dialogs send only when painted, asked to send and not
    // cancelled; the message-box dialog gives false even with a send request.
    const Case cases[] = {
        {kDialogNone, false, false, false, false, false, false, true},   // no dialog: sent unasked
        {kDialogNone, false, false, false, false, true, false, false},   // a duplicate never
        {kDialogNone, false, false, false, false, false, true, false},   // suppressed for it
        {kDialogShort, true, true, false, false, false, false, true},    // "Send Error Report"
        {kDialogShort, true, false, false, false, false, false, false},  // "Don't Send"
        {kDialogShort, true, true, true, false, false, false, false},    // Escape
        {kDialogShort, false, true, false, true, false, false, false},   // never shown
        {kDialogDetailed, true, true, false, false, false, false, true}, // send box ticked
        {kDialogDetailed, true, false, false, false, false, false, false},
        {kDialogMessageBox, true, true, false, false, false, false, false}, // no send box
    };
    for (const Case& c : cases) {
        HandlingState state;
        state.painted = c.painted;
        state.sendRequested = c.sendRequested;
        state.cancelled = c.cancelled;
        state.dialogFailed = c.failed;
        ReportDetails details;
        details.duplicate = c.duplicate;
        details.sendDisabled = c.disabled;
        EXPECT_EQ(ReportSendConsented(options, c.dialogType, state, details), c.sent)
            << "dialog " << c.dialogType << " send " << c.sendRequested << " cancelled " << c.cancelled;
    }
    // With method 0 the same no-dialog case that sent in the first row now gives false.
    options.setEMailMethod(0);
    EXPECT_FALSE(ReportSendConsented(options, kDialogNone, {}, {})) << "no method, nothing to send";
}

class ReportDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tmp files stand in for what a handling leaves behind: the screenshot is packed into
        // the zip and is removed only by FinishReport.
        fs::create_directories(m_dir.path() / "tmp");
        fs::create_directories(m_dir.path() / "log");
        std::ofstream(m_dir.file("extra.txt")) << "extra file";
        std::ofstream(m_dir.file("fromEvent.txt")) << "from the event";
        std::ofstream(m_dir.file("tmp/Screenshot.png")) << "PNG";
        // Installed for each test and cleared in TearDown, so message boxes and clipboard writes
        // land in m_windowSystem.
        capture::installWindowSystem(&m_windowSystem);
        // The mail test expects this folder never to appear, and the retry test expects exactly
        // one zip in it.
        m_settings.keptZipFolder = m_dir.file("kept");
        m_settings.smtpTimeoutMs = 5000;
    }
    void TearDown() override { capture::installWindowSystem(nullptr); }

    std::unique_ptr<DeliveryRequest> request() {
        auto r = std::make_unique<DeliveryRequest>(m_options);
        r->files.logFile = m_dir.file("log/Brevanta.elf");
        r->files.reportText = m_dir.file("tmp/Brevanta.elf");
        r->files.screenshot = m_dir.file("tmp/Screenshot.png");
        r->files.zip = m_dir.file("tmp/BugReport.zip");
        // The report text holds CJK characters and a lone dot line, which the mail test finds
        // again after SMTP transfer and unzip.
        r->reportText = "FaultTrap 6.0.24\r\n----\r\n| 2.1 Exception: Access violation 支票 |\r\n.\r\n";
        r->exceptionMessage = "Access violation";
        r->exceptionModule = "Brevanta";
        r->appVersion = "1.0.0";
        return r;
    }
    void smtpOptions(std::uint16_t port, const std::string& recipients) {
        m_options.setEMailMethod(2);
        m_options.setSMTPHost("127.0.0.1");
        m_options.setMailPort(port);
        m_options.setSenderEMail("robot@example.test");
        m_options.setMailRecipients(recipients);
        m_options.setMailSubject("错误报告");
        m_options.setMailMessage("The program stopped.");
    }
    // Unpacks a zip into a fresh folder; false when unzip found a fault.
    bool unpack(const fs::path& zip, const fs::path& into) {
        fs::create_directories(into);
        // unzip -tq tests the archive first, and only when that passes is it extracted with -o, so
        // a damaged zip gives false before anything is written.
        return test::runProgram({"unzip", "-tq", zip.string()}) == 0 &&
               test::runProgram({"unzip", "-q", "-o", zip.string(), "-d", into.string()}) == 0;
    }

    test::ScratchDir m_dir;
    capture::TrapModuleOptions m_options;
    DeliverySettings m_settings;
    RecordingWindowSystem m_windowSystem;
    RecordingEvents m_events;
    RecordingWindows m_windows;
};

TEST_F(ReportDeliveryTest, MailGoesToEachRecipientWithEveryAttachmentInTheZip) {
    test::SmtpSink sink(m_dir.path() / "mail");
    std::string why;
    ASSERT_TRUE(sink.start({}, why)) << why;
    smtpOptions(sink.port(), "first@example.test;second@example.test");
    // One listed file exists and one does not; only extra.txt may show up in the zip.
    m_options.setAttachedFiles(m_dir.file("extra.txt") + ";" + m_dir.file("missing.txt"));
    m_options.setSendOptions(0x0001 | 0x0002 | 0x0010); // send window, result box, screenshot
    m_events.extraFiles = {m_dir.file("fromEvent.txt"), m_dir.file("gone.txt")};
    auto r = request();

    const DeliveryOutcome outcome = SendReportNow(*r, m_settings, &m_events, &m_windows);
    EXPECT_TRUE(outcome.attempted);
    EXPECT_TRUE(outcome.succeeded) << capture::lastFaultTrapError().message;
    EXPECT_EQ(m_events.actions, (std::vector<int>{4, 5}));
    ASSERT_TRUE(sink.arrived(1));
    ASSERT_TRUE(sink.arrived(2));
    // Two recipients mean two separate sessions with one mail each, not one mail addressed to
    // both.
    EXPECT_EQ(sink.sessions(), 2);
    for (int n : {1, 2}) {
        // The sink names attachments att-<index>-<name>, and the zip is attachment 0.
        const fs::path zip = sink.mailDir(n) / "att-0-BugReport.zip";
        ASSERT_TRUE(fs::exists(zip)) << n;
        const fs::path out = m_dir.path() / ("unpacked" + std::to_string(n));
        ASSERT_TRUE(unpack(zip, out));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out)) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator gives no fixed order, so the names are sorted before comparing.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names,
                  (std::vector<std::string>{"Brevanta.elf", "Screenshot.png", "extra.txt", "fromEvent.txt"}));
        EXPECT_NE(test::readFile((out / "Brevanta.elf").string()).find("Access violation 支票"),
                  std::string::npos);
    }
    // The send window showed each message's steps.
    ASSERT_FALSE(m_windows.opened.empty());
    // The first open asked for a window because send option 0x0001 is set.
    EXPECT_TRUE(m_windows.opened[0]);
    const auto& texts = m_windows.view.texts;
    // Progress text counts messages as n/count, so with two recipients both "1/2" and "2/2" must
    // appear.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.find("1/2") != std::string::npos; }));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.find("2/2") != std::string::npos; }));
    // The result box, and the temporary files gone (the screenshot goes with FinishReport).
    ASSERT_EQ(m_windowSystem.resultBoxes().size(), 1u);
    EXPECT_EQ(m_windowSystem.resultBoxes()[0].text, "The message was sent successfully.");
    EXPECT_FALSE(fs::exists(m_dir.file("tmp/BugReport.zip")));
    EXPECT_FALSE(fs::exists(m_dir.file("tmp/Brevanta.elf")));
    EXPECT_TRUE(fs::exists(m_dir.file("tmp/Screenshot.png")));
    EXPECT_FALSE(FinishReport(*r, nullptr));
    EXPECT_FALSE(fs::exists(m_dir.file("tmp/Screenshot.png")));
    // A successful send keeps no zip, so the kept folder is never created.
    EXPECT_FALSE(fs::exists(m_dir.file("kept")));
}

TEST_F(ReportDeliveryTest, AVetoedChannelSendsNothing) {
    test::SmtpSink sink(m_dir.path() / "mail");
    std::string why;
    ASSERT_TRUE(sink.start({}, why)) << why;
    smtpOptions(sink.port(), "dev@example.test");
    m_events.veto = 4;
    auto r = request();
    const DeliveryOutcome outcome = SendReportNow(*r, m_settings, &m_events, &m_windows);
    // The vetoed action is the only one recorded, yet the outcome still counts as success.
    EXPECT_TRUE(outcome.succeeded) << "the program took the mail over";
    EXPECT_EQ(m_events.actions, (std::vector<int>{4}));
    // The pause gives a late connection time to reach the sink before sessions are counted as
    // zero.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink.sessions(), 0);
}

TEST_F(ReportDeliveryTest, AFailedDeliveryIsRetriedWithinTheBoundAndItsZipKept) {
    // Nothing listens on this port, so every SMTP try fails at connect.
    smtpOptions(closedPort(), "dev@example.test");
    m_options.setSendOptions(0x0002);      // the result box
    m_options.setBehaviourOptions(0x0030); // clipboard and kept zip on failure
    m_events.alwaysRetry = true;
    // This file beside the kept folder must survive, showing that the kept zip goes inside the
    // folder under its own BugReport- name.
    std::ofstream(m_dir.file("kept.zip")) << "an older zip of the folder";
    auto r = request();
    const DeliveryOutcome outcome = SendReportNow(*r, m_settings, &m_events, &m_windows);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(m_events.errors, (std::vector<int>{5, 5, 5})) << "three tries, then it gives up";
    EXPECT_EQ(capture::lastFaultTrapError().code, capture::FaultTrapErrorCode::eeEmailSMTPError);
    // rfind with position 0 is a starts-with test: the message must begin with "[SMTP] ".
    EXPECT_EQ(capture::lastFaultTrapError().message.rfind("[SMTP] ", 0), 0u)
        << capture::lastFaultTrapError().message;
    ASSERT_EQ(m_windowSystem.resultBoxes().size(), 1u);
    EXPECT_EQ(m_windowSystem.resultBoxes()[0].text, "Sorry, sending the message didn't work.");
    EXPECT_EQ(m_windowSystem.resultBoxes()[0].icon, capture::MessageBoxIcon::Stop);
    EXPECT_EQ(m_windowSystem.clipboard, r->reportText);

    // keptZip names the folder, not the file; the single entry inside starts with BugReport- and
    // must unzip cleanly.
    EXPECT_EQ(outcome.keptZip, m_dir.file("kept"));
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(m_dir.file("kept"))) {
        kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].filename().string().rfind("BugReport-", 0), 0u);
    EXPECT_TRUE(unpack(kept[0], m_dir.path() / "unpacked"));
    EXPECT_FALSE(fs::exists(m_dir.file("tmp/BugReport.zip")));
    EXPECT_TRUE(fs::exists(m_dir.file("kept.zip")));
}

class DesktopMailAndUploadTest : public ReportDeliveryTest {
protected:
    void SetUp() override {
        ReportDeliveryTest::SetUp();
        // getenv gives null when PATH is unset; the saved value is then empty.
        m_oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        // The fake-bin folder of the source tree comes first on PATH, so the mail client that is
        // launched is the fake, which writes its arguments to the file named by HJ_XDG_RECORD.
        setenv("PATH", (std::string(HJ_SOURCE_DIR) + "/tests/reports-net/fake-bin:" + m_oldPath).c_str(), 1);
        setenv("HJ_XDG_RECORD", m_dir.file("xdg-record").c_str(), 1);
        unsetenv("HJ_XDG_EXIT");
    }
    void TearDown() override {
        // PATH is restored before the base TearDown, so later tests find the real programs again.
        setenv("PATH", m_oldPath.c_str(), 1);
        unsetenv("HJ_XDG_RECORD");
        ReportDeliveryTest::TearDown();
    }
    std::string m_oldPath;
};

TEST_F(DesktopMailAndUploadTest, TheMailClientAndTheUploadShareOneZip) {
    std::string uploaded;
    test::TestHttpServer server([&](const test::TestRequest& request) {
        // The upload arrives as the multipart file field el_upload_file_0; its bytes are kept so
        // they can be unzipped afterwards.
        if (request.files.count("el_upload_file_0") != 0) {
            uploaded = request.files.at("el_upload_file_0").data;
        }
        return test::TestReply{200, "stored"};
    });
    m_options.setEMailMethod(1);
    m_options.setMailRecipients("dev@example.test");
    m_options.setWebMethod(1);
    // The URL carries no port, and the request reaches the test server, so the port must come from
    // setWebPort.
    m_options.setWebURL("http://127.0.0.1/upload/receive.php");
    m_options.setWebPort(server.port());
    auto r = request();
    const DeliveryOutcome outcome = SendReportNow(*r, m_settings, &m_events, &m_windows);
    EXPECT_TRUE(outcome.succeeded) << capture::lastFaultTrapError().message;
    EXPECT_EQ(m_events.actions, (std::vector<int>{4, 5, 6, 7}));
    const std::string record = test::readFile(m_dir.file("xdg-record"));
    // The fake writes each argument followed by NUL and newline, hence the 10-byte string with an
    // embedded NUL; the zip path must directly follow --attach, the same BugReport.zip the upload
    // sends.
    EXPECT_NE(record.find(std::string("--attach\0\n", 10) + m_dir.file("tmp/BugReport.zip")),
              std::string::npos)
        << record;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].files.at("el_upload_file_0").fileName, "BugReport.zip");
    std::ofstream(m_dir.file("uploaded.zip"), std::ios::binary) << uploaded;
    EXPECT_TRUE(unpack(m_dir.file("uploaded.zip"), m_dir.path() / "unpacked"));
    EXPECT_TRUE(fs::exists(m_dir.path() / "unpacked" / "Brevanta.elf"));
}

TEST_F(ReportDeliveryTest, ATrackerThatRefusesTheLoginGivesItsText) {
    test::TestHttpServer server([](const test::TestRequest&) {
        // Every request gets status 200 with a page that is not a successful login, so the error
        // text carries code 200 although the login failed.
        return test::TestReply{200, "<html>Your account may be disabled</html>"};
    });
    m_options.setWebMethod(6);
    m_options.setWebURL("http://127.0.0.1:" + std::to_string(server.port()) + "/mantis/");
    m_options.setWebUserName("reporter");
    m_options.setWebPassword("s3cret");
    m_options.setWebText(1, "Brevanta");
    // Lets the login go over plain http to the local server.
    m_settings.web.allowPlainLogin = true;
    auto r = request();
    const DeliveryOutcome outcome = SendReportNow(*r, m_settings, &m_events, &m_windows);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(m_events.errors, (std::vector<int>{7}));
    EXPECT_EQ(capture::lastFaultTrapError().code, capture::FaultTrapErrorCode::eeWebTrakerError);
    EXPECT_EQ(
        capture::lastFaultTrapError().message.rfind("Invalid login request.\r\n\r\nError Code: 200\r\n", 0),
        0u)
        << capture::lastFaultTrapError().message;
    // The password must not leak into the stored error message.
    EXPECT_EQ(capture::lastFaultTrapError().message.find("s3cret"), std::string::npos);
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests()[0].method, "POST") << "the login goes by POST";
}

// ---- the sender: its thread, the too-many-errors rule and the end of the program ----

class ReportSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // setTerminator returns the previous terminator, which is restored in TearDown; the
        // recorder locks because the sender may end the program from its own thread.
        m_previous = setTerminator([this](bool restart) {
            std::lock_guard lock(m_lock);
            m_ends.push_back(restart ? "restart" : "terminate");
        });
    }
    void TearDown() override { setTerminator(m_previous); }
    std::vector<std::string> ends() {
        std::lock_guard lock(m_lock);
        return m_ends;
    }
    Terminator m_previous;
    std::mutex m_lock;
    std::vector<std::string> m_ends;
};

TEST_F(ReportSenderTest, ThreeErrorsWithinAMinuteRestartAfterTheDeliveryThread) {
    auto now = std::chrono::system_clock::from_time_t(1700000000);
    // The clock lambda returns the test's now, so time moves only when the test adds to it; three
    // exceptions 20 s and then 30 s apart fall within a minute.
    TooManyErrorsRule rule(3, 1, [&] { return now; });
    ReportSender sender({}, nullptr, nullptr, &rule);
    capture::TrapModuleOptions options;
    options.setSendOptions(sendflag::SendInThread);
    options.setTerminateKind(2);

    rule.recordException();
    now += 20s;
    rule.recordException();
    // Two errors: the delivery runs, the program goes on.
    EXPECT_FALSE(sender.SendReport(std::make_shared<DeliveryRequest>(options), true));
    EXPECT_TRUE(ends().empty());

    now += 30s;
    rule.recordException();
    std::atomic<bool> otherThread{false};
    const auto caller = std::this_thread::get_id();
    // The completion callback compares its thread id with the caller's; with SendInThread set it
    // must run on another thread.
    EXPECT_TRUE(
        sender.SendReport(std::make_shared<DeliveryRequest>(options), false, {}, [&](const DeliveryOutcome&) {
            otherThread = std::this_thread::get_id() != caller;
        }));
    // waitIdle must return within 5 s before the flag and the recorded end are read, so the end
    // comes after the delivery thread finished.
    ASSERT_TRUE(sender.waitIdle(5s));
    EXPECT_TRUE(otherThread);
    EXPECT_EQ(ends(), (std::vector<std::string>{"restart"}));
}

TEST_F(ReportSenderTest, TheHandlingsOwnRequestEndsTheProgram) {
    ReportSender sender;
    capture::TrapModuleOptions options;
    // The first request carries DeliveryEnd{true, false} and the second {false, true}; exactly one
    // end is recorded, and it is a terminate.
    sender.SendReport(std::make_shared<DeliveryRequest>(options), true, DeliveryEnd{true, false});
    sender.SendReport(std::make_shared<DeliveryRequest>(options), true, DeliveryEnd{false, true});
    EXPECT_EQ(ends(), (std::vector<std::string>{"terminate"})) << "a restart is only done when asked";
}

} // namespace
} // namespace hj::reports
