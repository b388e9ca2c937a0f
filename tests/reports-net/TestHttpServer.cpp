#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hj::test {

namespace {

// Returns a lower-cased copy, used for header-name keys. The cast to unsigned char keeps tolower
// defined for bytes above 127.
std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Splits on '&' and appends each decoded pair in order, keeping duplicates. Empty segments, as in
// "a=1&&b=2", are skipped, and a segment without '=' gets an empty value: "flag" gives ("flag",
// ""). Query and body fields go into the same vector.
void parseUrlEncoded(const std::string& text, std::vector<std::pair<std::string, std::string>>& fields) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string pair = text.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        if (!pair.empty()) {
            fields.emplace_back(formDecode(pair.substr(0, eq)),
                                eq == std::string::npos ? std::string() : formDecode(pair.substr(eq + 1)));
        }
        // Steps past the '&'; when end was text.size(), this ends the loop.
        start = end + 1;
    }
}

// Returns the text between key=" and the next quote, or empty when the key is absent. For example,
// key "name" on `form-data; name="data"` gives "data".
std::string quotedParameter(const std::string& headers, const std::string& key) {
    const std::size_t at = headers.find(key + "=\"");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + key.size() + 2;
    return headers.substr(start, headers.find('"', start) - start);
}

// Parts follow each "--boundary"; a delimiter followed by "--" is the last one. Otherwise the CR
// LF is skipped, the part headers run to the blank line, and the data runs to the next delimiter.
// Parts with a filename go to files keyed by name, so a later duplicate replaces an earlier one.
// Other parts are appended to fields. Parsing stops at the first part without a header end or a
// following delimiter.
void parseMultipart(TestRequest& request, const std::string& boundary) {
    const std::string delimiter = "--" + boundary;
    std::size_t at = request.body.find(delimiter);
    while (at != std::string::npos) {
        at += delimiter.size();
        if (request.body.compare(at, 2, "--") == 0) {
            break;
        }
        at += 2; // CR LF
        const std::size_t headerEnd = request.body.find("\r\n\r\n", at);
        // The search includes the CR LF before the delimiter, so that line break is not counted as
        // part of the data.
        const std::size_t next = request.body.find("\r\n" + delimiter, at);
        if (headerEnd == std::string::npos || next == std::string::npos) {
            break;
        }
        const std::string headers = request.body.substr(at, headerEnd - at);
        const std::string data = request.body.substr(headerEnd + 4, next - headerEnd - 4);
        const std::string name = quotedParameter(headers, "name");
        if (headers.find("filename=\"") != std::string::npos) {
            request.files[name] = {quotedParameter(headers, "filename"), data};
        } else {
            request.fields.emplace_back(name, data);
        }
        // Points at the next delimiter itself, which the loop head then skips.
        at = next + 2;
    }
}

} // namespace

// Maps '+' to a space and "%XY" to the byte with hex value XY, copying everything else. For
// example, "a+b%2Fc" becomes "a b/c".
std::string formDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Linear search that returns the first match. Query fields are added first, so they win over body
// fields of the same name.
std::string TestRequest::field(const std::string& name) const {
    for (const auto& [k, v] : fields) {
        if (k == name) {
            return v;
        }
    }
    return {};
}

bool TestRequest::hasField(const std::string& name) const {
    for (const auto& field : fields) {
        if (field.first == name) {
            return true;
        }
    }
    return false;
}

// With a certificate path, the constructor loads the PEM certificate and key into a TLS server
// context; without one, it serves plain HTTP. The zeroed address has port 0, so the kernel picks a
// free port, which getsockname reads back into m_port. The thread starts last, after m_listener
// and m_port are set.
TestHttpServer::TestHttpServer(Handler handler, const std::string& certFile, const std::string& keyFile)
    : m_handler(std::move(handler)) {
    if (!certFile.empty()) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(context, certFile.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM);
        m_tls = context;
    }
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 8);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
        // The 50 ms poll timeout lets the loop notice m_stop promptly. Connections are served one
        // after another on this thread, so a slow handler delays the next client.
        while (!m_stop) {
            pollfd item{m_listener, POLLIN, 0};
            if (::poll(&item, 1, 50) <= 0) {
                continue;
            }
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                serve(fd);
                ::close(fd);
            }
        }
    });
}

// m_stop is set before the join so the loop exits within one poll timeout. The listener is closed
// only after the join, so the thread never polls a closed descriptor.
TestHttpServer::~TestHttpServer() {
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
    if (m_tls != nullptr) {
        SSL_CTX_free(static_cast<SSL_CTX*>(m_tls));
    }
}

