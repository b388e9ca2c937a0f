/*
 * Sends report mails by SMTP, one dialogue per recipient. SendSMTP splits the recipients and reads
 * the attachments once. Then, for each recipient, it picks the configured server or looks up the
 * recipient's mail exchanger, builds a MIME message with a fresh date and message id, and hands it
 * to SendSMTPMessage. SendSMTPMessage drives a TrapClientSMTP through the greeting, optional
 * STARTTLS, optional sign-in, the envelope and the data, and turns any refused step into the
 * client's error text. Progress goes out through the caller's step and upload callbacks.
 */
#include "reports/net/SmtpSender.h"

#include "capture/TrapSupport.h"
#include "reports/Scramble.h"
#include "reports/net/MailMessage.h"
#include "reports/net/TrapClientSMTP.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/random.h>
#include <unistd.h>

namespace hj::reports {

namespace {

// Text numbers handed to progress.step as each stage begins; SendSMTP adds the message number and
// the count.
constexpr int kTextResolving = 112;
constexpr int kTextConnecting = 114;
constexpr int kTextGreeting = 115;
constexpr int kTextSending = 116;

// A name from the settings wins; otherwise the machine's host name is used, and "localhost" when
// that call fails or gives an empty name.
std::string localHostName(const SmtpSettings& settings) {
    if (!settings.localHostName.empty()) {
        return settings.localHostName;
    }
    char name[256] = {};
    // Passing one byte less than the buffer keeps its zeroed last byte, so the name stays
    // terminated even when it was cut.
    if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
        return name;
    }
    return "localhost";
}

bool hasCapability(const SmtpReply& reply, std::string_view keyword) {
    for (std::size_t i = 1; i < reply.lines.size(); ++i) {
        const std::string& line = reply.lines[i];
        if (line.size() < keyword.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t k = 0; k < keyword.size() && same; ++k) {
            same = std::toupper(static_cast<unsigned char>(line[k])) == keyword[k];
        }
        if (same && (line.size() == keyword.size() || line[keyword.size()] == ' ')) {
            return true;
        }
    }
    return false;
}

// Joins the steady clock in milliseconds with 32 random bits, shown as eight hex digits. When
// getrandom does not fill all four bytes, clock ticks stand in for the random part.
std::string messageId() {
    std::uint32_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        random = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    char text[64];
    std::snprintf(text, sizeof text, "%lld.%08x@faulttrap", static_cast<long long>(ticks), random);
    return text;
}

// Appends each regular file as an attachment named by its last path component, so "/var/log/x.txt"
// goes as "x.txt". Paths that are not regular files, missing ones included, are skipped. A file
// that exists but cannot be read stops the loop with false and its path in error; attachments read
// so far stay in out.
bool readAttachments(const std::vector<std::string>& paths, std::vector<MailAttachment>& out,
                     std::string& error) {
    for (const std::string& path : paths) {
        std::error_code code;
        if (!std::filesystem::is_regular_file(path, code)) {
            continue; // only the files that exist go with the mail
        }
        std::ifstream file(path, std::ios::binary);
        std::ostringstream data;
        data << file.rdbuf();
        // A file that failed to open or read leaves the stream failed, so it is reported instead
        // of going out as an empty attachment.
        if (!file) {
            error = "Cannot read the attachment \"" + path + "\".";
            return false;
        }
        out.push_back({std::filesystem::path(path).filename().string(), data.str()});
    }
    return true;
}

// EHLO, falling back to HELO for a server that does not know it.
bool greet(TrapClientSMTP& client, const std::string& hostName, bool& extended) {
    // extended tells the caller whether the last reply lists capabilities; only a 250 answer to
    // EHLO does.
    extended = true;
    if (client.SendCommand("EHLO " + hostName, {250, 500, 502})) {
        if (client.lastReply().code == 250) {
            return true;
        }
        // A 500 or 502 answer means EHLO is unknown. HELO's reply carries no capability list, so
        // STARTTLS is never tried after it.
        extended = false;
        return client.SendCommand("HELO " + hostName, {250});
    }
    return false;
}

} // namespace

