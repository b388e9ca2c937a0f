/*
 * A client socket with timeouts, an optional TLS layer and a log of its traffic. Connect resolves
 * the host and tries each address with a non-blocking connect. Send, SendText and receiveSome then
 * move bytes through rawSend and rawReceive, which use the plain socket until startTls succeeds
 * and the OpenSSL session afterwards, waiting in waitFor whenever a call would block. Every
 * failure goes through fail, which builds m_error from the message and the log, and several
 * failures also disconnect. m_tls is set only after a finished handshake, and Disconnect clears
 * both it and the descriptor.
 */
#include "reports/net/TrapClientSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hj::reports {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kErrorTextLimit = 1024;
// Piece size for SendText; progress is reported after each piece.
constexpr std::size_t kSendPiece = 1024;

// Milliseconds left until deadline, never negative, so poll is never given a negative (infinite)
// timeout.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Gives an empty string for families other than IPv4 and IPv6.
std::string addressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    }
    return text;
}

// True for a numeric IPv4 or IPv6 host, which startTls verifies as an IP address rather than a
// name.
bool isAddressLiteral(const std::string& host) {
    in6_addr v6;
    in_addr v4;
    return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// OpenSSL writes with write(2): a peer that has gone away would raise SIGPIPE. The
// signal is held back for the calling thread while TLS writes, and a pending one is
// taken before it is let through again.
class SigpipeGuard {
public:
    // Records whether SIGPIPE was already pending before blocking it, so the destructor takes only
    // a signal raised while the guard was alive.
    SigpipeGuard() {
        sigset_t pipeSet;
        sigemptyset(&pipeSet);
        sigaddset(&pipeSet, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSet, &m_old);
    }
    ~SigpipeGuard() {
        if (!m_wasPending) {
            sigset_t pipeSet;
            sigemptyset(&pipeSet);
            sigaddset(&pipeSet, SIGPIPE);
            sigset_t pending;
            sigpending(&pending);
            // A SIGPIPE raised during the guarded writes is taken with a zero timeout, so
            // unblocking below does not deliver it; one pending from before is left alone.
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec zero{0, 0};
                sigtimedwait(&pipeSet, nullptr, &zero);
            }
        }
        // The old mask is restored last, after any SIGPIPE of our own has been consumed.
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t m_old;
    bool m_wasPending = false;
};

// Drains OpenSSL's error queue for this thread into one text joined by "; ". It is empty when the
// queue holds nothing.
std::string openSslErrors() {
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) {
            text += "; ";
        }
        text += buffer;
    }
    return text;
}

} // namespace

// Owns the OpenSSL context and session; the session is freed before the context it was made from.
struct TrapClientSocket::Tls {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    ~Tls() {
        if (ssl != nullptr) {
            SSL_free(ssl);
        }
        if (context != nullptr) {
            SSL_CTX_free(context);
        }
    }
};

TrapClientSocket::TrapClientSocket(std::string host, std::uint16_t port, int timeoutMs, Type type)
    : m_host(std::move(host)), m_port(port), m_timeoutMs(timeoutMs), m_connectTimeoutMs(timeoutMs),
      m_type(type) {}

TrapClientSocket::~TrapClientSocket() {
    Disconnect();
}

bool TrapClientSocket::tlsActive() const {
    return m_tls != nullptr;
}

// Builds the error text: the message alone when there is no log, the log alone when it already
// contains the message, and otherwise both under their own headings.
std::string TrapClientSocket::errorText(std::string_view message, std::string_view log) {
    std::string text = "Error log:\r\n";
    if (log.empty()) {
        text += message;
    } else if (!message.empty() && log.find(message) != std::string_view::npos) {
        text += log;
    } else {
        text += message;
        text += "\r\n\r\nSocket log:\r\n";
        text += log;
    }
    // Cuts at 1024 bytes, stepping back over UTF-8 continuation bytes (10xxxxxx). If byte 1024
    // continues a character begun at byte 1023, the text keeps 1023 bytes followed by "...".
    if (text.size() > kErrorTextLimit) {
        std::size_t cut = kErrorTextLimit;
        // Never split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text.resize(cut);
        text += "...";
    }
    return text;
}

