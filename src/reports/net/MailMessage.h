#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hj::reports {

// The MIME mail of a report, as sent by SMTP. All functions are pure.

inline constexpr std::string_view kMailBoundary = "=_xcjvnxkbhvfkxzhfdbvzldjhfv";

struct MailAttachment {
    std::string fileName; // bare name
    std::string data;
};

struct MailMessageParts {
    std::string date; // RFC 822 date text
    std::string senderAddress;
    std::string senderName; // shown before the address when the address has no '"' or '<'
    std::string recipient;
    std::string subject;
    std::string messageId; // without the angle brackets
    std::string body;      // UTF-8
    std::vector<MailAttachment> attachments;
};

// The message (headers and body, lines ending in CR LF, no end-of-data line):
// - subject, recipient and sender name have each run of control characters folded to one
//   blank; non-ASCII text in headers is written as RFC 2047 encoded words (UTF-8, Base64);
// - a body of ASCII lines of at most 998 characters goes as 7bit text, any other body as
//   UTF-8 in Base64;
// - attachments go in Base64 lines of 76 characters, PNG files as image/png.
std::string buildMimeMessage(const MailMessageParts& parts);

// The message prepared for the DATA phase: line ends made CR LF, every line that starts
// with "." gets a second one, and the end-of-data line ".\r\n" follows.
std::string dotStuff(std::string_view message);

// `text` as is when it is printable ASCII without "=?", else as RFC 2047 encoded words of
// at most 75 characters, split between UTF-8 sequences and joined by CR LF and a blank.
std::string encodeHeaderText(std::string_view text);

// Base64 of `data` in lines of `width` characters, each ended by CR LF.
std::string base64Lines(std::string_view data, std::size_t width = 76);

// A plain address fit for "<...>" in a header and an SMTP command: not empty, no blanks,
// control characters, angle brackets, quotes or commas.
bool isPlainMailAddress(std::string_view address);

// The addresses of a recipients text, split at "," and ";", trimmed, empty ones dropped.
std::vector<std::string> splitRecipients(std::string_view text);

} // namespace hj::reports
