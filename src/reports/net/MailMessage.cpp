/*
 * Builds the SMTP text of a report mail. buildMimeMessage writes the headers and a multipart/mixed
 * body, with one text part and one Base64 part per attachment, all separated by kMailBoundary.
 * dotStuff then readies that text for the DATA phase. Header text goes through encodeHeaderText,
 * which keeps printable ASCII and otherwise cuts UTF-8 into encoded words without splitting a
 * character. splitRecipients and isPlainMailAddress check recipient text apart from the message.
 */
#include "reports/net/MailMessage.h"

#include "reports/Scramble.h"
#include "reports/TextRoutines.h"

#include <algorithm>

namespace hj::reports {

namespace {

// The longest line a 7bit part may carry, not counting its CR LF; isAsciiText refuses a body with
// a longer line.
constexpr std::size_t kMaxLine = 998;
constexpr std::size_t kEncodedWordBytes = 45; // 60 Base64 characters, 72 with the frame

// Passes bytes 1 to 127 in lines of at most kMaxLine characters, counted between LFs with CRs not
// counted.
bool isAsciiText(std::string_view text) {
    std::size_t lineLength = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || byte == 0) {
            return false;
        }
        if (c == '\n') {
            lineLength = 0;
        } else if (c != '\r' && ++lineLength > kMaxLine) {
            return false;
        }
    }
    return true;
}

// Any control byte (tab and line ends too), DEL or non-ASCII byte needs encoding, and so does a
// literal "=?", which readers take for an encoded word.
bool needsEncoding(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            return true;
        }
    }
    return text.find("=?") != std::string_view::npos;
}

// Line ends made CR LF (lone CR and lone LF alike).
std::string crlfLines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// A quoted-string parameter or display name: quotes and backslashes escaped.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

// A file name parameter: quoted when plain, else an encoded word inside the quotes (as
// mail programs write and read it).
std::string fileNameParameter(std::string_view name) {
    const std::string folded = RemoveControlChars(name);
    if (!needsEncoding(folded)) {
        return quoted(folded);
    }
    std::string encoded = encodeHeaderText(folded);
    // Inside a quoted parameter the words stay on one line.
    std::string joined;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // encodeHeaderText folds words with CR LF and a blank, and each fold becomes one blank, so
        // a name of 100 encoded bytes gives three words on one line.
        if (encoded.compare(i, 3, "\r\n ") == 0) {
            joined += ' ';
            i += 2;
        } else {
            joined += encoded[i];
        }
    }
    return "\"" + joined + "\"";
}

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return out;
}

} // namespace

// A width of 76 turns 100 data bytes (136 Base64 characters) into lines of 76 and 60; empty data
// gives an empty string.
std::string base64Lines(std::string_view data, std::size_t width) {
    const std::string encoded = base64Encode(data);
    std::string out;
    out.reserve(encoded.size() + encoded.size() / width * 2 + 2);
    for (std::size_t i = 0; i < encoded.size(); i += width) {
        out.append(encoded, i, width);
        out += "\r\n";
    }
    return out;
}

std::string encodeHeaderText(std::string_view text) {
    if (!needsEncoding(text)) {
        return std::string(text);
    }
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        // Each word takes at most kEncodedWordBytes input bytes: 100 plain bytes give words of 45,
        // 45 and 10.
        std::size_t end = std::min(text.size(), start + kEncodedWordBytes);
        // Back up to the start of a UTF-8 sequence so no character is split.
        while (end < text.size() && end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        // A run of continuation bytes with no lead byte leaves nothing to back up to; the full
        // chunk is taken then, so the loop still advances.
        if (end == start) {
            end = std::min(text.size(), start + kEncodedWordBytes);
        }
        if (!out.empty()) {
            out += "\r\n ";
        }
        out += "=?UTF-8?B?" + base64Encode(text.substr(start, end - start)) + "?=";
        start = end;
    }
    return out;
}

