#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hj::test {

// A helper program started for a test (a server from npm, openssl). Its standard input
// is a pipe: closing it tells the server to end. The destructor ends it by its id.
class PeerProcess {
public:
    explicit PeerProcess(const std::vector<std::string>& argv);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return m_pid > 0; }
    // The next line of its standard output, or false after `timeout`.
    bool readLine(std::string& line, std::chrono::milliseconds timeout);
    // Waits for it to end; its exit code, or -1 when it did not end in time.
    int wait(std::chrono::milliseconds timeout);

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

// Runs a program to its end (at most 30 s); its exit code, -1 when it could not run.
int runProgram(const std::vector<std::string>& argv);

// A self-signed certificate for "localhost" and 127.0.0.1 made by openssl in `folder`:
// <folder>/key.pem and <folder>/cert.pem. False when openssl failed.
bool makeTestCertificate(const std::string& folder);

// Node.js and the npm packages of tests/reports-net/node are there.
bool nodePeersInstalled(std::string* why);

} // namespace hj::test