std::vector<TestRequest> TestHttpServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// The 5 s receive timeout bounds each read, so a silent client cannot hold the server thread
// indefinitely. The TLS handshake runs before any read, and a failed handshake drops the
// connection without recording anything.
void TestHttpServer::serve(int fd) {
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* ssl = nullptr;
    if (m_tls != nullptr) {
        ssl = SSL_new(static_cast<SSL_CTX*>(m_tls));
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            return;
        }
    }
    // Reads up to 16384 bytes from TLS or the plain socket and appends them. Returns false on end
    // of stream, error or timeout.
    auto readSome = [&](std::string& into) {
        char buffer[16384];
        const int got = ssl != nullptr ? SSL_read(ssl, buffer, sizeof buffer)
                                       : static_cast<int>(::recv(fd, buffer, sizeof buffer, 0));
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
        }
        return got > 0;
    };
    std::string data;
    std::size_t headerEnd = std::string::npos;
    // Reads until the blank line that ends the headers. If the peer stops first, nothing is
    // recorded or answered.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (!readSome(data)) {
            if (ssl != nullptr) {
                SSL_free(ssl);
            }
            return;
        }
    }
    TestRequest request;
    const std::string head = data.substr(0, headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    // For example, "GET /a/b.php?x=1 HTTP/1.1" gives method "GET", path "/a/b.php" and query
    // "x=1".
    const std::size_t space1 = requestLine.find(' ');
    const std::size_t space2 = requestLine.find(' ', space1 + 1);
    request.method = requestLine.substr(0, space1);
    const std::string target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    const std::size_t question = target.find('?');
    request.path = target.substr(0, question);
    request.query = question == std::string::npos ? std::string() : target.substr(question + 1);
    // lineEnd indexes the CR LF that ends the previous line, so each header starts two bytes
    // later. Leading spaces are trimmed from values, and a repeated header keeps its last value.
    while (lineEnd != std::string::npos && lineEnd < head.size()) {
        const std::size_t next = head.find("\r\n", lineEnd + 2);
        const std::string line =
            head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers[lower(line.substr(0, colon))] = value;
        }
        lineEnd = next;
    }
    // The body starts with whatever followed the headers in the buffer and is topped up to
    // Content-Length bytes. Without that header, only the bytes already received are kept.
    const std::size_t contentLength =
        request.headers.count("content-length") != 0 ? std::stoul(request.headers["content-length"]) : 0;
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < contentLength && readSome(request.body)) {
    }
    // For example, "a=1; SID=x" gives cookies a="1" and SID="x", with the space after ';' trimmed.
    if (request.headers.count("cookie") != 0) {
        std::string cookies = request.headers["cookie"];
        std::size_t start = 0;
        while (start < cookies.size()) {
            std::size_t end = cookies.find(';', start);
            if (end == std::string::npos) {
                end = cookies.size();
            }
            std::string pair = cookies.substr(start, end - start);
            pair.erase(0, pair.find_first_not_of(' '));
            const std::size_t eq = pair.find('=');
            request.cookies[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
            start = end + 1;
        }
    }
    parseUrlEncoded(request.query, request.fields);
    const std::string type = request.headers["content-type"];
    // The boundary is everything after the 30-character prefix. A content type with different
    // spacing or extra parameters leaves the body unparsed.
    if (type.rfind("multipart/form-data; boundary=", 0) == 0) {
        request.hasMultipartBoundary = true;
        parseMultipart(request, type.substr(30));
    } else if (type == "application/x-www-form-urlencoded") {
        parseUrlEncoded(request.body, request.fields);
    }
    {
        // The request is recorded before the handler runs.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    const TestReply reply = m_handler(request);
    // The reason phrase comes from the status range: below 300 gives "OK", 300 to 399 gives
    // "Found", and anything else, such as 404, gives "Refused".
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                           (reply.status < 300   ? "OK"
                            : reply.status < 400 ? "Found"
                                                 : "Refused") +
                           "\r\n";
    for (const auto& [name, value] : reply.headers) {
        response += name + ": " + value + "\r\n";
    }
    // The fixed headers follow the handler's own. Connection: close matches the
    // one-request-per-connection model, and the caller closes fd after serve returns.
    response += "Content-Type: text/html; charset=UTF-8\r\nConnection: close\r\nContent-Length: " +
                std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
    // The TLS session is shut down before it is freed. The plain send uses MSG_NOSIGNAL so a
    // vanished peer gives an error instead of SIGPIPE.
    if (ssl != nullptr) {
        SSL_write(ssl, response.data(), static_cast<int>(response.size()));
        SSL_shutdown(ssl);
        SSL_free(ssl);
    } else {
        ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
    }
}

} // namespace hj::test
