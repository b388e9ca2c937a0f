#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace hj::reports {

// Certificate checking of a TLS session: the system's trust store, or only the
// authorities in caFile when it is given. The peer's name (or address) must match the
// certificate. There is no switch to turn the check off.
struct TlsSettings {
    std::string caFile;
};

// A blocking client socket (TCP or UDP) over POSIX sockets, with every wait bounded.
//
// Contract:
// - Connect resolves the host (every address it has, in order) and connects within the
//   connect time-out; Send and the receive calls wait at most the time-out for progress.
// - The connection log holds the connection line and everything sent and received since,
//   except what was sent as secret (logged as "***"). It never holds a password.
// - Failures return false; errorString() then holds "Error log:\r\n", the message and,
//   when the log is not empty, "\r\n\r\nSocket log:\r\n" and the log, cut to 1024
//   characters followed by "..." when longer.
// - After startTls everything goes through TLS with the peer's certificate checked.
// Thread safety: one thread at a time. Not for fault handlers.
class TrapClientSocket {
public:
    enum class Type { Stream, Datagram };

    TrapClientSocket(std::string host, std::uint16_t port, int timeoutMs, Type type = Type::Stream);
    virtual ~TrapClientSocket();
    TrapClientSocket(const TrapClientSocket&) = delete;
    TrapClientSocket& operator=(const TrapClientSocket&) = delete;

    virtual bool Connect();
    void Disconnect();

    bool connected() const { return m_fd >= 0; }
    bool tlsActive() const;
    const std::string& host() const { return m_host; }
    std::uint16_t port() const { return m_port; }
    int timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // Time allowed for a connection to come up (default: the time-out).
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    // Datagram sockets keep no text log (their bytes are binary).
    void setLogging(bool on) { m_logging = on; }

    // Called after each piece of SendText with the bytes sent and the total.
    void setProgressHandler(std::function<void(std::size_t sent, std::size_t total)> handler) {
        m_progress = std::move(handler);
    }

    // Sends every byte, or fails. `logAs` replaces the bytes in the log when given.
    bool Send(std::string_view data, std::string_view logAs = {});
    bool SendSecret(std::string_view data) { return Send(data, "***\r\n"); }
    // Sends in pieces of at most 1024 bytes, reporting progress after each; the log gets
    // `logAs` instead of the text when given.
    bool SendText(std::string_view text, std::string_view logAs = {});

    // Waits up to the time-out for bytes and appends what arrived (at most maxBytes) to
    // `out`. False on time-out ("Socket timeout."), a closed connection or an error.
    bool receiveSome(std::string& out, std::size_t maxBytes = 65536);

    // Switches the connection to TLS, checking the certificate against the host name or
    // address given at creation.
    bool startTls(const TlsSettings& settings);

    const std::string& connectionLog() const { return m_log; }
    const std::string& errorString() const { return m_error; }
    // Records a failure of the protocol above (the error text as described) and returns
    // false.
    bool fail(std::string_view message);
    // The error text for `message` and `log` as the contract says.
    static std::string errorText(std::string_view message, std::string_view log);

protected:
    void appendLog(std::string_view text);

private:
    bool waitFor(short events, int timeoutMs);
    long rawSend(const char* data, std::size_t size, bool& wouldBlock, short& waitEvents);
    long rawReceive(char* data, std::size_t size, bool& wouldBlock, short& waitEvents);
    bool systemFailure(const char* what, int error);

    struct Tls;

    std::string m_host;
    std::uint16_t m_port;
    int m_timeoutMs;
    int m_connectTimeoutMs;
    Type m_type;
    int m_fd = -1;
    bool m_logging = true;
    std::string m_log;
    std::string m_error;
    std::function<void(std::size_t, std::size_t)> m_progress;
    std::unique_ptr<Tls> m_tls;
};

} // namespace hj::reports
