#pragma once

#include <string>
#include <vector>

namespace hj::reports {

// A report mail handed to the desktop's mail client, which shows it to the user; nothing
// is sent without the user pressing Send there.
struct DesktopMail {
    std::string recipients; // separated by "," or ";"
    std::string subject;
    std::string body;
    std::vector<std::string> attachments; // files that do not exist are left out
};

// The arguments of xdg-email (after the program name): "--utf8", "--subject", "--body",
// one "--attach" per existing file, then the addresses. False with a message when an
// address is not a plain mail address (or could pass for an option).
bool xdgEmailArguments(const DesktopMail& mail, std::vector<std::string>& arguments, std::string& error);

// "mailto:" + recipients + "?Subject=" + subject + "&Body=" + body, each part
// percent-encoded (every byte but ASCII letters, digits and "-", UTF-8 bytes too).
std::string mailtoUrl(const DesktopMail& mail);

// Runs xdg-email (found on PATH; never through a shell) with the mail; when that fails,
// xdg-email once more with the mailto: address alone (without attachments). Waits up to
// `waitSeconds` for each run to end; one still running then counts as shown (it is
// reaped in the background). False with a message when neither run succeeded.
// Thread safety: any thread. Not for fault handlers.
bool SendShellMail(const DesktopMail& mail, std::string& error, int waitSeconds = 60);

} // namespace hj::reports
