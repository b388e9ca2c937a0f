#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hj::test {

// A DNS server of a few lines on a loopback address, for the mail-exchanger tests. Each
// query goes to the handler, which returns the datagrams to send back (none: silent).
class DnsTestServer {
public:
    using Handler = std::function<std::vector<std::string>(const std::string& query)>;

    // Binds `address` (127.x.y.z) at `port` (0: a free one).
    DnsTestServer(const std::string& address, std::uint16_t port, Handler handler);
    ~DnsTestServer();
    DnsTestServer(const DnsTestServer&) = delete;
    DnsTestServer& operator=(const DnsTestServer&) = delete;

    bool bound() const { return m_fd >= 0; }
    std::uint16_t port() const { return m_port; }
    std::vector<std::string> queries() const;

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
    Handler m_handler;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_queries;
    std::thread m_thread;
};

struct TestMx {
    std::uint16_t preference;
    std::string exchange; // dotted; a trailing "@" makes it end in a pointer to the question
};

// A reply to `query` with these MX answers; `idDelta` changes the identifier.
std::string mxReply(const std::string& query, const std::vector<TestMx>& answers, int idDelta = 0,
                    int responseCode = 0);

} // namespace hj::test
