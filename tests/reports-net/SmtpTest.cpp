/*
 * Tests the SMTP client at three levels. Pure functions are checked first: reply parsing, socket
 * error text, dot-stuffing, and header and MIME encoding. A scripted loopback server then plays
 * greetings, split replies and silence that a real server would not produce. Whole dialogues run
 * against the Node.js sink from npm, which writes each mail's envelope, headers, body and
 * attachments under mail/<n>, with a done marker once a mail is complete. These cover recipients,
 * TLS, sign-in, MX lookup through a local DNS server, and credentials kept out of logs and errors.
 */
#include "DnsTestServer.h"
#include "PeerProcess.h"
#include "support/ScratchDir.h"

#include "reports/Scramble.h"
#include "reports/ZipWriter.h"
#include "reports/net/MailMessage.h"
#include "reports/net/SmtpSender.h"
#include "reports/net/TrapClientSMTP.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace hj::reports {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& path) {
    // Binary mode keeps CRLF bytes exactly as they were written.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream data;
    data << file.rdbuf();
    return data.str();
}

void writeFile(const fs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// ---- pure parts ----

TEST(SmtpReply, RepliesAreReadWholeAcrossLines) {
    struct Case {
        const char* bytes;
        SmtpReplyParse result;
        int code;
        std::size_t lines;
    };
    // Lines joined by '-' continue a reply until one with a space or a bare code ends it, and a
    // bare LF ends a line as well. Partial input is Incomplete. A code that changes mid-reply,
    // text that is not a code, or another separator is Malformed.
    const Case cases[] = {
        {"250 OK\r\n", SmtpReplyParse::Complete, 250, 1},
        {"250-mail.test\r\n250-SIZE 100\r\n250 STARTTLS\r\n", SmtpReplyParse::Complete, 250, 3},
        {"250-mail.test\r\n250-SIZE", SmtpReplyParse::Incomplete, 0, 0},
        {"250-mail.test\n250 LF only\n", SmtpReplyParse::Complete, 250, 2},
        {"220\r\n", SmtpReplyParse::Complete, 220, 1},
        {"25", SmtpReplyParse::Incomplete, 0, 0},
        {"250-a\r\n354 b\r\n", SmtpReplyParse::Malformed, 0, 0},
        {"hello\r\n", SmtpReplyParse::Malformed, 0, 0},
        {"2x", SmtpReplyParse::Malformed, 0, 0},
        {"250*x\r\n", SmtpReplyParse::Malformed, 0, 0},
    };
    for (const Case& c : cases) {
        SmtpReply reply;
        std::size_t consumed = 0;
        EXPECT_EQ(parseSmtpReply(c.bytes, reply, consumed), c.result) << c.bytes;
        if (c.result == SmtpReplyParse::Complete) {
            EXPECT_EQ(reply.code, c.code) << c.bytes;
            EXPECT_EQ(reply.lines.size(), c.lines) << c.bytes;
            // A complete reply consumes every byte given here.
            EXPECT_EQ(consumed, std::string_view(c.bytes).size()) << c.bytes;
        }
    }
}

TEST(SocketError, LongTextIsCutTo1024AndDots) {
    const std::string text = TrapClientSocket::errorText(std::string(3000, 'x'), "");
    // 3000 characters are cut to 1024 plus three dots, 1027 in all.
    EXPECT_EQ(text.size(), 1024u + 3);
    EXPECT_EQ(text.substr(1024), "...");
    EXPECT_EQ(TrapClientSocket::errorText("refused", "Connected to 1.2.3.4 port 25\r\n"),
              "Error log:\r\nrefused\r\n\r\nSocket log:\r\nConnected to 1.2.3.4 port 25\r\n");
}

TEST(MailMessage, DotLinesAreStuffedAndTheEndLineFollows) {
    // A line starting with a dot gets one more dot, LF becomes CRLF, a missing final CRLF is
    // added, and then the end line ".\r\n" follows; empty text gives only the end line.
    EXPECT_EQ(dotStuff("a\r\n.\r\nb"), "a\r\n..\r\nb\r\n.\r\n");
    EXPECT_EQ(dotStuff(".x\n..\nend\n"), "..x\r\n...\r\nend\r\n.\r\n");
    EXPECT_EQ(dotStuff(""), ".\r\n");
}

TEST(MailMessage, HeadersAreEncodedAndBase64LinesStayWithin76) {
    const std::string subject = "报告：程序在打印支票时出错（第二次）";
    const std::string encoded = encodeHeaderText(subject);
    std::string decoded;
    std::size_t start = 0;
    while ((start = encoded.find("=?UTF-8?B?", start)) != std::string::npos) {
        const std::size_t end = encoded.find("?=", start + 10);
        ASSERT_NE(end, std::string::npos);
        // Each encoded word, including its =?UTF-8?B? and ?= marks, may be at most 75 characters
        // long.
        EXPECT_LE(end + 2 - start, 75u);
        // Each word holds whole characters: it decodes to valid UTF-8 on its own.
        const std::optional<std::string> word = base64Decode(encoded.substr(start + 10, end - start - 10));
        ASSERT_TRUE(word.has_value());
        const std::string& bytes = *word;
        // A first byte of the form 10xxxxxx is a UTF-8 continuation byte, which would mean a
        // character was split across two words.
        EXPECT_NE(static_cast<unsigned char>(bytes[0]) & 0xC0, 0x80u);
        decoded += bytes;
        // The search resumes after this word's closing mark.
        start = end;
    }
    EXPECT_EQ(decoded, subject);
    EXPECT_EQ(encodeHeaderText("Plain subject"), "Plain subject");

    MailMessageParts parts;
    parts.senderAddress = "robot@example.test";
    parts.recipient = "dev@example.test";
    parts.body = "x";
    // 1000 binary bytes force base64 body lines, and the upper-case extension must still map to
    // image/png.
    parts.attachments.push_back({"Screenshot.PNG", std::string(1000, '\xAB')});
    const std::string message = buildMimeMessage(parts);
    std::istringstream lines(message);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 77u) << line; // 76 and the CR
    }
    EXPECT_NE(message.find("Content-Type: image/png;"), std::string::npos);
}