// Works on the CR LF form, so every line start follows a LF; lineStart begins true, so a dot
// opening the message is doubled too, and an empty message becomes just ".\r\n".
std::string dotStuff(std::string_view message) {
    std::string lines = crlfLines(message);
    std::string out;
    out.reserve(lines.size() + 16);
    bool lineStart = true;
    for (const char c : lines) {
        if (lineStart && c == '.') {
            out += '.';
        }
        out += c;
        lineStart = c == '\n';
    }
    if (!out.empty() && !lineStart) {
        out += "\r\n";
    }
    out += ".\r\n";
    return out;
}

bool isPlainMailAddress(std::string_view address) {
    // At most 254 characters; bytes 0 to 32, 127 and the listed punctuation, semicolon included,
    // are refused, while bytes over 127 pass.
    if (address.empty() || address.size() > 254) {
        return false;
    }
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 32 || byte == 127 || c == '<' || c == '>' || c == '"' || c == ',' || c == ';') {
            return false;
        }
    }
    return true;
}

std::vector<std::string> splitRecipients(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The <= test reads the text after the last separator; "a@x; b@y,," gives two addresses, and
    // an empty text gives none.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(",;", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view item = text.substr(start, end - start);
        while (!item.empty() && static_cast<unsigned char>(item.front()) <= 32) {
            item.remove_prefix(1);
        }
        while (!item.empty() && static_cast<unsigned char>(item.back()) <= 32) {
            item.remove_suffix(1);
        }
        if (!item.empty()) {
            out.emplace_back(item);
        }
        start = end + 1;
    }
    return out;
}

std::string buildMimeMessage(const MailMessageParts& parts) {
    const std::string boundary(kMailBoundary);
    std::string m;
    m += "Date: " + parts.date + "\r\n";

    m += "From: ";
    const std::string& sender = parts.senderAddress;
    // A sender holding a quote or angle bracket is used as the complete From value; otherwise an
    // optional display name, quoted or encoded, goes before "<address>".
    if (sender.find('"') == std::string::npos && sender.find('<') == std::string::npos) {
        const std::string name = RemoveControlChars(parts.senderName);
        if (!name.empty()) {
            m += needsEncoding(name) ? encodeHeaderText(name) : quoted(name);
            m += " ";
        }
        m += "<" + sender + ">";
    } else {
        m += RemoveControlChars(sender);
    }
    m += "\r\n";
    m += "Subject: " + encodeHeaderText(RemoveControlChars(parts.subject)) + "\r\n";
    m += "To: <" + RemoveControlChars(parts.recipient) + ">\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\";\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Message-ID: <" + parts.messageId + ">\r\n";
    m += "\r\n";
    m += "This is a multi-part message in MIME format\r\n\r\n";

    m += "--" + boundary + "\r\n";
    // The 7bit form is chosen only for short ASCII lines and a body that does not hold the
    // boundary, which would otherwise end the part early.
    const bool plain = isAsciiText(parts.body) && parts.body.find(boundary) == std::string::npos;
    if (plain) {
        m += "Content-Type: text/plain\r\n";
        m += "Content-Transfer-Encoding: 7bit\r\n\r\n";
        m += crlfLines(parts.body);
        m += "\r\n";
    } else {
        m += "Content-Type: text/plain; charset=UTF-8\r\n";
        m += "Content-Transfer-Encoding: base64\r\n\r\n";
        m += base64Lines(parts.body);
    }

    for (const MailAttachment& attachment : parts.attachments) {
        // The extension runs from the last dot and is compared without case: "shot.Png" goes as
        // image/png, "log" or "a.png.txt" as application/octet-stream.
        const std::size_t dot = attachment.fileName.rfind('.');
        const bool png = dot != std::string::npos && upper(attachment.fileName.substr(dot)) == ".PNG";
        const std::string name = fileNameParameter(attachment.fileName);
        m += "--" + boundary + "\r\n";
        m += std::string("Content-Type: ") + (png ? "image/png" : "application/octet-stream") + ";\r\n";
        m += "        name=" + name + "\r\n";
        m += "Content-Transfer-Encoding: base64\r\n";
        m += "Content-Disposition: attachment;\r\n";
        m += "        filename=" + name + "\r\n\r\n";
        m += base64Lines(attachment.data);
    }
    m += "--" + boundary + "--\r\n";
    return m;
}

} // namespace hj::reports
