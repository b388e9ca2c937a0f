/*
 * Checks the clipboard copy against a real X server: a probe program, spawned with the test's own
 * Xvfb display, copies a report and exits at once, and the text must still be readable afterwards
 * with xclip. spawn starts a program by path with posix_spawn, putting extra environment entries
 * ahead of the inherited ones; Display starts Xvfb, learns its display number through a pipe, and
 * stops it on destruction; clipboardOf reads the selection back. A second test clears the display
 * variables and expects NotCopied.
 */
#include "capture/WindowSystem.h"
#include "support/Processes.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    // Extra entries come first, so a name given here stands before the inherited entry of the same
    // name, which a getenv scanning from the start finds first.
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e) {
        env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    // Returns -1 when posix_spawn fails; pid is used only on success.
    return ::posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

int waitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An X server of the test's own on a free display.
class Display {
public:
    Display() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        m_server = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                          "-noreset", "-screen", "0", "320x200x24"},
                         {});
        ::close(fds[1]);
        char buffer[16] = {};
        std::size_t used = 0;
        // Reads one byte at a time up to a newline or 15 bytes, leaving room for the terminator;
        // for example "99\n" yields the name ":99".
        while (used + 1 < sizeof buffer) {
            const ssize_t n = ::read(fds[0], buffer + used, 1);
            if (n <= 0 || buffer[used] == '\n') {
                break;
            }
            ++used;
        }
        buffer[used] = '\0';
        ::close(fds[0]);
        // The name stays empty when Xvfb wrote nothing, which the test reports as a failed start.
        if (used > 0) {
            m_name = std::string(":") + buffer;
        }
    }
    ~Display() {
        if (m_server > 0) {
            ::kill(m_server, SIGTERM);
            waitFor(m_server);
        }
    }
    const std::string& name() const { return m_name; }

private:
    pid_t m_server = -1;
    std::string m_name;
};

std::string clipboardOf(const std::string& display) {
    return hj::test::runCommand("DISPLAY=" + display + " /usr/bin/xclip -o -selection clipboard").output;
}

} // namespace

TEST(Clipboard, CopiedReportOutlivesTheProgram) {
    const Display display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const std::string report = "FaultTrap 6.0.24\r\n\r\n报告：空指针\r\n";
    const pid_t probe =
        spawn({HJ_CLIPBOARD_PROBE, report}, {"DISPLAY=" + display.name(), "WAYLAND_DISPLAY="});
    ASSERT_GT(probe, 0);
    EXPECT_EQ(waitFor(probe), 0) << "the layer did not hand the text to the desktop";
    // Read only after the probe has exited, so the text must come from the X server, not from the
    // probe.
    EXPECT_EQ(clipboardOf(display.name()), report) << "the text went with the program";
}

TEST(Clipboard, WithoutADesktopOnlyTheWindowSystemHasIt) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // With no window system installed and both display variables unset, the copy must fail for
    // empty text as well.
    hj::capture::installWindowSystem(nullptr);
    EXPECT_EQ(hj::capture::CopyTextToClipboard("report"), hj::capture::ClipboardCopy::NotCopied);
    EXPECT_EQ(hj::capture::CopyTextToClipboard(""), hj::capture::ClipboardCopy::NotCopied);
    if (!saved.empty()) {
        ::setenv("DISPLAY", saved.c_str(), 1);
    }
}