// ---- a scripted server for replies a real server does not give ----

// Listens on 127.0.0.1, accepts one connection and plays `script`: "<text" sends text,
// ">" reads one line, "~N" sleeps N ms. Ends after the script or when the client leaves.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<std::string> script) {
        // Port 0 lets the system choose a free port; the backlog of 1 is enough because one client
        // connects.
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, script = std::move(script)] {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0) {
                return;
            }
            for (const std::string& step : script) {
                if (step[0] == '<') {
                    ::send(fd, step.data() + 1, step.size() - 1, MSG_NOSIGNAL);
                } else if (step[0] == '~') {
                    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(step.substr(1))));
                } else {
                    std::string line;
                    char c = 0;
                    // Reads byte by byte until LF or until the peer closes; the stored line keeps
                    // its CR.
                    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') {
                        line += c;
                    }
                    m_received.push_back(line);
                }
            }
            ::close(fd);
        });
    }
    ~ScriptedServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    std::uint16_t port() const { return m_port; }
    const std::vector<std::string>& received() const { return m_received; }

private:
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::vector<std::string> m_received;
};

TEST(SmtpClient, GreetingOtherThan220FailsWithTheLog) {
    // The pause keeps the connection open while the client reads the 554 greeting.
    ScriptedServer server({"<554 no service here\r\n", "~200"});
    TrapClientSMTP client("127.0.0.1", server.port(), 2000);
    EXPECT_FALSE(client.Connect());
    EXPECT_NE(client.errorString().find("554 no service here"), std::string::npos) << client.errorString();
}