bool TrapClientSocket::fail(std::string_view message) {
    m_error = errorText(message, m_log);
    return false;
}

// Turns an errno into a message with strerror, e.g. Error into "send": "Broken pipe", and closes
// the connection.
bool TrapClientSocket::systemFailure(const char* what, int error) {
    std::string message = "Error into \"";
    message += what;
    message += "\": \"";
    message += std::strerror(error);
    message += "\"";
    fail(message);
    Disconnect();
    return false;
}

void TrapClientSocket::appendLog(std::string_view text) {
    if (m_logging) {
        m_log += text;
    }
}

// Each Connect starts from a closed socket with an empty log and error, so errorString() describes
// only the latest attempt.
bool TrapClientSocket::Connect() {
    Disconnect();
    m_log.clear();
    m_error.clear();

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = m_type == Type::Stream ? SOCK_STREAM : SOCK_DGRAM;
    addrinfo* found = nullptr;
    // The port goes to getaddrinfo as a decimal service string; an empty host fails before any
    // lookup.
    const std::string service = std::to_string(m_port);
    if (m_host.empty() || ::getaddrinfo(m_host.c_str(), service.c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        return fail("Unable to resolve host \"" + m_host + "\".");
    }

    std::string lastError = "no address";
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        // Sockets are non-blocking so connect can be bounded by the timeout, and close-on-exec so
        // child processes do not inherit them.
        const int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            lastError = std::strerror(errno);
            continue;
        }
        int result = ::connect(fd, entry->ai_addr, entry->ai_addrlen);
        if (result != 0 && errno == EINPROGRESS) {
            pollfd item{fd, POLLOUT, 0};
            // Each address gets its own full connect timeout, so a host with several unreachable
            // addresses can take that many times as long.
            const auto deadline = Clock::now() + std::chrono::milliseconds(m_connectTimeoutMs);
            int ready = 0;
            // poll is retried after a signal with only the time still left.
            do {
                ready = ::poll(&item, 1, remainingMs(deadline));
            } while (ready < 0 && errno == EINTR);
            if (ready == 0) {
                ::close(fd);
                lastError = "Connection timed out";
                continue;
            }
            int soError = 0;
            socklen_t length = sizeof soError;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
            if (soError != 0) {
                errno = soError;
                result = -1;
            } else {
                result = 0;
            }
        }
        if (result != 0) {
            lastError = std::strerror(errno);
            ::close(fd);
            continue;
        }
        // The first address that connects is kept, and later entries are not tried.
        m_fd = fd;
        appendLog("Connected to " + addressText(entry->ai_addr) + " port " + std::to_string(m_port) + "\r\n");
        break;
    }
    ::freeaddrinfo(found);
    // lastError holds the reason from the last address tried, or "no address".
    if (m_fd < 0) {
        return fail("Connection error: \"" + lastError + "\"");
    }
    return true;
}

