// Where a crashing console program's report goes besides its log: a log folder that does
// not exist yet, one that cannot be made, and a program a web server started as a CGI
// program (by the environment a web server sets, and under a real web server).
#include "capture/Sanitizer.h"
#include "support/FifoInPlace.h"
#include "support/HandlingTime.h"
#include "support/ScratchDir.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using hj::test::readFile;
using hj::test::ScratchDir;

struct DemoRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Waits for a child at most `seconds`; a child that overruns is killed.
int waitBounded(pid_t child, int seconds) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
}

// Starts `argv` with `extraEnvironment` added (and the time its handling needs to read the
// names the tests look for), in `workingFolder` (empty: this one); its stdout and stderr go
// to files in `dir`.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
            const ScratchDir& dir, const std::string& workingFolder = {}) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    static const std::string handlingTime = hj::test::handlingTimeForNames();
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.push_back(*e);
    }
    env.push_back(const_cast<char*>(handlingTime.c_str()));
    for (const std::string& e : extraEnvironment) {
        env.push_back(const_cast<char*>(e.c_str()));
    }
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, dir.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (!workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    }
    // No core files: the faults are on purpose.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    pid_t child = -1;
    if (posix_spawn(&child, args[0], &actions, nullptr, args.data(), env.data()) != 0) {
        child = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

DemoRun runDemo(const std::string& mode, const std::string& logDir,
                const std::vector<std::string>& environment, const ScratchDir& dir,
                const std::string& workingFolder = {}) {
    DemoRun run;
    const pid_t child =
        start({HJ_CAPTUREDEMO, "crash", mode, "--log", logDir}, environment, dir, workingFolder);
    if (child > 0) {
        run.status = waitBounded(child, 120);
    }
    run.out = readFile(dir.file("stdout"));
    run.err = readFile(dir.file("stderr"));
    return run;
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

// The fault of the issue where a fault handler of ours is needed; the sanitizer keeps its
// own, so there an uncaught exception stands for it.
std::string faultMode() {
#if defined(HJ_ASAN)
    return "uncaught";
#else
    return "null";
#endif
}

std::string faultRoutine() {
    return faultMode() == "null" ? "crashNull" : "throwUncaught";
}

// The header block and the page of a CGI answer; false when it is not one.
bool splitCgiAnswer(const std::string& answer, std::string& header, std::string& page) {
    const std::size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos) {
        return false;
    }
    header = answer.substr(0, end + 2);
    page = answer.substr(end + 4);
    return true;
}

void expectErrorPage(const std::string& header, const std::string& page) {
    std::smatch length;
    ASSERT_TRUE(std::regex_search(header, length, std::regex("Content-Length: ([0-9]+)\r\n"))) << header;
    EXPECT_EQ(std::stoul(length[1].str()), page.size()) << "the length of the page as sent";
    EXPECT_NE(header.find("Content-Type: text/html"), std::string::npos) << header;
    EXPECT_NE(page.find("<title>Error occurred</title>"), std::string::npos) << page;
    EXPECT_TRUE(std::regex_search(page, std::regex("<!-- FaultTrap ID: [0-9A-F]{8} -->$"))) << page;
}

} // namespace

TEST(CrashDemoOutput, ALogFolderThatDoesNotExistIsMadeForTheOwnerOnly) {
#if defined(HJ_ASAN)
    GTEST_SKIP() << "the log's folder and modes are the log's, tested under the sanitizer there";
#endif
    ScratchDir dir;
    const mode_t previousMask = ::umask(022);
    const std::string logDir = dir.file("reports/new");
    const DemoRun run = runDemo(faultMode(), logDir, {}, dir);
    ::umask(previousMask);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
    const std::string log = readFile(logDir + "/capturedemo.elf");
    EXPECT_NE(log.find(faultRoutine()), std::string::npos) << run.err;
    EXPECT_EQ(modeOf(dir.file("reports")), 0700u);
    EXPECT_EQ(modeOf(logDir), 0700u);
    EXPECT_EQ(modeOf(logDir + "/capturedemo.elf"), 0600u);
    EXPECT_EQ(modeOf(logDir + "/capturedemo.elf.lock"), 0600u);
}

