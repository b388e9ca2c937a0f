/*
 * Reads SMTP replies from a byte stream and checks the replies to commands. parseSmtpReply splits
 * one whole reply off the front of a buffer. readReply keeps received bytes in m_pending, parses
 * them and reads more until a reply is whole, keeping any bytes past it for the next call. Connect
 * and SendCommand build on readReply, store the reply in m_reply and turn unwanted codes into
 * errors through fail.
 */
#include "reports/net/TrapClientSMTP.h"

#include <algorithm>

namespace hj::reports {

namespace {

constexpr std::size_t kReplyLimit = 64 * 1024;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// Example: "250-mx\r\n250 SIZE\r\n" gives code 250, lines "mx" and "SIZE", and consumed 18.
// "250-mx\r\n25" is Incomplete, and a trailing "2x" is already Malformed.
SmtpReplyParse parseSmtpReply(std::string_view buffer, SmtpReply& reply, std::size_t& consumed) {
    reply = SmtpReply{};
    consumed = 0;
    std::size_t position = 0;
    for (;;) {
        const std::size_t end = buffer.find('\n', position);
        if (end == std::string_view::npos) {
            // A partial line can already be seen to be wrong.
            const std::string_view partial = buffer.substr(position);
            for (std::size_t i = 0; i < partial.size() && i < 3; ++i) {
                if (!isDigit(partial[i])) {
                    return SmtpReplyParse::Malformed;
                }
            }
            return SmtpReplyParse::Incomplete;
        }
        std::string_view line = buffer.substr(position, end - position);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        position = end + 1;
        if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2])) {
            return SmtpReplyParse::Malformed;
        }
        const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        if (reply.lines.empty()) {
            reply.code = code;
        } else if (code != reply.code) {
            return SmtpReplyParse::Malformed;
        }
        // A bare "250" counts as a final line with empty text.
        const char separator = line.size() > 3 ? line[3] : ' ';
        if (separator != ' ' && separator != '-') {
            return SmtpReplyParse::Malformed;
        }
        reply.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view{});
        if (separator == ' ') {
            consumed = position;
            return SmtpReplyParse::Complete;
        }
    }
}

bool TrapClientSMTP::Connect() {
    // Bytes left over from an earlier connection must not be parsed as this server's greeting.
    m_pending.clear();
    if (!TrapClientSocket::Connect()) {
        return false;
    }
    if (!readReply()) {
        Disconnect();
        return false;
    }
    if (m_reply.code != 220) {
        fail("The server did not greet with 220.");
        Disconnect();
        return false;
    }
    return true;
}

bool TrapClientSMTP::readReply() {
    for (;;) {
        std::size_t consumed = 0;
        switch (parseSmtpReply(m_pending, m_reply, consumed)) {
        case SmtpReplyParse::Complete:
            // Only this reply's bytes are removed; anything after them waits for the next call.
            m_pending.erase(0, consumed);
            return true;
        case SmtpReplyParse::Malformed:
            m_pending.clear();
            return fail("The server's reply is not an SMTP reply.");
        case SmtpReplyParse::Incomplete:
            break;
        }
        // Checked only while a reply is incomplete, before reading at most 4096 more bytes, so the
        // buffer never grows far past 64 KiB.
        if (m_pending.size() > kReplyLimit) {
            m_pending.clear();
            return fail("The server's reply is too long.");
        }
        if (!receiveSome(m_pending, 4096)) {
            return false;
        }
    }
}

bool TrapClientSMTP::SendCommand(std::string_view command, std::initializer_list<int> accepted, bool secret) {
    std::string line(command);
    // CR LF is added unless the command already ends with it.
    if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
        line += "\r\n";
    }
    const bool sent = secret ? SendSecret(line) : Send(line);
    if (!sent || !readReply()) {
        return false;
    }
    if (std::find(accepted.begin(), accepted.end(), m_reply.code) != accepted.end()) {
        return true;
    }
    // A refused secret command is named "***". Others are cut at the first CR, e.g. "The server
    // refused \"RCPT TO:<a@b>\": 550 text".
    std::string shown = secret ? std::string("***") : std::string(command.substr(0, command.find('\r')));
    std::string answer = std::to_string(m_reply.code);
    if (!m_reply.lines.empty()) {
        answer += " " + m_reply.lines.back();
    }
    return fail("The server refused \"" + shown + "\": " + answer);
}

} // namespace hj::reports