void TrapClientSocket::Disconnect() {
    // SSL_shutdown writes to the socket, so it is attempted only while the descriptor is open and
    // under the SIGPIPE guard.
    if (m_tls != nullptr && m_fd >= 0) {
        SigpipeGuard guard;
        SSL_shutdown(m_tls->ssl);
    }
    // The TLS session is freed before the descriptor it uses is closed.
    m_tls.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Retries after a signal with only the time left; false on timeout or on any other poll error.
bool TrapClientSocket::waitFor(short events, int timeoutMs) {
    pollfd item{m_fd, events, 0};
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int ready = ::poll(&item, 1, remainingMs(deadline));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

// Writes once through the plain socket or the TLS session. wouldBlock marks a result worth
// retrying, and waitEvents says what to wait for, since TLS can need readable data during a write.
long TrapClientSocket::rawSend(const char* data, std::size_t size, bool& wouldBlock, short& waitEvents) {
    wouldBlock = false;
    waitEvents = POLLOUT;
    if (m_tls == nullptr) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE on the plain path; the TLS path
        // uses SigpipeGuard instead.
        const ssize_t sent = ::send(m_fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            wouldBlock = true;
        }
        return sent;
    }
    SigpipeGuard guard;
    ERR_clear_error();
    // SSL_write takes an int length, so at most 1 GiB goes per call and Send loops for the rest.
    const int sent = SSL_write(m_tls->ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
    if (sent > 0) {
        return sent;
    }
    const int error = SSL_get_error(m_tls->ssl, sent);
    if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
        wouldBlock = true;
        waitEvents = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
        return -1;
    }
    // Errors that are not system errors get EPROTO so the strerror text later still says
    // something; an SSL_ERROR_SYSCALL keeps its own errno.
    if (error != SSL_ERROR_SYSCALL || errno == 0) {
        errno = EPROTO;
    }
    return -1;
}

// Reads once. On a stream, 0 means the peer closed, either by closing the socket or by a TLS
// close_notify (SSL_ERROR_ZERO_RETURN).
long TrapClientSocket::rawReceive(char* data, std::size_t size, bool& wouldBlock, short& waitEvents) {
    wouldBlock = false;
    waitEvents = POLLIN;
    if (m_tls == nullptr) {
        const ssize_t got = ::recv(m_fd, data, size, 0);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            wouldBlock = true;
        }
        return got;
    }
    ERR_clear_error();
    const int got = SSL_read(m_tls->ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
    if (got > 0) {
        return got;
    }
    const int error = SSL_get_error(m_tls->ssl, got);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        wouldBlock = true;
        waitEvents = error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
        return -1;
    }
    if (error == SSL_ERROR_ZERO_RETURN) {
        return 0;
    }
    if (error != SSL_ERROR_SYSCALL || errno == 0) {
        errno = EPROTO;
    }
    return -1;
}

// Writes all of data, looping over partial writes. Each wait gets the full timeout again rather
// than sharing one deadline. The data is logged once at the end, or logAs in its place.
bool TrapClientSocket::Send(std::string_view data, std::string_view logAs) {
    if (m_fd < 0) {
        return fail("Not connected.");
    }
    std::size_t done = 0;
    while (done < data.size()) {
        bool wouldBlock = false;
        short events = POLLOUT;
        const long sent = rawSend(data.data() + done, data.size() - done, wouldBlock, events);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        if (!wouldBlock) {
            // A write of 0 bytes is reported as EPIPE.
            return systemFailure("send", sent == 0 ? EPIPE : errno);
        }
        if (!waitFor(events, m_timeoutMs)) {
            fail("Socket timeout.");
            Disconnect();
            return false;
        }
    }
    appendLog(logAs.empty() ? data : logAs);
    return true;
}

// Sends in pieces of 1024 bytes and reports progress after each, so 2500 bytes give (1024, 2500),
// (2048, 2500) and (2500, 2500). Logging is off for the pieces and restored on every exit, so the
// text, or logAs instead, appears in the log once.
bool TrapClientSocket::SendText(std::string_view text, std::string_view logAs) {
    std::size_t done = 0;
    const bool logging = m_logging;
    m_logging = false;
    while (done < text.size()) {
        const std::size_t piece = std::min(kSendPiece, text.size() - done);
        if (!Send(text.substr(done, piece))) {
            m_logging = logging;
            return false;
        }
        done += piece;
        if (m_progress) {
            m_progress(done, text.size());
        }
    }
    m_logging = logging;
    appendLog(logAs.empty() ? text : logAs);
    return true;
}