// A log folder named relative to the working folder, one level deep or two, is made there
// as an absolute one is, and takes the report.
TEST(CrashDemoOutput, ARelativeLogFolderIsMadeInTheWorkingFolder) {
#if defined(HJ_ASAN)
    GTEST_SKIP() << "the log's folder and modes are the log's, tested under the sanitizer there";
#endif
    for (const std::string relative : {"L", "reports/L2"}) {
        SCOPED_TRACE(relative);
        ScratchDir dir;
        const std::string work = dir.file("work");
        fs::create_directories(work);
        const DemoRun run = runDemo(faultMode(), relative, {}, dir, work);
        ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
        const std::string logDir = work + "/" + relative;
        EXPECT_EQ(modeOf(logDir), 0700u) << run.err;
        EXPECT_NE(readFile(logDir + "/capturedemo.elf").find(faultRoutine()), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("报告无法写入日志"), std::string::npos) << run.err;
    }
}

// The program's work is done and an exit handler faults while it ends: the capture layer is
// still there (it is taken down last), the report is in the log, and what follows a report
// (here the console program's message on stderr) still follows it.
TEST(CrashDemoOutput, AFaultInAnExitHandlerIsReportedAndFollowedUp) {
#if defined(HJ_ASAN)
    GTEST_SKIP() << "the sanitizer keeps its own fault handlers";
#endif
    ScratchDir dir;
    const DemoRun run = runDemo("exitfault", dir.path().string(), {}, dir);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    const std::string log = readFile(dir.file("capturedemo.elf"));
    EXPECT_NE(log.find("|faultAtExit()"), std::string::npos) << run.err << log;
    EXPECT_TRUE(std::regex_search(run.err, std::regex("(^|\n)Access violation at address [0-9A-F]{16}")))
        << "the follow-up's message: " << run.err;
}

TEST(CrashDemoOutput, AFolderThatCannotBeMadeSendsTheReportToStderrWithTheReason) {
#if defined(HJ_ASAN)
    GTEST_SKIP() << "the log's folder and modes are the log's, tested under the sanitizer there";
#endif
    ScratchDir dir;
    {
        std::ofstream plain(dir.file("plain-file"));
        plain << "a file where the folder should be";
    }
    const DemoRun run = runDemo(faultMode(), dir.file("plain-file/logs"), {}, dir);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
    EXPECT_NE(run.err.find("报告无法写入日志 " + dir.file("plain-file/logs/capturedemo.elf")),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("无法建立日志文件夹 " + dir.file("plain-file/logs")), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(faultRoutine()), std::string::npos) << "the report itself: " << run.err;
}

// The environment a web server sets for a CGI program; the answer is the error page, with
// the status line, the type and the length of the page.
TEST(CrashDemoOutput, AsACgiProgramItAnswersWithTheErrorPage) {
    ScratchDir dir;
    const DemoRun run = runDemo(faultMode(), dir.path().string(),
                                {"GATEWAY_INTERFACE=CGI/1.1", "REQUEST_METHOD=GET", "QUERY_STRING=bill=1",
                                 "SCRIPT_NAME=/cgi-bin/demo", "SERVER_PROTOCOL=HTTP/1.1",
                                 "SERVER_NAME=localhost", "REMOTE_ADDR=127.0.0.1"},
                                dir);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
    ASSERT_EQ(run.out.rfind("Status: 200 Error\r\n", 0), 0u) << run.out;
    std::string header;
    std::string page;
    ASSERT_TRUE(splitCgiAnswer(run.out, header, page)) << run.out;
    expectErrorPage(header, page);
    EXPECT_EQ(page.find(faultRoutine()), std::string::npos) << "nothing of the program's inside";
    EXPECT_NE(readFile(dir.file("capturedemo.elf")).find(faultRoutine()), std::string::npos)
        << "the report is logged as well";
}

