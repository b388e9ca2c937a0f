/*
 * Runs the Node.js SMTP sink as a child process, takes its port from the first line it prints, and
 * then reads the sink's output folder: each mail's done marker is polled for, and the lines of
 * sessions.txt are counted as connections.
 */
#include "SmtpSink.h"

#include "support/ScratchDir.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace hj::test {

using namespace std::chrono_literals;

bool SmtpSink::start(const std::vector<std::string>& extra, std::string& why) {
    if (!nodePeersInstalled(&why)) {
        return false;
    }
    std::vector<std::string> argv = {"node",
                                     std::string(HJ_SOURCE_DIR) + "/tests/reports-net/node/smtp-sink.js",
                                     "--out", m_folder.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    m_server = std::make_unique<PeerProcess>(argv);
    std::string line;
    if (!m_server->readLine(line, 15s) || line.rfind("PORT ", 0) != 0) {
        why = "the SMTP server did not start: " + line;
        return false;
    }
    // The line reads "PORT <n>", so the number starts at offset 5.
    m_port = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
    return true;
}

bool SmtpSink::arrived(int n) const {
    // Up to 200 polls of 20 ms give the 4 s bound.
    for (int i = 0; i < 200 && !std::filesystem::exists(mailDir(n) / "done"); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    return std::filesystem::exists(mailDir(n) / "done");
}

int SmtpSink::sessions() const {
    const std::string text = readFile((m_folder / "sessions.txt").string());
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace hj::test