// Reads one chunk of 1 to 65536 bytes, whatever maxBytes asks, and appends it to out and the log.
// All retries share one deadline. A timeout here keeps the connection open, while a closed peer or
// a system error closes it.
bool TrapClientSocket::receiveSome(std::string& out, std::size_t maxBytes) {
    if (m_fd < 0) {
        return fail("Not connected.");
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    std::string buffer(std::max<std::size_t>(1, std::min<std::size_t>(maxBytes, 65536)), '\0');
    for (;;) {
        bool wouldBlock = false;
        short events = POLLIN;
        const long got = rawReceive(buffer.data(), buffer.size(), wouldBlock, events);
        if (got > 0) {
            const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
            out += piece;
            appendLog(piece);
            return true;
        }
        if (got == 0) {
            fail("The server closed the connection.");
            Disconnect();
            return false;
        }
        if (!wouldBlock) {
            return systemFailure("recv", errno);
        }
        const int left = remainingMs(deadline);
        if (left <= 0 || !waitFor(events, left)) {
            return fail("Socket timeout.");
        }
    }
}

// The new session stays in a local object until the handshake succeeds, so tlsActive() stays false
// on any failure and the local object frees what was built. Failures before the handshake leave
// the plain connection open; a failed or timed-out handshake closes it.
bool TrapClientSocket::startTls(const TlsSettings& settings) {
    if (m_fd < 0) {
        return fail("Not connected.");
    }
    auto tls = std::make_unique<Tls>();
    tls->context = SSL_CTX_new(TLS_client_method());
    if (tls->context == nullptr) {
        return fail("TLS is not available: " + openSslErrors());
    }
    // Protocols below TLS 1.2 are refused, and the server's certificate must verify against
    // settings.caFile or, when that is empty, the default trust paths.
    SSL_CTX_set_min_proto_version(tls->context, TLS1_2_VERSION);
    SSL_CTX_set_verify(tls->context, SSL_VERIFY_PEER, nullptr);
    const int loaded = settings.caFile.empty()
                           ? SSL_CTX_set_default_verify_paths(tls->context)
                           : SSL_CTX_load_verify_locations(tls->context, settings.caFile.c_str(), nullptr);
    if (loaded != 1) {
        return fail("Cannot read the trusted certificates \"" + settings.caFile + "\": " + openSslErrors());
    }
    // Partial writes let SSL_write return fewer bytes than asked, which Send's loop handles; the
    // moving-buffer mode lets a retried write come from a different address.
    SSL_CTX_set_mode(tls->context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    tls->ssl = SSL_new(tls->context);
    if (tls->ssl == nullptr || SSL_set_fd(tls->ssl, m_fd) != 1) {
        return fail("TLS is not available: " + openSslErrors());
    }
    // A numeric host is checked against the certificate's IP addresses; a name is sent as SNI and
    // checked against the certificate's names.
    if (isAddressLiteral(m_host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls->ssl), m_host.c_str());
    } else {
        SSL_set_tlsext_host_name(tls->ssl, m_host.c_str());
        SSL_set1_host(tls->ssl, m_host.c_str());
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    for (;;) {
        ERR_clear_error();
        // The guard is made inside the loop, so SIGPIPE is held back only during each SSL_connect
        // call, not while waiting.
        SigpipeGuard guard;
        const int result = SSL_connect(tls->ssl);
        if (result == 1) {
            break;
        }
        const int error = SSL_get_error(tls->ssl, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            const int left = remainingMs(deadline);
            if (left <= 0 || !waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, left)) {
                fail("Socket timeout.");
                Disconnect();
                return false;
            }
            continue;
        }
        // A failed certificate check is reported by its verify error; otherwise OpenSSL's queued
        // errors are shown, and an empty queue gives "the connection was closed".
        const long verify = SSL_get_verify_result(tls->ssl);
        std::string reason = verify != X509_V_OK ? std::string("certificate not trusted: ") +
                                                       X509_verify_cert_error_string(verify)
                                                 : openSslErrors();
        if (reason.empty()) {
            reason = "the connection was closed";
        }
        fail("TLS handshake with \"" + m_host + "\" failed: " + reason);
        Disconnect();
        return false;
    }
    m_tls = std::move(tls);
    appendLog("[TLS session started]\r\n");
    return true;
}

} // namespace hj::reports
