/*
 * Runs the GUI program under a private Xvfb display with openbox, and drives and inspects it with
 * xdotool, xprop, xwininfo and gdb. VirtualDisplay and WindowManager own those two servers for
 * their lifetime. ProgramUnderX copies the program and a reporter into a scratch folder and starts
 * the copy with posix_spawn, its output going to files. The child's environment is this process's
 * own with its changes applied. Each external tool runs through capture, which sends its output to
 * a scratch file and kills it at a deadline. Calls are expected in the order constructor, setEnv,
 * start, then the waits and input. The destructor kills the child, any other copies of the program
 * and the reporter.
 */
#include "support/ProgramUnderX.h"

#include "support/RunCommand.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hj::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string readText(const fs::path& path) {
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The texts as the null-terminated pointer list exec takes.
std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
    // The pointers borrow from `texts`, so the list is usable only while `texts` lives unchanged.
    std::vector<char*> list;
    for (const std::string& t : texts) {
        list.push_back(const_cast<char*>(t.c_str()));
    }
    list.push_back(nullptr);
    return list;
}

// Starts `argv` with `env`, in `folder` when given, stdout and stderr to the files given
// (/dev/null when empty). Its id, or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& folder, const std::string& out, const std::string& err) {
    std::vector<char*> args = pointersTo(argv);
    std::vector<char*> envp = pointersTo(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null. Output is appended and created with mode 0600, so one path may
    // serve both streams, as capture uses it, without either overwriting the other.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.empty() ? "/dev/null" : err.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (!folder.empty()) {
        // Applied in the child before exec, so `folder` becomes its working directory.
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    pid_t child = -1;
    // Searches PATH for argv[0]; the return value is an error number, and only 0 is success.
    const int rc = posix_spawnp(&child, args.front(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? child : -1;
}

// The output of a command run with `env`, waited for at most `limit`.
std::string capture(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    std::chrono::milliseconds limit, const fs::path& scratch) {
    static int counter = 0;
    // The process id and a counter keep file names apart across test processes and across calls.
    const fs::path out =
        scratch / ("command-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    const pid_t child = spawn(argv, env, {}, out.string(), out.string());
    if (child <= 0) {
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // Polled every 10 ms. Past the deadline the command is killed and reaped, and whatever it
    // wrote so far is still returned.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::string text = readText(out);
    fs::remove(out);
    return text;
}

std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& changes,
                                         const std::vector<std::string>& removed = {}) {
    std::vector<std::string> env;
    // Any variable named in `changes` or `removed` is dropped here, and the changes are appended
    // after the loop.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry = *e;
        // The name is the text before the first '='; an entry without one is taken whole.
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const auto& [changed, value] : changes) {
            drop = drop || changed == name;
        }
        for (const std::string& r : removed) {
            drop = drop || r == name;
        }
        if (!drop) {
            env.push_back(entry);
        }
    }
    for (const auto& [name, value] : changes) {
        env.push_back(name + "=" + value);
    }
    return env;
}

} // namespace

long long monotonicNanoseconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // The same clock that gdbOn's marker prints, so the two values can be subtracted directly.
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int reportCount(const std::string& log) {
    // Counts report headers. A header starts the log or follows a newline, has a version of digits
    // and dots, and ends in CR LF. A header that ends in a bare LF is not counted.
    const std::regex header("(^|\n)FaultTrap [0-9.]+\r\n");
    return static_cast<int>(
        std::distance(std::sregex_iterator(log.begin(), log.end(), header), std::sregex_iterator()));
}