// A real web server (Python's CGI server) starts the program for a request; the visitor
// gets the error page.
TEST(CrashDemoOutput, UnderARealWebServerTheVisitorGetsTheErrorPage) {
#if defined(HJ_ASAN)
    GTEST_SKIP() << "one CGI run (the demo's start is slow under the sanitizer)";
#endif
    ScratchDir dir;
    const fs::path site = dir.path() / "site";
    fs::create_directories(site / "cgi-bin");
    const std::string script = (site / "cgi-bin" / "crash").string();
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nexec '" << HJ_CAPTUREDEMO << "' crash " << faultMode() << " --log '"
            << dir.path().string() << "'\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    // Python's CGI server, running the script as a child process of its own (its forking
    // way would first give a root test's script to the user nobody).
    const pid_t server = start(
        {"/usr/bin/python3", "-u", "-c",
         "import functools, http.server as s\n"
         "s.CGIHTTPRequestHandler.have_fork = False\n"
         "server = s.HTTPServer(('127.0.0.1', 0), functools.partial(s.CGIHTTPRequestHandler, directory='" +
             site.string() +
             "'))\n"
             "print('Serving on port', server.server_address[1])\n"
             "server.serve_forever()\n"},
        {}, dir);
    ASSERT_GT(server, 0);
    // "Serving on port N" once it listens.
    int port = 0;
    for (int i = 0; i < 500 && port == 0; ++i) {
        std::smatch m;
        const std::string said = readFile(dir.file("stdout"));
        if (std::regex_search(said, m, std::regex("port ([0-9]+)"))) {
            port = std::stoi(m[1].str());
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::string response;
    if (port != 0) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval wait{120, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string request = "GET /cgi-bin/crash?bill=1 HTTP/1.0\r\nHost: localhost\r\n\r\n";
            [[maybe_unused]] const auto sent = ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(s, buffer, sizeof buffer, 0)) > 0) {
                response.append(buffer, static_cast<std::size_t>(n));
            }
        }
        ::close(s);
    }
    ::kill(server, SIGTERM);
    waitBounded(server, 10);
    ASSERT_NE(port, 0) << readFile(dir.file("stderr"));
    ASSERT_EQ(response.rfind("HTTP/1.0 200 ", 0), 0u) << response;
    std::string header;
    std::string page;
    ASSERT_TRUE(splitCgiAnswer(response, header, page)) << response;
    EXPECT_NE(header.find("\r\nStatus: 200 Error\r\n"), std::string::npos) << header;
    expectErrorPage(header, page);
}

// A FIFO left where the log should be: neither the report's writer nor the one that keeps
// what was gathered when the builder faults waits on it; the program ends with its fault,
// and stderr carries the report, naming the log it could not use.
TEST(CrashDemoOutput, AFifoInPlaceOfTheLogHoldsNothingUp) {
#if defined(HJ_ASAN)
    GTEST_SKIP() << "the report builder's fault needs our own fault handlers";
#endif
    for (const char* mode : {"null", "handlerfault"}) {
        SCOPED_TRACE(mode);
        ScratchDir dir;
        // A writer that refuses the pipe refuses it with a reader there too: little patience.
        hj::test::FifoInPlace fifo(dir.file("capturedemo.elf"), hj::test::FifoInPlace::Meant::Writers,
                                   std::chrono::seconds(1));
        ASSERT_TRUE(fifo.made());
        const DemoRun run = runDemo(mode, dir.path().string(), {}, dir);
        ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
        EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
        EXPECT_FALSE(fifo.waitedOn()) << "a writer of the log waited on the pipe";
        if (std::string(mode) == "null") {
            EXPECT_NE(run.err.find("报告无法写入日志 " + dir.file("capturedemo.elf")), std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find("不是普通文件"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("crashNull"), std::string::npos) << run.err;
        }
    }
}
