#pragma once

#include "PeerProcess.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace hj::test {

// The loopback SMTP server of tests/reports-net/node/smtp-sink.js (smtp-server from npm,
// mailparser reading what arrived), writing each mail into <folder>/<n>/.
class SmtpSink {
public:
    explicit SmtpSink(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    // Starts it with extra arguments; false with a reason when it did not come up.
    bool start(const std::vector<std::string>& extra, std::string& why);
    std::uint16_t port() const { return m_port; }
    std::filesystem::path mailDir(int n) const { return m_folder / std::to_string(n); }
    // Waits (up to 4 s) for mail n to be written whole.
    bool arrived(int n) const;
    // Connections the server took.
    int sessions() const;

private:
    std::filesystem::path m_folder;
    std::unique_ptr<PeerProcess> m_server;
    std::uint16_t m_port = 0;
};

} // namespace hj::test