std::vector<pid_t> processesRunning(const std::string& file) {
    std::vector<pid_t> found;
    std::error_code failed;
    // Only the numeric entries of /proc are processes.
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", failed)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code gone;
        // Processes that ended or whose exe link cannot be read are skipped. The match is on the
        // exact path text, so callers pass the same form of path that was started.
        const fs::path exe = fs::read_symlink(entry.path() / "exe", gone);
        if (!gone && exe.string() == file) {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

// --- the X server ---

VirtualDisplay::VirtualDisplay() {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return;
    }
    // With -displayfd, Xvfb picks a free display and writes its number, then a newline, to this
    // descriptor.
    const std::string fd = std::to_string(pipeFds[1]);
    std::vector<std::string> argv{"Xvfb", "-displayfd",   fd,          "-screen",
                                  "0",    "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> args = pointersTo(argv);
    m_pid = ::fork();
    if (m_pid == 0) {
        // The server goes with the test, also when the test is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(pipeFds[0]);
        // Only standard error is silenced; standard output is inherited.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::execvp("Xvfb", args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (m_pid < 0) {
        ::close(pipeFds[0]);
        return;
    }
    // The server writes its number once it takes connections.
    std::string number;
    char c = 0;
    // Stops at the newline or at end of file. The parent has closed its write end, so a server
    // that exits without writing ends the read and leaves `m_name` empty. "5\n" gives ":5".
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    ::close(pipeFds[0]);
    if (!number.empty()) {
        m_name = ":" + number;
    }
}

VirtualDisplay::~VirtualDisplay() {
    // Only a server that was forked is stopped and reaped.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

// --- the window manager ---

WindowManager::WindowManager(const std::string& display) {
    std::vector<std::string> argv{"openbox", "--sm-disable"};
    // Started with DISPLAY pointing at `display`, and output to /dev/null.
    m_pid = spawn(argv, environmentWith({{"DISPLAY", display}}), {}, {}, {});
    if (m_pid <= 0) {
        return;
    }
    // openbox announces itself on the root window once it manages windows.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!m_ready && std::chrono::steady_clock::now() < deadline) {
        // Polled every 100 ms for up to 20 s; `m_ready` stays false if the property never shows.
        m_ready = runCommand("DISPLAY=" + display + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null")
                      .find("window id") != std::string::npos;
        if (!m_ready) {
            std::this_thread::sleep_for(100ms);
        }
    }
}

WindowManager::~WindowManager() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

namespace {

// The number after `label` in the text of an X utility; -1 when there is none.
int numberAfter(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    // atoi skips the blanks after the label and gives 0 when no number follows; "Width: 640" gives
    // 640.
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

ScreenRect clientRect(const std::string& display, const std::string& window) {
    const std::string info = runCommand("DISPLAY=" + display + " xwininfo " + window + " 2>/dev/null");
    // A field that xwininfo did not print is -1.
    return {numberAfter(info, "Absolute upper-left X:"), numberAfter(info, "Absolute upper-left Y:"),
            numberAfter(info, "Width:"), numberAfter(info, "Height:")};
}

std::vector<unsigned long> windowIds(const std::string& text) {
    std::vector<unsigned long> ids;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Only lines made wholly of digits count, so warnings in the same output are skipped.
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
            ids.push_back(std::stoul(line));
        }
    }
    return ids;
}

} // namespace

ScreenRect windowFrame(const std::string& display, unsigned long id) {
    const std::string window = std::to_string(id);
    ScreenRect client = clientRect(display, "-id " + window);
    const std::string extents =
        runCommand("DISPLAY=" + display + " xprop -id " + window + " _NET_FRAME_EXTENTS 2>/dev/null");
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    const std::size_t at = extents.find('=');
    // Without a valid client rect or all four extents, the result is the default rect.
    if (!client.valid() || at == std::string::npos ||
        std::sscanf(extents.c_str() + at + 1, "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4) {
        return {};
    }
    // The extents are in the order left, right, top, bottom. A client at 100,130 sized 640x480
    // with extents 1, 1, 24, 1 gives a frame at 99,106 sized 642x505.
    return {client.x - left, client.y - top, client.width + left + right, client.height + top + bottom};
}

ScreenRect settledFrame(const std::string& display, unsigned long id, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ScreenRect last;
    int steady = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const ScreenRect now = windowFrame(display, id);
        const bool same = now.valid() && now.x == last.x && now.y == last.y && now.width == last.width &&
                          now.height == last.height;
        // An invalid look resets the count. Five looks in a row equal to the one before, so six
        // equal readings about 250 ms apart, count as settled.
        steady = same ? steady + 1 : 0;
        if (steady >= 5) {
            return now;
        }
        last = now;
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

ScreenRect screenRect(const std::string& display) {
    return clientRect(display, "-root");
}

const std::string& sharedDisplay() {
    // Started on the first call and shared by every later caller in this process; the name is
    // empty if Xvfb could not start.
    static const VirtualDisplay server;
    return server.name();
}

// --- the program ---

ProgramUnderX::ProgramUnderX(const std::string& display, const std::string& program,
                             const std::string& reporter)
    : m_display(display) {
    const fs::path root = m_scratch.path();
    m_programFolder = root / "prog";
    m_workFolder = root / "work";
    for (const char* sub : {"prog", "work", "tmp", "home"}) {
        fs::create_directories(root / sub);
    }
    // copy_file without an error code throws when the source is missing or the target exists. The
    // .map copies take an error code, so a missing map file is skipped.
    fs::copy_file(program, m_programFolder / "Brevanta");
    std::error_code noMap;
    fs::copy_file(fs::path(program).parent_path() / "Brevanta.map", m_programFolder / "Brevanta.map", noMap);
    fs::copy_file(reporter, m_programFolder / "Reporter");
    fs::copy_file(fs::path(reporter).parent_path() / "Reporter.map", m_programFolder / "Reporter.map", noMap);
    // A short path: the single-instance socket's name is limited in length.
    char runtime[] = "/tmp/hjx-XXXXXX";
    // If mkdtemp fails, `m_runtimeFolder` stays empty and XDG_RUNTIME_DIR is passed as empty.
    if (::mkdtemp(runtime) != nullptr) {
        m_runtimeFolder = runtime;
    }
    m_env = {{"DISPLAY", m_display},
             {"TMPDIR", (root / "tmp").string()},
             {"HOME", (root / "home").string()},
             {"XDG_RUNTIME_DIR", m_runtimeFolder}};
}

ProgramUnderX::~ProgramUnderX() {
    // Collects every process to end: the other copies, the child unless it was already reaped, and
    // each running reporter.
    std::vector<pid_t> left = otherCopies();
    if (m_pid > 0 && !m_reaped) {
        left.push_back(m_pid);
    }
    for (pid_t p : processesRunning((m_programFolder / "Reporter").string())) {
        left.push_back(p);
    }
    for (pid_t p : left) {
        ::kill(p, SIGKILL);
    }
    // Only the child can be reaped here; the others are waited for by polling below.
    if (m_pid > 0 && !m_reaped) {
        ::waitpid(m_pid, nullptr, 0);
    }
    // Others are not our children: wait until they are gone before their folder goes.
    for (int i = 0; i < 500 && !(otherCopies().empty() &&
                                 processesRunning((m_programFolder / "Reporter").string()).empty());
         ++i) {
        // At most 500 waits of 10 ms, about 5 s, after which the destructor goes on anyway.
        std::this_thread::sleep_for(10ms);
    }
    // Only the runtime folder is removed here.
    if (!m_runtimeFolder.empty()) {
        std::error_code ignored;
        fs::remove_all(m_runtimeFolder, ignored);
    }
}

void ProgramUnderX::setEnv(const std::string& name, const std::string& value) {
    // Appended to the base environment; it takes effect at the next start.
    m_env.emplace_back(name, value);
}

bool ProgramUnderX::start(const std::vector<std::string>& arguments) {
    // The faults are on purpose: no core files.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // argv[0] is the full path of the copied program.
    std::vector<std::string> argv{programFile()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const fs::path root = m_scratch.path();
    // No session bus: libdbus would launch one for the display and keep a buffer of it past
    // the end, a leak the sanitizer build counts against the program.
    auto env = m_env;
    // A DBUS_SESSION_BUS_ADDRESS given through setEnv is kept as it is.
    if (std::none_of(env.begin(), env.end(),
                     [](const auto& e) { return e.first == "DBUS_SESSION_BUS_ADDRESS"; })) {
        env.emplace_back("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
    // QT_QPA_PLATFORM is removed, so the offscreen setting of GuiCoreTestMain does not reach the
    // child. The program runs in the work folder, and its output is appended to files kept across
    // starts.
    m_pid = spawn(argv, environmentWith(env, {"QT_QPA_PLATFORM", "XDG_CONFIG_HOME"}), m_workFolder.string(),
                  (root / "stdout.txt").string(), (root / "stderr.txt").string());
    // Reset so that a program started again is waited for and killed like the first.
    m_reaped = false;
    return m_pid > 0;
}

bool ProgramUnderX::waitForWindow(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string found =
            capture({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(m_pid), "--name", "衡笺"},
                    environmentWith({{"DISPLAY", m_display}}), 10s, m_scratch.path());
        // Any digit in xdotool's output counts as a window id found.
        if (found.find_first_of("0123456789") != std::string::npos) {
            return true;
        }
        // A child that ended is reaped here without keeping its status, so waitForEnd then returns
        // -1.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_reaped = true;
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

bool ProgramUnderX::focusWindow() {
    const std::string said = capture({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(m_pid),
                                      "--name", "衡笺", "windowfocus", "--sync"},
                                     environmentWith({{"DISPLAY", m_display}}), 20s, m_scratch.path());
    // Qt takes the focus in on its event loop.
    std::this_thread::sleep_for(500ms);
    // "rror" matches both "Error" and "error" in xdotool's messages.
    return said.find("rror") == std::string::npos;
}

std::string ProgramUnderX::reporterWindow(std::chrono::milliseconds limit, pid_t* reporter) {
    const auto env = environmentWith({{"DISPLAY", m_display}});
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string window;
    while (window.empty() && std::chrono::steady_clock::now() < deadline) {
        for (pid_t running : processesRunning((m_programFolder / "Reporter").string())) {
            // Only the first line is kept, and only when it is all digits. The first reporter
            // process that shows a window wins.
            window = capture(
                {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(running), "--name", "."}, env,
                10s, m_scratch.path());
            window = window.substr(0, window.find('\n'));
            if (window.find_first_not_of("0123456789") != std::string::npos) {
                window.clear();
            }
            if (!window.empty()) {
                if (reporter != nullptr) {
                    *reporter = running;
                }
                break;
            }
        }
        // Also sleeps once after a window is found, before returning.
        std::this_thread::sleep_for(100ms);
    }
    return window;
}

bool ProgramUnderX::typeIntoReporter(const std::vector<std::string>& keys, std::chrono::milliseconds limit) {
    const auto env = environmentWith({{"DISPLAY", m_display}});
    const std::string window = reporterWindow(limit);
    if (window.empty()) {
        return false;
    }
    // Focus is waited for with --sync, then given 500 ms before the first key.
    capture({"xdotool", "windowfocus", "--sync", window}, env, 20s, m_scratch.path());
    std::this_thread::sleep_for(500ms);
    for (const std::string& key : keys) {
        capture({"xdotool", "key", "--window", window, key}, env, 10s, m_scratch.path());
        std::this_thread::sleep_for(200ms);
    }
    // True once the window was found, whatever the key presses did.
    return true;
}

std::string ProgramUnderX::logText() const {
    // The log the program writes beside its copy in the program folder.
    return readText(m_programFolder / "Brevanta.elf");
}

std::string ProgramUnderX::errorText() const {
    return readText(m_scratch.path() / "stderr.txt");
}

std::string ProgramUnderX::selectThread(pid_t tid) {
    // A gdb Python line that switches to the thread whose LWP, ptid[1], is `tid`. With no such
    // thread nothing switches, and later commands run on the current thread.
    return "python [t.switch() for t in gdb.selected_inferior().threads() if t.ptid[1] == " +
           std::to_string(tid) + "]";
}

std::string ProgramUnderX::gdb(const std::vector<std::string>& commands, long long* resumedAt) {
    return gdbOn(m_pid, commands, resumedAt);
}

std::string ProgramUnderX::gdbOn(pid_t pid, const std::vector<std::string>& commands, long long* resumedAt) {
    // The real-time signals the capture layer sends its threads (stack captures, the hang
    // watchdog's samples) are the program's own business.
    std::vector<std::string> argv{
        "gdb",
        "-nx",
        "-batch",
        "-iex",
        "set auto-load off",
        "-iex",
        "set pagination off",
        "-iex",
        "handle SIG34 SIG35 SIG36 SIG37 SIG38 SIG39 SIG40 SIG41 SIG42 nostop noprint pass",
        "-p",
        std::to_string(pid)};
    for (const std::string& c : commands) {
        // Each command becomes its own -ex and runs in the given order, before the marker and the
        // detach.
        argv.insert(argv.end(), {"-ex", c});
    }
    // The moment it lets the program go, on the clock the caller measures with.
    argv.insert(argv.end(),
                {"-ex",
                 "python import time; print('HJ-RESUMED', time.clock_gettime_ns(time.CLOCK_MONOTONIC))",
                 "-ex", "detach"});
    // Up to 120 s, run with this process's own environment.
    const std::string output = capture(argv, environmentWith({}), 120s, m_scratch.path());
    if (resumedAt != nullptr) {
        *resumedAt = 0;
        const std::size_t at = output.find("HJ-RESUMED ");
        if (at != std::string::npos) {
            *resumedAt = std::atoll(output.c_str() + at + 11);
        }
    }
    return output;
}

pid_t ProgramUnderX::threadNamed(const std::string& name) const {
    std::error_code failed;
    for (const fs::directory_entry& entry :
         fs::directory_iterator("/proc/" + std::to_string(m_pid) + "/task", failed)) {
        // Each thread's name, without its trailing newline; the kernel keeps at most 15 characters
        // of it.
        std::string comm = readText(entry.path() / "comm");
        while (!comm.empty() && comm.back() == '\n') {
            comm.pop_back();
        }
        if (comm == name) {
            return static_cast<pid_t>(std::stol(entry.path().filename().string()));
        }
    }
    // 0 when no thread has that name or the process is gone.
    return 0;
}

long long ProgramUnderX::nullWrite(pid_t tid) {
    long long resumed = 0;
    // With `tid` 0 the main thread is used, whose thread id equals the process id. The write to
    // address 0 faults in the chosen thread once gdb lets it go, and the returned time marks that
    // moment.
    gdb({selectThread(tid != 0 ? tid : m_pid), "call (void*)memset((void*)0, 0, 1)"}, &resumed);
    return resumed;
}

int ProgramUnderX::waitForEnd(std::chrono::milliseconds limit) {
    // -1 when the program never started or was already reaped; the wait status is not available
    // again.
    if (m_pid <= 0 || m_reaped) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (true) {
        // Polled every 5 ms. The raw wait status is returned for WIFEXITED and the like, and an
        // interrupted wait is tried again.
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            return status;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
}

std::vector<unsigned long> ProgramUnderX::windows(const std::string& title) const {
    const auto env = environmentWith({{"DISPLAY", m_display}});
    // xdotool lists the windows oldest first. Its own name match is a pattern of bytes that
    // mistakes Chinese titles, so the titles are compared here.
    std::vector<unsigned long> found;
    for (unsigned long id : windowIds(
             capture({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(m_pid), "--name", "."},
                     env, 10s, m_scratch.path()))) {
        // An empty title keeps every visible window of the child; otherwise the title must be a
        // part of the window's name.
        if (title.empty() ||
            capture({"xdotool", "getwindowname", std::to_string(id)}, env, 10s, m_scratch.path())
                    .find(title) != std::string::npos) {
            found.push_back(id);
        }
    }
    return found;
}

unsigned long ProgramUnderX::waitForNewWindow(const std::string& title,
                                              const std::vector<unsigned long>& known,
                                              std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // The first window with the title that is not in `known`; windows are listed oldest first.
        for (unsigned long id : windows(title)) {
            if (std::find(known.begin(), known.end(), id) == known.end()) {
                return id;
            }
        }
        // Ended: left for waitForEnd to collect its status.
        siginfo_t info{};
        // WNOWAIT leaves the ended child unreaped. With WNOHANG, si_pid stays 0 while the child
        // runs, and a failing waitid also returns 0.
        if (m_reaped || ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid == m_pid) {
            return 0;
        }
        std::this_thread::sleep_for(50ms);
    }
    return 0;
}

bool ProgramUnderX::waitUntilGone(unsigned long id, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // A program that has ended shows no windows, so this also returns true then.
        const std::vector<unsigned long> shown = windows();
        if (std::find(shown.begin(), shown.end(), id) == shown.end()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

bool ProgramUnderX::pressKeys(unsigned long id, const std::vector<std::string>& keys) {
    const auto env = environmentWith({{"DISPLAY", m_display}});
    // The window is activated and waited for, held modifiers are cleared, and the keys go 100 ms
    // apart.
    std::vector<std::string> argv{"xdotool", "windowactivate",   "--sync",  std::to_string(id),
                                  "key",     "--clearmodifiers", "--delay", "100"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    return capture(argv, env, 30s, m_scratch.path()).find("rror") == std::string::npos;
}

bool ProgramUnderX::typeText(unsigned long id, const std::string& text) {
    const auto env = environmentWith({{"DISPLAY", m_display}});
    // The text is typed at 100 ms a character; success means no "rror" in xdotool's output.
    return capture({"xdotool", "windowactivate", "--sync", std::to_string(id), "type", "--clearmodifiers",
                    "--delay", "100", text},
                   env, 30s, m_scratch.path())
               .find("rror") == std::string::npos;
}

std::vector<pid_t> ProgramUnderX::otherCopies() const {
    std::vector<pid_t> copies;
    for (pid_t p : processesRunning(programFile())) {
        // The child itself is left out unless it was reaped, since then a process at that id is
        // another one.
        if (p != m_pid || m_reaped) {
            copies.push_back(p);
        }
    }
    return copies;
}

} // namespace hj::test