TEST(SmtpClient, ReplyInPiecesIsReadWholeAndSilenceEndsInTime) {
    // The EHLO reply arrives in two pieces 150 ms apart, and the client must wait for the final
    // line. The NOOP is then read but never answered: the server sleeps 3 s while the client's 400
    // ms timeout has to give up in under 2 s.
    ScriptedServer server({"<220 hi\r\n", ">", "<250-first\r\n", "~150", "<250 second\r\n", ">", "~3000"});
    TrapClientSMTP client("127.0.0.1", server.port(), 400);
    ASSERT_TRUE(client.Connect()) << client.errorString();
    ASSERT_TRUE(client.SendCommand("EHLO me", {250})) << client.errorString();
    ASSERT_EQ(client.lastReply().lines.size(), 2u);
    EXPECT_EQ(client.lastReply().lines[1], "second");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.SendCommand("NOOP", {250}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_NE(client.errorString().find("Socket timeout."), std::string::npos);
}

TEST(SmtpClient, ConnectionRefusedIsAnErrorNotAWait) {
    // Port 1 on loopback normally has no listener, so the connect is refused at once instead of
    // running into the timeout.
    TrapClientSMTP client("127.0.0.1", 1, 1000);
    EXPECT_FALSE(client.Connect());
    EXPECT_NE(client.errorString().find("Connection error"), std::string::npos) << client.errorString();
}

// ---- against the real SMTP server from npm ----

class SmtpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!test::nodePeersInstalled(&why)) {
            // With Node.js or the packages missing, each test fails with the reason instead of
            // being skipped.
            GTEST_FAIL() << why;
        }
    }

    // Starts the server with extra arguments; false when it did not come up.
    bool start(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {"node",
                                         std::string(HJ_SOURCE_DIR) + "/tests/reports-net/node/smtp-sink.js",
                                         "--out", m_dir.file("mail")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_server = std::make_unique<test::PeerProcess>(argv);
        std::string line;
        // The sink prints "PORT <n>" first, so the number starts at offset 5.
        if (!m_server->readLine(line, 15s) || line.rfind("PORT ", 0) != 0) {
            return false;
        }
        m_port = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
        return true;
    }

    SmtpSettings settings() const {
        SmtpSettings s;
        s.host = "127.0.0.1";
        s.port = m_port;
        s.senderAddress = "robot@example.test";
        s.senderName = "票据 Robot";
        s.localHostName = "client.example.test";
        s.timeoutMs = 5000;
        return s;
    }

    fs::path mailDir(int n) const { return fs::path(m_dir.file("mail")) / std::to_string(n); }
    bool arrived(int n) const {
        // Up to 200 polls of 20 ms, 4 s in all, for the sink to finish writing a mail.
        for (int i = 0; i < 200 && !fs::exists(mailDir(n) / "done"); ++i) {
            std::this_thread::sleep_for(20ms);
        }
        return fs::exists(mailDir(n) / "done");
    }
    std::string protocolLog() const { return readFile(fs::path(m_dir.file("mail")) / "protocol.log"); }

    test::ScratchDir m_dir;
    std::unique_ptr<test::PeerProcess> m_server;
    std::uint16_t m_port = 0;
};

TEST_F(SmtpServerTest, TwoRecipientsGetTwoDialoguesWithBodyAndAttachmentIntact) {
    ASSERT_TRUE(start());
    std::string attachment;
    for (int i = 0; i < 5000; ++i) {
        // The bytes cycle through many values, and the trailing CRLF dot CRLF would end the DATA
        // early unless the attachment is encoded.
        attachment += static_cast<char>((i * 131 + 7) & 0xFF);
    }
    attachment += "\r\n.\r\n";
    writeFile(m_dir.file("BugReport.zip"), attachment);

    SmtpMail mail;
    // Addresses are split at ';' and ',' with spaces and a trailing comma ignored; exactly two
    // must result.
    mail.recipients = "first@example.test; second@example.test,";
    mail.subject = "程序错误报告 Error report";
    mail.body = "The program stopped.\r\n.\r\nThis line follows a lone dot.\r\n..two dots\r\nEnd.";
    // The missing file is skipped without failing the mail, so no att-1 file appears.
    mail.attachmentPaths = {m_dir.file("BugReport.zip"), m_dir.file("missing.png")};
    std::vector<int> messagesSeen;
    SmtpProgress progress;
    progress.step = [&](int text, int message, int count) {
        // Message and count are packed as message*10+count, so {12, 22} means message 1 of 2 and
        // then 2 of 2.
        if (text == 114) {
            messagesSeen.push_back(message * 10 + count);
        }
    };
    std::string error;
    ASSERT_TRUE(SendSMTP(settings(), mail, progress, error)) << error;
    EXPECT_EQ(messagesSeen, (std::vector<int>{12, 22}));

    ASSERT_TRUE(arrived(1));
    ASSERT_TRUE(arrived(2));
    const std::string sessions = readFile(fs::path(m_dir.file("mail")) / "sessions.txt");
    EXPECT_EQ(std::count(sessions.begin(), sessions.end(), '\n'), 2);
    EXPECT_EQ(readFile(mailDir(1) / "envelope.txt"),
              "MAIL FROM:<robot@example.test>\nRCPT TO:<first@example.test>\n");
    EXPECT_EQ(readFile(mailDir(2) / "envelope.txt"),
              "MAIL FROM:<robot@example.test>\nRCPT TO:<second@example.test>\n");
    for (int n : {1, 2}) {
        EXPECT_EQ(readFile(mailDir(n) / "subject.txt"), mail.subject);
        EXPECT_EQ(readFile(mailDir(n) / "from.txt"), "\"票据 Robot\" <robot@example.test>");
        // mailparser gives the text with LF line ends.
        EXPECT_EQ(readFile(mailDir(n) / "text.txt"),
                  "The program stopped.\n.\nThis line follows a lone dot.\n..two dots\nEnd.");
        EXPECT_EQ(readFile(mailDir(n) / "att-0-BugReport.zip"), attachment);
        EXPECT_FALSE(fs::exists(mailDir(n) / "att-1-missing.png"));
    }
}

