#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace hj::net {

// The program's one HTTP(S) client, on libcurl: the online update's downloads and the
// report layer's uploads and tracker sessions go through here.
//
// Contract of every request:
// - Certificates are always checked, against the system's trust store or, when caFile
//   is given, only against the authorities in that file.
// - Only https is spoken; plain http only when allowPlainHttp is set. Redirects are
//   followed up to maxRedirects (never more than five), never from https to http and
//   never to a scheme that is not allowed.
// - Only a 2xx reply counts as success; the body of any other reply is not delivered.
// - maxBytes caps the body: a larger announced length, or more bytes, end the transfer.
//   A reply that announces a length must deliver exactly that many bytes.
// - requireLength: the reply must carry a Content-Length.
// - A connection that does not come up within connectTimeoutSeconds, or a transfer that
//   moves nothing (either way) for stallSeconds, fails as timed out.
// - User name and password go out only over an encrypted connection, unless
//   allowPlainLogin is set: over http the request is refused before anything is sent;
//   an FTP upload with a user must switch to TLS.
// - The cookie engine is on: a session keeps cookies (and open connections) from one
//   request to the next; a request without a session has cookies of its own.
// - Loopback addresses never go through a proxy.
// Errors are results, nothing is thrown. Not for fault handlers (allocates, locks).

enum class HttpMethod {
    Get,
    Post,   // body with contentType
    Upload, // body stored as a file by FTP (ftp:// or ftps://); no redirects
};

struct HttpProxy {
    std::string host; // empty: the environment's proxy variables
    std::uint16_t port = 0;
    std::string userName;
    std::string password;
};

struct HttpRequest {
    std::string url;
    std::string userAgent;
    std::string acceptTypes = "*/*";
    std::string caFile;
    bool allowPlainHttp = false; // also plain ftp for uploads
    bool useCache = false;       // false: caches on the way are told to fetch anew
    std::int64_t maxBytes = 0;   // 0: no cap
    bool requireLength = false;
    int connectTimeoutSeconds = 15;
    int stallSeconds = 30;
    int maxRedirects = 5;

    HttpMethod method = HttpMethod::Get;
    std::string_view body; // Post and Upload; must stay valid until the call returns
    std::string contentType;

    std::string userName; // Basic authentication, or the FTP sign-in; empty: none
    std::string password;
    bool allowPlainLogin = false;
    HttpProxy proxy;
};

enum class HttpStatus {
    Ok,
    Cancelled,
    BadAddress,   // not a URL, or a scheme that is not allowed
    Redirected,   // sent on to a scheme that is not allowed, or too often
    NetworkError, // name look-up, connection, TLS or reading failed
    Certificate,  // the server's certificate was not trusted
    TimedOut,     // no connection, or nothing moved for stallSeconds
    HttpError,    // a reply other than 2xx
    TooLarge,     // more than maxBytes
    Truncated,    // fewer (or more) bytes than the Content-Length
    NoLength,     // requireLength and no Content-Length
    WriteFailed,  // the sink refused the data
    LoginRefused, // credentials would have gone out unencrypted
};

struct HttpResult {
    HttpStatus status = HttpStatus::NetworkError;
    long httpCode = 0;               // last reply's status code, 0 when none came
    std::string statusText;          // its reason phrase ("Not Found")
    std::string effectiveUrl;        // where the redirects led
    std::int64_t contentLength = -1; // announced length, -1 when none
    std::int64_t received = 0;       // body bytes handed to the sink
    int curlCode = 0;                // libcurl's code of a failed transfer, 0 when none
    std::string message;             // in the program's words (UTF-8), empty on success
    std::string detail;              // the technical reason in English, empty on success

    bool ok() const { return status == HttpStatus::Ok; }
};

// Gets the body in pieces as it arrives; returning false ends the transfer (WriteFailed).
using HttpSink = std::function<bool(const char* data, std::size_t size)>;
// (total or -1 when unknown, bytes so far), called whenever the count grows.
using HttpProgress = std::function<void(std::int64_t total, std::int64_t done)>;

struct HttpHooks {
    const std::atomic<bool>* cancel = nullptr; // set: the transfer ends within about a second
    HttpProgress progress;                     // body bytes received
    HttpProgress uploadProgress;               // request body bytes sent
};

// A run of requests sharing cookies and connections, as a browser session does.
// Thread safety: one thread at a time.
class HttpSession {
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    HttpResult perform(const HttpRequest& request, const HttpSink& sink, const HttpHooks& hooks = {});

private:
    void* m_share = nullptr;
};

// One request on its own. Thread safety: any thread; requests share nothing.
HttpResult httpRequest(const HttpRequest& request, const HttpSink& sink, const HttpHooks& hooks = {});

// A request without a body, with a cancel flag and download progress.
HttpResult httpGet(const HttpRequest& request, const HttpSink& sink,
                   const std::atomic<bool>* cancel = nullptr, const HttpProgress& progress = {});

// True when the URL's scheme is https, or http and plain http is allowed
// (case-insensitive; anything without "://" is not a URL).
bool httpSchemeAllowed(const std::string& url, bool allowPlainHttp);

// The status code and text of the last response in a run of header blocks (redirects
// and interim answers come first). False when no status line is there. Pure; safe on any
// bytes.
bool parseStatusLines(std::string_view headers, long& code, std::string& text);

} // namespace hj::net
