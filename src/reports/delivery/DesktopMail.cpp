/*
 * Hands a report mail to the desktop mail client by running xdg-email. SendShellMail builds
 * checked arguments with xdgEmailArguments and runs them through runXdgEmail. If that run does not
 * return 0, it runs xdg-email once more with the mailtoUrl alone; the error text then reports only
 * the first run.
 */
#include "reports/delivery/DesktopMail.h"

#include "reports/TextRoutines.h"
#include "reports/net/MailMessage.h"
#include "reports/web/WebForms.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hj::reports {

namespace {

std::string mailtoEncode(const std::string& text) {
    return percentEncode(text, "-");
}

// Runs xdg-email with the arguments: 0 and the exit code, or -1 with errno's text when it
// could not start.
int runXdgEmail(const std::vector<std::string>& arguments, int waitSeconds, std::string& why) {
    // The arguments go straight to posix_spawnp as an argv array and no shell sees them, so quotes
    // and spaces in the subject or body need no escaping.
    std::vector<std::string> argv = {"xdg-email"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) {
        pointers.push_back(a.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so the child never reads the program's input; output
    // and errors are inherited.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "xdg-email", &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        why = std::string("xdg-email cannot be started: ") + std::strerror(spawned);
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A child ended by a signal counts as code 128.
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            if (code != 0) {
                why = "xdg-email ended with code " + std::to_string(code) + ".";
            }
            return code;
        }
        // EINTR just leads to another poll.
        if (done < 0 && errno != EINTR) {
            why = std::string("xdg-email: ") + std::strerror(errno);
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // The mail client still shows the mail: that is success; reap it later.
            std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
            return 0;
        }
        // Polls every 20 ms; waitpid with WNOHANG returns 0 while the child still runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

bool xdgEmailArguments(const DesktopMail& mail, std::vector<std::string>& arguments, std::string& error) {
    arguments = {"--utf8", "--subject", RemoveControlChars(mail.subject), "--body", mail.body};
    for (const std::string& file : mail.attachments) {
        std::error_code code;
        if (std::filesystem::is_regular_file(file, code)) {
            arguments.push_back("--attach");
            // Absolute paths let the mail client find the files whatever its working folder is;
            // missing or non-regular attachments are skipped without a message.
            arguments.push_back(std::filesystem::absolute(file, code).string());
        }
    }
    for (const std::string& address : splitRecipients(mail.recipients)) {
        // A leading "-" is refused because xdg-email would read the address as an option.
        if (!isPlainMailAddress(address) || address[0] == '-') {
            error = "The recipient address \"" + address + "\" is not a mail address.";
            return false;
        }
        arguments.push_back(address);
    }
    return true;
}

std::string mailtoUrl(const DesktopMail& mail) {
    std::string recipients;
    for (const std::string& address : splitRecipients(mail.recipients)) {
        // Each address is encoded on its own and then joined with ",", so the "@" in an address is
        // percent-encoded as well.
        recipients += (recipients.empty() ? "" : ",") + mailtoEncode(address);
    }
    return "mailto:" + recipients + "?Subject=" + mailtoEncode(RemoveControlChars(mail.subject)) +
           "&Body=" + mailtoEncode(mail.body);
}

bool SendShellMail(const DesktopMail& mail, std::string& error, int waitSeconds) {
    std::vector<std::string> arguments;
    if (!xdgEmailArguments(mail, arguments, error)) {
        return false;
    }
    std::string why;
    if (runXdgEmail(arguments, waitSeconds, why) == 0) {
        return true;
    }
    std::string fallbackWhy;
    if (runXdgEmail({mailtoUrl(mail)}, waitSeconds, fallbackWhy) == 0) {
        return true;
    }
    error = "The mail program could not be opened: " + why;
    return false;
}

} // namespace hj::reports