TEST_F(SmtpServerTest, Utf8BodyArrivesByteIdentical) {
    ASSERT_TRUE(start());
    SmtpMail mail;
    mail.recipients = "dev@example.test";
    mail.subject = "报告";
    mail.body = "支票打印时出错。\n.\n金额：壹万元整\n";
    std::string error;
    ASSERT_TRUE(SendSMTP(settings(), mail, {}, error)) << error;
    ASSERT_TRUE(arrived(1));
    EXPECT_EQ(readFile(mailDir(1) / "text.txt"), mail.body);
    EXPECT_NE(readFile(mailDir(1) / "raw.eml").find("charset=UTF-8"), std::string::npos);
}

TEST_F(SmtpServerTest, ServerWithoutSignInGetsTheMailAndNeverTheCredentials) {
    ASSERT_TRUE(start({"--no-auth"}));
    SmtpSettings s = settings();
    s.userName = "reporter";
    s.password = "s3cret-Pass";
    s.allowAuthWithoutTls = true;
    SmtpMail mail{"dev@example.test", "No sign-in", "body", {}};
    std::string error;
    ASSERT_TRUE(SendSMTP(s, mail, {}, error)) << error;
    ASSERT_TRUE(arrived(1));
    const std::string log = protocolLog();
    // The sink answers 502 when sign-in is tried; neither the user name nor the password may
    // appear base64-encoded, as AUTH would send them.
    EXPECT_NE(log.find("S: 502"), std::string::npos) << log;
    EXPECT_EQ(log.find(base64Encode("reporter")), std::string::npos);
    EXPECT_EQ(log.find(base64Encode("s3cret-Pass")), std::string::npos);
}

TEST_F(SmtpServerTest, NoSignInOverAPlainConnectionUnlessAllowed) {
    ASSERT_TRUE(start({"--auth", "reporter:s3cret-Pass", "--plain-auth"}));
    SmtpSettings s = settings();
    s.userName = "reporter";
    s.password = "s3cret-Pass";
    SmtpMail mail{"dev@example.test", "Plain", "body", {}};
    std::string error;
    // Without allowAuthWithoutTls the client refuses to sign in over a plain connection, and no
    // mail is written.
    EXPECT_FALSE(SendSMTP(s, mail, {}, error));
    EXPECT_NE(error.find("plain connection is not allowed"), std::string::npos) << error;
    EXPECT_EQ(protocolLog().find(base64Encode("s3cret-Pass")), std::string::npos);
    EXPECT_FALSE(fs::exists(mailDir(1)));

    s.allowAuthWithoutTls = true;
    ASSERT_TRUE(SendSMTP(s, mail, {}, error)) << error;
    ASSERT_TRUE(arrived(1));
    EXPECT_EQ(readFile(mailDir(1) / "user.txt"), "reporter\n");
}

TEST_F(SmtpServerTest, StartTlsWithAVerifiedCertificateThenSignIn) {
    ASSERT_TRUE(test::makeTestCertificate(m_dir.path().string()));
    ASSERT_TRUE(start({"--key", m_dir.file("key.pem"), "--cert", m_dir.file("cert.pem"), "--auth",
                       "reporter:s3cret-Pass"}));
    SmtpSettings s = settings();
    s.userName = "reporter";
    s.password = "s3cret-Pass";
    s.requireTls = true;
    SmtpMail mail{"dev@example.test", "Over TLS", "body", {}};
    std::string error;

    // The server's certificate is not trusted by the system: nothing is sent.
    EXPECT_FALSE(SendSMTP(s, mail, {}, error));
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(mailDir(1)));

    s.tls.caFile = m_dir.file("cert.pem");
    ASSERT_TRUE(SendSMTP(s, mail, {}, error)) << error;
    ASSERT_TRUE(arrived(1));
    EXPECT_EQ(readFile(mailDir(1) / "secure.txt"), "tls\n");
    EXPECT_EQ(readFile(mailDir(1) / "user.txt"), "reporter\n");

    // The wrong password fails, and the error text does not carry it.
    s.password = "wrong-Pass";
    EXPECT_FALSE(SendSMTP(s, mail, {}, error));
    // The server's 535 answer is reported, while neither the plain nor the base64 password appears
    // in the error text.
    EXPECT_NE(error.find("535"), std::string::npos) << error;
    EXPECT_EQ(error.find("wrong-Pass"), std::string::npos);
    EXPECT_EQ(error.find(base64Encode("wrong-Pass")), std::string::npos);
}

