#pragma once

#include "reports/net/TrapClientSocket.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace hj::reports {

// One SMTP reply: its code and the text of each line (after the code and separator).
struct SmtpReply {
    int code = 0;
    std::vector<std::string> lines;
};

enum class SmtpReplyParse { Incomplete, Complete, Malformed };

// Reads one reply from the front of `buffer` (lines end in CR LF or LF). A reply is
// complete at the first line whose code is followed by a blank or the line end; the
// lines before it carry "-" after the code. Every line must start with the same three
// digits. `consumed` receives the reply's length. Pure; safe on any bytes.
SmtpReplyParse parseSmtpReply(std::string_view buffer, SmtpReply& reply, std::size_t& consumed);

// The SMTP side of a client socket: the greeting and commands whose reply codes are
// checked. Replies spanning several lines and several reads are read whole; a reply
// larger than 64 KiB fails. Thread safety: one thread at a time.
class TrapClientSMTP : public TrapClientSocket {
public:
    TrapClientSMTP(std::string host, std::uint16_t port, int timeoutMs)
        : TrapClientSocket(std::move(host), port, timeoutMs, Type::Stream) {}

    // Connects and reads the greeting, which must carry code 220.
    bool Connect() override;

    // Sends the command (CR LF added when missing) and reads the reply; true when its
    // code is one of `accepted`. A secret command is logged as "***". On a refused code
    // errorString() names the command (or "***") and the reply, then the log.
    bool SendCommand(std::string_view command, std::initializer_list<int> accepted, bool secret = false);
    // Reads the next reply into lastReply().
    bool readReply();

    const SmtpReply& lastReply() const { return m_reply; }
    // Bytes received after the last reply (there must be none when TLS starts).
    bool hasUnreadBytes() const { return !m_pending.empty(); }
    void dropUnreadBytes() { m_pending.clear(); }

private:
    SmtpReply m_reply;
    std::string m_pending;
};

} // namespace hj::reports