bool SendSMTPMessage(const SmtpSettings& settings, const std::string& host, std::uint16_t port,
                     const std::string& recipient, const std::string& messageText,
                     const SmtpProgress& progress, std::string& error) {
    // Reports a stage with message numbers 0; SendSMTP swaps progress.step for a callback that
    // supplies the real ones.
    auto step = [&](int text) {
        if (progress.step) {
            progress.step(text, 0, 0);
        }
    };
    TrapClientSMTP client(host, port, settings.timeoutMs);
    // Copies the client's error text before closing, so the text is kept once Disconnect drops the
    // connection.
    auto failed = [&]() {
        error = client.errorString();
        client.Disconnect();
        return false;
    };
    // Both addresses are checked before any connection is opened. error is set directly here
    // because the client has no error text of its own yet.
    if (!isPlainMailAddress(settings.senderAddress)) {
        error = "The sender address \"" + settings.senderAddress + "\" is not a mail address.";
        return false;
    }
    if (!isPlainMailAddress(recipient)) {
        error = "The recipient address \"" + recipient + "\" is not a mail address.";
        return false;
    }

    step(kTextConnecting);
    if (!client.Connect()) {
        return failed();
    }
    step(kTextGreeting);
    const std::string hostName = localHostName(settings);
    bool extended = false;
    if (!greet(client, hostName, extended)) {
        return failed();
    }
    // Right after greet, lastReply() still holds the EHLO reply whose capabilities are checked.
    if (extended && hasCapability(client.lastReply(), "STARTTLS")) {
        if (!client.SendCommand("STARTTLS", {220})) {
            return failed();
        }
        // Bytes sent before the handshake would be taken as the server's later replies.
        if (client.hasUnreadBytes()) {
            client.fail("The server sent data before the TLS handshake.");
            return failed();
        }
        // SMTP requires a fresh EHLO once TLS is up, because capabilities announced before the
        // handshake no longer count.
        if (!client.startTls(settings.tls) || !greet(client, hostName, extended)) {
            return failed();
        }
    } else if (settings.requireTls) {
        client.fail("The server offers no encrypted connection (STARTTLS).");
        return failed();
    }
    // Clears any transaction state on the server before sign-in and MAIL FROM.
    if (!client.SendCommand("RSET", {250})) {
        return failed();
    }
    if (!settings.userName.empty() || !settings.password.empty()) {
        // tlsActive() is true only after a finished handshake, so credentials go over a plain
        // connection only when allowAuthWithoutTls permits it.
        if (!client.tlsActive() && !settings.allowAuthWithoutTls) {
            client.fail("The server offers no encrypted connection (STARTTLS), and signing in over a "
                        "plain connection is not allowed.");
            return failed();
        }
        if (!client.SendCommand("AUTH LOGIN", {334, 500, 502})) {
            return failed();
        }
        if (client.lastReply().code == 334) {
            // The user name and password go base64-encoded as secret commands, so the log and any
            // refusal show "***" in their place.
            if (!client.SendCommand(base64Encode(settings.userName), {334}, true) ||
                !client.SendCommand(base64Encode(settings.password), {235}, true)) {
                return failed();
            }
        }
        // 500 / 502: the server does not sign in; the mail goes without.
    }
    if (!client.SendCommand("MAIL FROM:<" + settings.senderAddress + ">", {250})) {
        return failed();
    }
    step(kTextSending);
    // 251 means the server will forward the mail, so it is accepted like 250.
    if (!client.SendCommand("RCPT TO:<" + recipient + ">", {250, 251}) ||
        !client.SendCommand("DATA", {354})) {
        return failed();
    }
    const std::string data = dotStuff(messageText);
    client.setProgressHandler(progress.upload);
    // The body is logged as this one line, e.g. "[message of 2048 bytes]", instead of the whole
    // message.
    const std::string logLine = "[message of " + std::to_string(data.size()) + " bytes]\r\n";
    // After the data the server sends one more reply; it is read here and checked for 250 below.
    if (!client.SendText(data, logLine) || !client.readReply()) {
        return failed();
    }
    if (client.lastReply().code != 250) {
        // The error names the code and the last line of the reply, e.g. "The server refused the
        // message: 552 ...".
        client.fail("The server refused the message: " + std::to_string(client.lastReply().code) + " " +
                    (client.lastReply().lines.empty() ? std::string() : client.lastReply().lines.back()));
        return failed();
    }
    // The mail is delivered; the answer to QUIT does not change that.
    client.SendCommand("QUIT", {221});
    client.Disconnect();
    return true;
}

bool SendSMTP(const SmtpSettings& settings, const SmtpMail& mail, const SmtpProgress& progress,
              std::string& error) {
    const std::vector<std::string> recipients = splitRecipients(mail.recipients);
    if (recipients.empty()) {
        error = "[SMTP] No recipient.";
        return false;
    }
    MailMessageParts parts;
    parts.senderAddress = settings.senderAddress;
    parts.senderName = settings.senderName;
    parts.subject = mail.subject;
    parts.body = mail.body;
    std::string readError;
    if (!readAttachments(mail.attachmentPaths, parts.attachments, readError)) {
        error = "[SMTP] " + readError;
        return false;
    }
    // perMessage keeps upload unchanged and wraps step so each stage carries this message's
    // number: with three recipients, the second dialogue reports (text, 2, 3). The lambda captures
    // i and count by reference, which holds because each dialogue ends before i changes.
    const int count = static_cast<int>(recipients.size());
    for (int i = 0; i < count; ++i) {
        const std::string& recipient = recipients[static_cast<std::size_t>(i)];
        SmtpProgress perMessage = progress;
        perMessage.step = [&](int text, int, int) {
            if (progress.step) {
                progress.step(text, i + 1, count);
            }
        };
        // With useMailExchanger the host becomes the recipient's exchanger, looked up anew for
        // each recipient; the configured port is kept either way.
        std::string host = settings.host;
        if (settings.useMailExchanger) {
            perMessage.step(kTextResolving, 0, 0);
            std::string lookupError;
            if (!GetMXServer(recipient, settings.timeoutMs, settings.mx, host, &lookupError)) {
                error = "[SMTP] " + lookupError;
                return false;
            }
        }
        // parts is reused across recipients, and only the recipient, date and message id change,
        // so each message gets its own id and the current time.
        parts.recipient = recipient;
        parts.date = capture::DateTimeToRFC822(std::time(nullptr));
        parts.messageId = messageId();
        std::string sendError;
        if (!SendSMTPMessage(settings, host, settings.port, recipient, buildMimeMessage(parts), perMessage,
                             sendError)) {
            error = "[SMTP] " + sendError;
            return false;
        }
    }
    return true;
}

} // namespace hj::reports
