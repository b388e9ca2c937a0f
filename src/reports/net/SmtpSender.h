#pragma once

#include "reports/net/MxLookup.h"
#include "reports/net/TrapClientSocket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hj::reports {

// How report mails are sent by SMTP. Filled from the capture options and the program's
// settings; nothing here is built in.
struct SmtpSettings {
    std::string host;              // the configured server (not used with the mail exchanger)
    std::uint16_t port = 25;       // also the port of a mail exchanger
    bool useMailExchanger = false; // send straight to the recipient's mail exchanger
    MxLookupSettings mx;
    std::string senderAddress;
    std::string senderName; // shown in From; empty: the address alone
    std::string userName;
    std::string password;
    std::string localHostName; // for EHLO; empty: the machine's host name
    int timeoutMs = 30000;     // every wait of the dialogue
    // STARTTLS is used whenever the server offers it; with requireTls a server that
    // does not offer it is refused.
    bool requireTls = false;
    // Sign-in (AUTH) over a connection without TLS; off: such a server is refused when a
    // user name or password is set.
    bool allowAuthWithoutTls = false;
    TlsSettings tls;
};

struct SmtpMail {
    std::string recipients; // separated by "," or ";"
    std::string subject;
    std::string body;
    std::vector<std::string> attachmentPaths; // files that do not exist are left out
};

// Progress of a send: step(text number, message number from 1, message count) with the
// numbers of the options' texts 112 "Resolving DNS...", 114 "Connecting with server...",
// 115 (greeting the server) and 116 "Sending message..."; upload(bytes sent, total).
struct SmtpProgress {
    std::function<void(int textNumber, int message, int count)> step;
    std::function<void(std::size_t sent, std::size_t total)> upload;
};

// One SMTP dialogue delivering `messageText` (the MIME message, without the end-of-data
// line) to one recipient through host:port: EHLO (HELO when refused), STARTTLS when
// offered, RSET, AUTH LOGIN when a user name or password is set (a server answering 500
// or 502 to it gets the mail without sign-in; the credentials are then never sent),
// MAIL FROM, RCPT TO, DATA with the message dot-stuffed, then QUIT. Each reply code is
// checked. False with the error text of the socket layer (the password never in it).
bool SendSMTPMessage(const SmtpSettings& settings, const std::string& host, std::uint16_t port,
                     const std::string& recipient, const std::string& messageText,
                     const SmtpProgress& progress, std::string& error);

// Sends the mail to each recipient in turn, one dialogue each, through the configured
// server or each recipient's mail exchanger. Stops at the first failure: false with
// "SMTP" and the failure's text. Thread safety: any thread. Not for fault handlers.
bool SendSMTP(const SmtpSettings& settings, const SmtpMail& mail, const SmtpProgress& progress,
              std::string& error);

} // namespace hj::reports
