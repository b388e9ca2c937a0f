#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace hj::platform {

// One HTTP(S) GET through libcurl, run to its end on the calling thread.
//
// Contract:
// - Certificates are always checked, against the system's trust store or, when caFile
//   is given, against the authorities in that file.
// - Only https is spoken; plain http only when allowPlainHttp is set. A redirect may
//   lead only to an allowed scheme (at most five redirects).
// - Only a 2xx reply counts as success; the body of any other reply is not delivered.
// - maxBytes caps the body: a larger announced length, or more bytes, end the transfer.
// - requireLength: the reply must carry a Content-Length and deliver exactly that many
//   bytes (a download that is cut short, or has no length, fails).
// - A connection that does not come up within connectTimeoutSeconds, or a transfer that
//   receives nothing for stallSeconds, fails as timed out.
// - Setting *cancel ends the transfer within about a second.
// - The body goes to `sink` in pieces as it arrives; a sink returning false ends the
//   transfer as a write failure. `progress` gets (announced length or -1, bytes so far)
//   whenever the byte count grows.
// Errors are results, with a message in the program's words; nothing is thrown.
// Thread safety: any thread; requests share nothing. Not for fault handlers.
struct HttpRequest {
    std::string url;
    std::string userAgent;
    std::string acceptTypes = "*/*";
    std::string caFile;
    bool allowPlainHttp = false;
    bool useCache = false;     // false: caches on the way are told to fetch anew
    std::int64_t maxBytes = 0; // 0: no cap
    bool requireLength = false;
    int connectTimeoutSeconds = 15;
    int stallSeconds = 30;
};

enum class HttpStatus {
    Ok,
    Cancelled,
    BadAddress,   // not a URL, or a scheme that is not allowed
    Redirected,   // sent on to a scheme that is not allowed
    NetworkError, // name look-up, connection, TLS or reading failed
    Certificate,  // the server's certificate was not trusted
    TimedOut,     // no connection, or nothing received for stallSeconds
    HttpError,    // a reply other than 2xx
    TooLarge,     // more than maxBytes
    Truncated,    // fewer (or more) bytes than the Content-Length
    NoLength,     // requireLength and no Content-Length
    WriteFailed,  // the sink refused the data
};

struct HttpResult {
    HttpStatus status = HttpStatus::NetworkError;
    long httpCode = 0;               // last reply's status code, 0 when none came
    std::int64_t contentLength = -1; // announced length, -1 when none
    std::int64_t received = 0;       // body bytes handed to the sink
    std::string message;             // UTF-8, empty on success

    bool ok() const { return status == HttpStatus::Ok; }
};

using HttpSink = std::function<bool(const char* data, std::size_t size)>;
using HttpProgress = std::function<void(std::int64_t total, std::int64_t received)>;

// True when the URL's scheme is https, or http and plain http is allowed
// (case-insensitive; anything without "://" is not a URL).
bool httpSchemeAllowed(const std::string& url, bool allowPlainHttp);

HttpResult httpGet(const HttpRequest& request, const HttpSink& sink,
                   const std::atomic<bool>* cancel = nullptr, const HttpProgress& progress = {});

} // namespace hj::platform