TEST_F(SmtpServerTest, StraightToTheMailExchangerOfEachRecipient) {
    ASSERT_TRUE(start());
    test::DnsTestServer dns("127.0.0.1", 0, [](const std::string& query) {
        // Every query gets an MX answer with preference 10 pointing at localhost, where the sink
        // listens.
        return std::vector{test::mxReply(query, {{10, "localhost"}})};
    });
    std::ofstream(m_dir.file("resolv.conf")) << "nameserver 127.0.0.1\n";
    SmtpSettings s = settings();
    // This host must never be contacted: each recipient's mail exchanger is looked up instead,
    // through the resolv.conf and DNS port set below, with no public fallback.
    s.host = "unused.invalid";
    s.useMailExchanger = true;
    s.mx.resolvConfPath = m_dir.file("resolv.conf");
    s.mx.dnsPort = dns.port();
    s.mx.publicFallback = false;
    std::vector<int> steps;
    SmtpProgress progress;
    progress.step = [&](int text, int, int) { steps.push_back(text); };
    std::string error;
    ASSERT_TRUE(SendSMTP(s, {"dev@example.test", "Direct", "body", {}}, progress, error)) << error;
    ASSERT_TRUE(arrived(1));
    EXPECT_EQ(steps, (std::vector<int>{112, 114, 115, 116}));
    // One recipient's domain is looked up exactly once.
    EXPECT_EQ(dns.queries().size(), 1u);
}

TEST_F(SmtpServerTest, PackedReportArrivesAndUnzipsCleanly) {
    ASSERT_TRUE(start());
    writeFile(m_dir.file("Brevanta_report.txt"), "Exception: Access violation\r\n支票打印\r\n.\r\n");
    ZipWriter zip(m_dir.file("BugReport.zip"), "");
    ASSERT_TRUE(zip.addFile(m_dir.file("Brevanta_report.txt"), "Brevanta_report.txt")) << zip.errorString();
    ASSERT_TRUE(zip.finish()) << zip.errorString();
    SmtpMail mail{"dev@example.test", "Bug report", "See the attachment.", {m_dir.file("BugReport.zip")}};
    std::string error;
    ASSERT_TRUE(SendSMTP(settings(), mail, {}, error)) << error;
    ASSERT_TRUE(arrived(1));
    const fs::path arrivedZip = mailDir(1) / "att-0-BugReport.zip";
    // The attachment must arrive byte for byte as written and pass unzip's test.
    EXPECT_EQ(readFile(arrivedZip), readFile(m_dir.file("BugReport.zip")));
    EXPECT_EQ(test::runProgram({"unzip", "-tq", arrivedZip.string()}), 0);
}

TEST_F(SmtpServerTest, RefusedRecipientNamesTheServersAnswer) {
    ASSERT_TRUE(start({"--reject-rcpt", "nobody@example.test"}));
    SmtpMail mail{"nobody@example.test", "x", "y", {}};
    std::string error;
    EXPECT_FALSE(SendSMTP(settings(), mail, {}, error));
    // The error starts with the error log header and quotes the refused RCPT command together with
    // the server's 550 answer.
    EXPECT_EQ(error.rfind("[SMTP] Error log:\r\n", 0), 0u) << error;
    EXPECT_NE(error.find("RCPT TO:<nobody@example.test>"), std::string::npos) << error;
    EXPECT_NE(error.find("550"), std::string::npos) << error;
}

TEST_F(SmtpServerTest, AddressesThatCouldInjectCommandsAreRefused) {
    ASSERT_TRUE(start());
    // The CR LF and '>' inside this address would add a second RCPT command if it were sent as
    // given; it must be refused before anything goes out.
    SmtpMail mail{"dev@example.test>\r\nRCPT TO:<other@example.test", "x", "y", {}};
    std::string error;
    EXPECT_FALSE(SendSMTP(settings(), mail, {}, error));
    EXPECT_NE(error.find("not a mail address"), std::string::npos) << error;
}

} // namespace
} // namespace hj::reports
