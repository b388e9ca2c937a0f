/*
 * Serves DNS over UDP on a loopback address for the MX tests. The constructor binds the socket and
 * starts a thread that records each datagram and sends back whatever the handler returns.
 * queries() copies the record under the same mutex, and the destructor stops and joins the thread
 * before closing the socket. mxReply builds a response with MX answers to a given query, for use
 * inside such handlers.
 */
#include "DnsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hj::test {

namespace {

// Writes the value big-endian, the byte order of DNS fields.
void put16(std::string& out, unsigned value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

} // namespace

DnsTestServer::DnsTestServer(const std::string& address, std::uint16_t port, Handler handler)
    : m_handler(std::move(handler)) {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    // If binding fails, no thread is started and the descriptor is -1, so bound() reports false
    // and the destructor skips both join and close.
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    socklen_t length = sizeof local;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
    m_port = ntohs(local.sin_port);
    m_thread = std::thread([this] {
        while (!m_stop) {
            pollfd item{m_fd, POLLIN, 0};
            // The 50 ms timeout lets the loop see m_stop even when no traffic arrives, so the
            // destructor's join returns within about that time.
            if (::poll(&item, 1, 50) <= 0) {
                continue;
            }
            char buffer[2048];
            sockaddr_in peer{};
            socklen_t peerLength = sizeof peer;
            const ssize_t got =
                ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
            if (got <= 0) {
                continue;
            }
            const std::string query(buffer, static_cast<std::size_t>(got));
            {
                std::lock_guard lock(m_mutex);
                // A query is recorded before the handler runs, so one that a silent handler
                // ignores is still counted.
                m_queries.push_back(query);
            }
            // Each reply goes back to the address the query came from, and an empty vector sends
            // nothing.
            for (const std::string& reply : m_handler(query)) {
                ::sendto(m_fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
            }
        }
    });
}

DnsTestServer::~DnsTestServer() {
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::vector<std::string> DnsTestServer::queries() const {
    std::lock_guard lock(m_mutex);
    return m_queries;
}

std::string mxReply(const std::string& query, const std::vector<TestMx>& answers, int idDelta,
                    int responseCode) {
    std::string reply;
    // The identifier is the query's first two bytes plus idDelta, so 0x1234 with delta 7 gives
    // 0x123B, masked to 16 bits. The query must hold at least the 12-byte header, because
    // substr(12) below throws on anything shorter.
    const unsigned id =
        (static_cast<unsigned char>(query[0]) << 8 | static_cast<unsigned char>(query[1])) + idDelta;
    put16(reply, id & 0xFFFF);
    // 0x8180 marks the message as a response, and the response code is ORed into its low bits.
    put16(reply, 0x8180 | responseCode);
    put16(reply, 1);
    put16(reply, static_cast<unsigned>(answers.size()));
    put16(reply, 0);
    put16(reply, 0);
    // Copying the question as asked keeps its name at offset 12, the target of every 0xC00C
    // pointer here.
    reply += query.substr(12); // the question, as asked
    for (const TestMx& mx : answers) {
        put16(reply, 0xC00C); // owner: the question's name
        // The fields are type 15 (MX), class 1, and a 300 s TTL written as two 16-bit halves.
        put16(reply, 15);
        put16(reply, 1);
        put16(reply, 0);
        put16(reply, 300);
        std::string data;
        put16(data, mx.preference);
        std::string name = mx.exchange;
        // A trailing '@' ends the name with a pointer to the question instead of a zero byte. With
        // question example.test, "mx1@" is read as mx1.example.test. An empty name gives a single
        // zero byte.
        const bool pointer = !name.empty() && name.back() == '@';
        if (pointer) {
            name.pop_back();
        }
        std::size_t start = 0;
        while (start < name.size()) {
            std::size_t dot = name.find('.', start);
            if (dot == std::string::npos) {
                dot = name.size();
            }
            data += static_cast<char>(dot - start);
            data += name.substr(start, dot - start);
            start = dot + 1;
        }
        if (pointer) {
            put16(data, 0xC00C);
        } else {
            data += '\0';
        }
        // The data length covers the two-byte preference as well as the name.
        put16(reply, static_cast<unsigned>(data.size()));
        reply += data;
    }
    return reply;
}

} // namespace hj::test
