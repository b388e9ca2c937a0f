/*
 * Starts and drives helper processes for the network tests. spawn() runs a program found on PATH
 * with chosen descriptors as its standard streams. PeerProcess writes to the child's stdin through
 * one pipe and reads its stdout line by line through another; its destructor closes stdin, waits
 * up to two seconds, then kills. runProgram runs a command with every stream on /dev/null and a
 * limit of about 30 s. The two checks built on it make a test certificate and test whether node
 * and its packages are present.
 */
#include "PeerProcess.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// environ is passed to posix_spawnp so the child inherits this process's environment, including
// any PATH a test has set.
extern char** environ;

namespace hj::test {

namespace {

pid_t spawn(const std::vector<std::string>& argv, int stdinFd, int stdoutFd, int stderrFd = -1) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        // posix_spawnp takes non-const char pointers. The strings stay owned by argv, which
        // outlives the call.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // -1 leaves a stream as inherited. dup2 clears close-on-exec on the copy, so the pipe end
    // stays open as the child's stream while the originals close at exec.
    if (stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    }
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    }
    if (stderrFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace

PeerProcess::PeerProcess(const std::vector<std::string>& argv) {
    int in[2];
    int out[2];
    // Both pipes are close-on-exec, so the child keeps only the ends dup'ed onto its streams.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    m_pid = spawn(argv, in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    // stderr was not redirected, so the child writes it to the test's own stderr.
    m_in = in[1];
    m_out = out[0];
}

PeerProcess::~PeerProcess() {
    // Closing stdin first gives the child end of file, so a peer that reads until then can exit
    // within the two-second wait; SIGKILL and a reaping waitpid follow only if it does not.
    if (m_in >= 0) {
        ::close(m_in);
    }
    if (m_pid > 0 && wait(std::chrono::milliseconds(2000)) == -1) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) {
        ::close(m_out);
    }
}

bool PeerProcess::readLine(std::string& line, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A line already in the buffer is returned without reading. The '\n' is dropped, a
        // preceding '\r' stays, and bytes after the line wait for the next call.
        const std::size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is recomputed each round, so all reads share one deadline. With 1000 ms
        // and a chunk arriving after 300 ms, the next poll waits at most about 700 ms.
        if (left.count() <= 0 || m_out < 0) {
            return false;
        }
        pollfd item{m_out, POLLIN, 0};
        if (::poll(&item, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char chunk[512];
        const ssize_t got = ::read(m_out, chunk, sizeof chunk);
        // 0 means the peer closed its stdout. A partial line without '\n' stays in the buffer and
        // the call returns false.
        if (got <= 0) {
            return false;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

int PeerProcess::wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_pid = -1;
            // A child ended by a signal gives 128. Setting m_pid to -1 keeps the destructor from
            // waiting for or killing it again, while a timeout returns -1 with the pid still set.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        // The loop checks every 10 ms instead of blocking in waitpid, so the timeout can be kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int runProgram(const std::vector<std::string>& argv) {
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = spawn(argv, devNull, devNull, devNull);
    ::close(devNull);
    if (pid <= 0) {
        return -1;
    }
    // 3000 rounds of 10 ms give the program about 30 s before it is killed and -1 is returned.
    for (int i = 0; i < 3000; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

bool makeTestCertificate(const std::string& folder) {
    return runProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
                       "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", folder + "/key.pem", "-out",
                       folder + "/cert.pem"}) == 0;
}

bool nodePeersInstalled(std::string* why) {
    const std::filesystem::path modules =
        std::filesystem::path(HJ_SOURCE_DIR) / "tests/reports-net/node/node_modules";
    // why must point to a string, since it is written without a check; an exit status of 0 from
    // --version shows that node runs.
    if (runProgram({"node", "--version"}) != 0) {
        *why = "node is not installed (scripts/setup.sh installs it)";
        return false;
    }
    if (!std::filesystem::exists(modules / "smtp-server") ||
        !std::filesystem::exists(modules / "mailparser")) {
        *why = "the npm packages are missing (scripts/npm-peers.sh installs them)";
        return false;
    }
    return true;
}

} // namespace hj::test
