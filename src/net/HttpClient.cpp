/*
 * Runs HTTP(S) GET and POST requests and FTP uploads through a libcurl that is loaded at run time,
 * with its entry points bound into one shared function table. A request first passes refuseEarly's
 * scheme and sign-in checks. perform then configures one easy handle and points the header, body,
 * progress and read callbacks at a Transfer record on its stack. After the transfer it maps
 * libcurl's code, plus the reason a callback left in Transfer::stop, to an HttpResult. HttpSession
 * owns a share handle that perform attaches to each handle; the free functions pass none.
 */
#include "net/HttpClient.h"

#include "dynload/SystemLibrary.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace hj::net {

namespace {

// Hard ceiling for request.maxRedirects, which is clamped into 0..5 when the handle is set up: a
// request asking for 20 gets 5, one asking for -3 gets 0.
constexpr long kRedirectLimit = 5;

// libcurl and the TLS, Kerberos and LDAP libraries behind it are opened on the first
// request, not at the program's start.
struct Curl {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_share_init) share_init = nullptr;
    decltype(&::curl_share_setopt) share_setopt = nullptr;
    decltype(&::curl_share_cleanup) share_cleanup = nullptr;
};
// The function table every helper calls through. perform uses it only after loadCurl returned
// true, and the callbacks run only inside easy_perform. The session destructor reaches
// share_cleanup only when a share was made, which also needed loadCurl to succeed.
Curl lib;

hj::dynload::SystemLibrary& curlLibrary() {
    // A function-local static, so the library object is built on the first call, and C++ makes
    // that construction happen once even when several threads arrive together.
    static hj::dynload::SystemLibrary library("libcurl.so.4", "libcurl4");
    return library;
}

// Every request passes here first; curl_global_init is not thread-safe, open() runs it once.
bool loadCurl() {
    // The lambda binds each entry point by name and then starts libcurl. loadCurl's answer is
    // whatever open returns.
    return curlLibrary().open([](hj::dynload::SystemLibrary& l) {
        l.bind(lib.global_init, "curl_global_init");
        l.bind(lib.easy_init, "curl_easy_init");
        l.bind(lib.easy_setopt, "curl_easy_setopt");
        l.bind(lib.easy_perform, "curl_easy_perform");
        l.bind(lib.easy_getinfo, "curl_easy_getinfo");
        l.bind(lib.easy_strerror, "curl_easy_strerror");
        l.bind(lib.easy_cleanup, "curl_easy_cleanup");
        l.bind(lib.slist_append, "curl_slist_append");
        l.bind(lib.slist_free_all, "curl_slist_free_all");
        l.bind(lib.share_init, "curl_share_init");
        l.bind(lib.share_setopt, "curl_share_setopt");
        l.bind(lib.share_cleanup, "curl_share_cleanup");
        // Guards the call so a library without this symbol is not entered through a null pointer.
        if (lib.global_init != nullptr) {
            lib.global_init(CURL_GLOBAL_DEFAULT);
        }
    });
}

std::string lowerScheme(const std::string& url) {
    const auto end = url.find("://");
    if (end == std::string::npos || end == 0) {
        return {};
    }
    std::string scheme = url.substr(0, end);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

// Loopback stays direct whatever the proxy settings; the user's own exceptions still hold.
std::string noProxyList() {
    std::string list = "localhost,127.0.0.1,::1";
    // The lowercase variable is checked first, and only the first non-empty one is used.
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            list += ',';
            list += value;
            break;
        }
    }
    return list;
}

// Per-request state shared by the header, body and progress callbacks through their user pointer.
// It lives on perform's stack and is read back after easy_perform returns. received counts the
// bytes the sink accepted, reported and uploadReported hold the last values handed to the hooks,
// and length stays -1 until the first body piece reads the announced length.
struct Transfer {
    CURL* curl = nullptr;
    const HttpRequest* request = nullptr;
    const HttpSink* sink = nullptr;
    const HttpHooks* hooks = nullptr;
    std::string statusText;
    std::int64_t received = 0;
    std::int64_t reported = 0;
    std::int64_t uploadReported = 0;
    std::int64_t length = -1;
    bool lengthChecked = false;
    // Stall watch: any header, body or upload byte in either direction counts.
    std::int64_t headerBytes = 0;
    // Starts at -1, below any real byte sum, so the first progress callback always counts as
    // movement and starts the stall clock.
    std::int64_t moved = -1;
    std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
    HttpStatus stop = HttpStatus::Ok; // why a callback ended the transfer
};

// Gives -1 both when the reply announced no length and when the query itself fails.
std::int64_t announcedLength(CURL* curl) {
    curl_off_t length = -1;
    if (lib.easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
        return -1;
    }
    return length;
}

// Uploads are FTP, so status-line parsing and the 2xx rule are skipped for them.
bool speaksHttp(const HttpRequest& request) {
    return request.method != HttpMethod::Upload;
}

// libcurl hands over one header line per call. Returning the byte count unchanged keeps the
// transfer going, because libcurl fails the transfer on any other return value.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    t->headerBytes += std::int64_t(bytes);
    // One call per header line; a status line starts each reply (redirects, interim answers).
    long code = 0;
    std::string text;
    // Only a status line changes statusText. A later status line overwrites an earlier one, so
    // after a redirect the text is the final reply's.
    if (speaksHttp(*t->request) && parseStatusLines(std::string_view(data, bytes), code, text)) {
        t->statusText = std::move(text);
    }
    return bytes;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // The headers of the reply that carries the body are complete by now.
    if (!t->lengthChecked) {
        t->lengthChecked = true;
        long code = 0;
        lib.easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
        // A non-2xx body never reaches the sink. For a 404, stop becomes HttpError and the write
        // error makes easy_perform return CURLE_WRITE_ERROR, which perform routes by stop.
        if (speaksHttp(*t->request) && (code < 200 || code > 299)) {
            t->stop = HttpStatus::HttpError;
            return CURL_WRITEFUNC_ERROR;
        }
        const std::int64_t length = announcedLength(t->curl);
        t->length = length;
        // -1 means the reply carried no Content-Length.
        if (t->request->requireLength && length < 0) {
            t->stop = HttpStatus::NoLength;
            return CURL_WRITEFUNC_ERROR;
        }
        // An announced length over the cap is refused before any byte is stored: maxBytes 1000
        // with length 5000 gives TooLarge.
        if (t->request->maxBytes > 0 && length > t->request->maxBytes) {
            t->stop = HttpStatus::TooLarge;
            return CURL_WRITEFUNC_ERROR;
        }
    }
    // The running total also covers replies with no length or a false one. With 900 received and a
    // 200-byte piece, 1100 > 1000 stops the transfer, and nothing from that piece reaches the
    // sink.
    if (t->request->maxBytes > 0 && t->received + std::int64_t(bytes) > t->request->maxBytes) {
        t->stop = HttpStatus::TooLarge;
        return CURL_WRITEFUNC_ERROR;
    }
    // An empty sink function is allowed; the bytes are then counted but kept nowhere.
    if (bytes > 0 && *t->sink && !(*t->sink)(data, bytes)) {
        t->stop = HttpStatus::WriteFailed;
        return CURL_WRITEFUNC_ERROR;
    }
    // Counted only after the sink accepted the piece, so received matches what the sink holds.
    t->received += std::int64_t(bytes);
    return bytes;
}

// libcurl calls this about once a second and whenever data moves. Returning non-zero aborts the
// transfer with CURLE_ABORTED_BY_CALLBACK, and stop records which reason applied.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t uploadTotal, curl_off_t uploaded) {
    auto* t = static_cast<Transfer*>(user);
    if (t->hooks->cancel != nullptr && t->hooks->cancel->load()) {
        t->stop = HttpStatus::Cancelled;
        return 1;
    }
    // Nothing moved for stallSeconds (before the reply, in its middle, or while the request
    // body goes out) ends the transfer. Measured here: libcurl's low-speed average takes
    // several times as long to notice a stall.
    const auto now = std::chrono::steady_clock::now();
    // Any change in the summed counters resets the clock. If the sum stays at 4096 for
    // stallSeconds (30 by default), the transfer ends as TimedOut. A stallSeconds of 0 or less is
    // raised to one second.
    const std::int64_t moved = t->headerBytes + t->received + downloaded + uploaded;
    if (moved != t->moved) {
        t->moved = moved;
        t->lastMove = now;
    } else if (now - t->lastMove >= std::chrono::seconds(std::max(1, t->request->stallSeconds))) {
        t->stop = HttpStatus::TimedOut;
        return 1;
    }
    // Reported only when the body count grew; the total passed is -1 when no length was announced.
    if (t->hooks->progress && t->received != t->reported) {
        t->reported = t->received;
        t->hooks->progress(t->length, t->received);
    }
    // Upload progress is reported only once libcurl knows a total to set it against.
    if (t->hooks->uploadProgress && uploadTotal > 0 && uploaded != t->uploadReported) {
        t->uploadReported = uploaded;
        t->hooks->uploadProgress(uploadTotal, uploaded);
    }
    return 0;
}

// Hands out the request body in pieces from the view that perform owns, shortening it each time.
// For a 10000-byte body and 4096-byte buffers it returns 4096, 4096, 1808 and then 0, which
// libcurl takes as the end of the upload.
std::size_t onRead(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string_view*>(user);
    const std::size_t n = std::min(body->size(), size * count);
    std::memcpy(data, body->data(), n);
    body->remove_prefix(n);
    return n;
}

// Appends the detail in fullwidth parentheses; an empty detail leaves the text as it is.
std::string withDetail(const std::string& text, const std::string& detail) {
    if (detail.empty()) {
        return text;
    }
    return text + "（" + detail + "）";
}

// Takes the result by value, so fields already filled in (httpCode, effectiveUrl, received)
// survive into the failure.
HttpResult fail(HttpResult result, HttpStatus status, int curlCode, std::string message, std::string detail) {
    result.status = status;
    result.curlCode = curlCode;
    result.message = std::move(message);
    result.detail = std::move(detail);
    return result;
}

std::string tooLargeText(const HttpRequest& request) {
    return "服务器返回的数据超过 " + std::to_string(request.maxBytes) + " 字节的上限";
}

// The detail reads "HTTP 404 Not Found", or "HTTP 404" when the reply gave no reason phrase;
// curlCode stays 0 because libcurl itself did not fail.
HttpResult httpErrorResult(HttpResult result) {
    const std::string code = std::to_string(result.httpCode);
    std::string detail = "HTTP " + code + (result.statusText.empty() ? "" : " " + result.statusText);
    return fail(std::move(result), HttpStatus::HttpError, 0, "服务器返回错误 " + code, std::move(detail));
}

// Deleters that let unique_ptr free the easy handle and header list through the loaded table on
// every return path.
struct CurlFree {
    void operator()(CURL* c) const { lib.easy_cleanup(c); }
};
struct SlistFree {
    void operator()(curl_slist* l) const { lib.slist_free_all(l); }
};

// Refusals made before anything is sent.
bool refuseEarly(const HttpRequest& request, HttpResult& result) {
    // Uploads accept ftp and ftps whatever allowPlainHttp says; whether TLS is required is decided
    // later through CURLOPT_USE_SSL.
    const std::string scheme = lowerScheme(request.url);
    if (request.method == HttpMethod::Upload) {
        if (scheme != "ftp" && scheme != "ftps") {
            result = fail(result, HttpStatus::BadAddress, CURLE_UNSUPPORTED_PROTOCOL,
                          "网址必须以 ftp:// 或 ftps:// 开头：" + request.url,
                          "Not an FTP address: " + request.url);
            return true;
        }
        return false;
    }
    if (!httpSchemeAllowed(request.url, request.allowPlainHttp)) {
        result = fail(result, HttpStatus::BadAddress, CURLE_UNSUPPORTED_PROTOCOL,
                      request.allowPlainHttp ? "网址必须以 https:// 或 http:// 开头：" + request.url
                                             : "网址必须以 https:// 开头：" + request.url,
                      "Not an allowed web address: " + request.url);
        return true;
    }
    // Only an http URL trips this; https passes, and the refusal happens before libcurl is even
    // loaded.
    if (!request.userName.empty() && scheme == "http" && !request.allowPlainLogin) {
        result = fail(result, HttpStatus::LoginRefused, CURLE_LOGIN_DENIED,
                      "用户名和密码不能通过未加密的 http 连接发送：" + request.url,
                      "Signing in over plain HTTP is not allowed.");
        return true;
    }
    return false;
}

// The early refusal comes before loadCurl, so a bad address is reported as such even on a system
// without libcurl.
HttpResult perform(void* share, const HttpRequest& request, const HttpSink& sink, const HttpHooks& hooks) {
    HttpResult result;
    if (refuseEarly(request, result)) {
        return result;
    }
    if (!loadCurl()) {
        return fail(result, HttpStatus::NetworkError, CURLE_FAILED_INIT,
                    "无法建立网络连接（" + curlLibrary().errorText() + "）", curlLibrary().errorText());
    }
    std::unique_ptr<CURL, CurlFree> curl(lib.easy_init());
    if (!curl) {
        return fail(result, HttpStatus::NetworkError, CURLE_FAILED_INIT,
                    "无法建立网络连接（libcurl 初始化失败）", "The web client could not start.");
    }
    CURL* c = curl.get();
    const bool upload = request.method == HttpMethod::Upload;
    const std::string scheme = lowerScheme(request.url);
    Transfer t{c, &request, &sink, &hooks};
    // A separate view that onRead consumes, leaving request.body untouched.
    std::string_view uploadBody = request.body;
    // libcurl writes its message here during easy_perform; zeroing it means an empty first byte
    // shows that nothing was written.
    char errorText[CURL_ERROR_SIZE] = {};

    std::unique_ptr<curl_slist, SlistFree> headers;
    // slist_append returns the list head, the same pointer once the list exists. Releasing before
    // reset keeps unique_ptr from freeing the list that next still heads. If append fails, the old
    // list stays and that header is dropped.
    const auto addHeader = [&headers](const std::string& line) {
        curl_slist* next = lib.slist_append(headers.get(), line.c_str());
        if (next != nullptr) {
            headers.release();
            headers.reset(next);
        }
    };

    if (share != nullptr) {
        lib.easy_setopt(c, CURLOPT_SHARE, static_cast<CURLSH*>(share));
    }
    lib.easy_setopt(c, CURLOPT_COOKIEFILE, ""); // the cookie engine, in memory only
    lib.easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    lib.easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals, such as for name look-up timeouts, which would not work
    // with requests running on several threads.
    lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 makes libcurl check that the certificate names the host it connected to.
    lib.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) {
        lib.easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str());
    }
    if (!request.userAgent.empty()) {
        lib.easy_setopt(c, CURLOPT_USERAGENT, request.userAgent.c_str());
    }
    // At least one second; a zero or negative setting becomes 1.
    lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(std::max(1, request.connectTimeoutSeconds)));
    if (request.maxBytes > 0) {
        // Lets libcurl refuse an oversize announced length itself, which comes back as
        // CURLE_FILESIZE_EXCEEDED.
        lib.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxBytes));
    }
    const std::string noProxy = noProxyList();
    lib.easy_setopt(c, CURLOPT_NOPROXY, noProxy.c_str());
    // With no host set, libcurl picks its proxy from the environment variables.
    if (!request.proxy.host.empty()) {
        lib.easy_setopt(c, CURLOPT_PROXY, request.proxy.host.c_str());
        lib.easy_setopt(c, CURLOPT_PROXYPORT, long(request.proxy.port));
        if (!request.proxy.userName.empty()) {
            lib.easy_setopt(c, CURLOPT_PROXYUSERNAME, request.proxy.userName.c_str());
            lib.easy_setopt(c, CURLOPT_PROXYPASSWORD, request.proxy.password.c_str());
        }
    }
    if (!request.userName.empty()) {
        lib.easy_setopt(c, CURLOPT_USERNAME, request.userName.c_str());
        lib.easy_setopt(c, CURLOPT_PASSWORD, request.password.c_str());
    }

    if (upload) {
        lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
        lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        // FTP sends the password as it is: only inside TLS unless plain sign-in is allowed.
        long useSsl = CURLUSESSL_NONE;
        // Without allowPlainHttp, TLS is always required. With allowPlainHttp, a user without
        // allowPlainLogin still requires TLS, a user with allowPlainLogin tries TLS and falls
        // back, and no user means no TLS.
        if (!request.allowPlainHttp || (!request.userName.empty() && !request.allowPlainLogin)) {
            useSsl = CURLUSESSL_ALL;
        } else if (!request.userName.empty()) {
            useSsl = CURLUSESSL_TRY;
        }
        lib.easy_setopt(c, CURLOPT_USE_SSL, useSsl);
        lib.easy_setopt(c, CURLOPT_UPLOAD, 1L);
        lib.easy_setopt(c, CURLOPT_READFUNCTION, onRead);
        lib.easy_setopt(c, CURLOPT_READDATA, &uploadBody);
        // Gives libcurl the exact size, so onRead's final 0 matches the announced length.
        lib.easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.body.size()));
    } else {
        const char* schemes = request.allowPlainHttp ? "https,http" : "https";
        lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, schemes);
        // Once encrypted, a redirect never leads back to plain http.
        lib.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, scheme == "https" ? "https" : schemes);
        lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        // Clamped into 0..kRedirectLimit whatever the request asks for.
        lib.easy_setopt(c, CURLOPT_MAXREDIRS, std::clamp(long(request.maxRedirects), 0L, kRedirectLimit));
        lib.easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        if (!request.userName.empty()) {
            // Only Basic is offered, so the credentials go out with the request itself.
            lib.easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        }
        addHeader("Accept: " + (request.acceptTypes.empty() ? std::string("*/*") : request.acceptTypes));
        if (!request.useCache) {
            addHeader("Cache-Control: no-cache");
            addHeader("Pragma: no-cache");
        }
        if (request.method == HttpMethod::Post) {
            lib.easy_setopt(c, CURLOPT_POST, 1L);
            // libcurl reads the body from this pointer during the transfer without copying it. The
            // explicit size lets a string_view body that is not NUL-terminated, or that holds NUL
            // bytes, go out whole.
            lib.easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
            lib.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            if (!request.contentType.empty()) {
                addHeader("Content-Type: " + request.contentType);
            }
            // An empty Expect header stops libcurl from adding "Expect: 100-continue" to larger
            // POSTs and waiting for an interim reply.
            addHeader("Expect:");
        }
        // The list must outlive easy_perform; the unique_ptr frees it only when perform returns.
        lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    }
    lib.easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    lib.easy_setopt(c, CURLOPT_HEADERDATA, &t);
    lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    lib.easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // The transfer-info callback is called only while progress is switched on, and the stall watch
    // and cancel flag depend on it.
    lib.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    lib.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    lib.easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    // Blocks until the transfer ends; every callback runs on this thread inside this call.
    const CURLcode code = lib.easy_perform(c);
    // httpCode stays 0 when no reply came.
    lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.httpCode);
    char* effective = nullptr;
    if (lib.easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
        result.effectiveUrl = effective;
    }
    if (!upload) {
        result.statusText = t.statusText;
    }
    result.contentLength = upload ? -1 : announcedLength(c);
    result.received = t.received;
    // Prefers libcurl's specific message in errorText over the generic text for the code.
    const std::string curlText = errorText[0] != '\0' ? std::string(errorText) : lib.easy_strerror(code);

    switch (code) {
    case CURLE_OK:
        break;
    // Callback aborts and write errors are told apart by the reason in stop. A sink refusal, and
    // any write error where no reason was recorded, fall to the default WriteFailed branch.
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
        switch (t.stop) {
        case HttpStatus::Cancelled:
            return fail(result, HttpStatus::Cancelled, CURLE_ABORTED_BY_CALLBACK, "已经取消", "Cancelled.");
        case HttpStatus::TimedOut:
            return fail(result, HttpStatus::TimedOut, CURLE_OPERATION_TIMEDOUT,
                        "服务器 " + std::to_string(request.stallSeconds) + " 秒没有送来数据，网络连接超时",
                        "Nothing moved for " + std::to_string(request.stallSeconds) + " seconds.");
        case HttpStatus::HttpError:
            return httpErrorResult(result);
        case HttpStatus::NoLength:
            return fail(result, HttpStatus::NoLength, CURLE_WRITE_ERROR, "服务器没有告知数据长度",
                        "The answer has no length.");
        case HttpStatus::TooLarge:
            return fail(result, HttpStatus::TooLarge, CURLE_WRITE_ERROR, tooLargeText(request),
                        "The answer is too large.");
        default:
            return fail(result, HttpStatus::WriteFailed, CURLE_WRITE_ERROR, "数据无法保存",
                        "The answer could not be stored.");
        }
    // Comes from the CURLOPT_MAXFILESIZE_LARGE cap set above.
    case CURLE_FILESIZE_EXCEEDED:
        return fail(result, HttpStatus::TooLarge, code, tooLargeText(request), "The answer is too large.");
    // refuseEarly already checked the starting scheme, so this code is reported as a redirect to a
    // scheme that is not allowed.
    case CURLE_UNSUPPORTED_PROTOCOL:
        return fail(result, HttpStatus::Redirected, code,
                    withDetail("服务器把请求转到了不允许的网址", errorText), curlText);
    case CURLE_URL_MALFORMAT:
        return fail(result, HttpStatus::BadAddress, code, "网址无效：" + request.url, curlText);
    case CURLE_OPERATION_TIMEDOUT:
        return fail(result, HttpStatus::TimedOut, code, withDetail("网络连接超时", errorText), curlText);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return fail(result, HttpStatus::Certificate, code, withDetail("服务器的证书不可信", errorText),
                    curlText);
    case CURLE_PARTIAL_FILE:
        return fail(result, HttpStatus::Truncated, code, "服务器提前断开了连接，数据不完整", curlText);
    case CURLE_TOO_MANY_REDIRECTS:
        return fail(result, HttpStatus::Redirected, code, "服务器转向次数过多", curlText);
    default:
        return fail(result, HttpStatus::NetworkError, code, withDetail("网络连接失败", curlText), curlText);
    }

    // Catches what onBody could not see: an error reply or missing length with an empty body, and
    // a body that ended short or ran long. An announced 1000 with 800 received gives Truncated.
    if (!upload) {
        if (result.httpCode < 200 || result.httpCode > 299) {
            return httpErrorResult(result);
        }
        if (request.requireLength && result.contentLength < 0) {
            return fail(result, HttpStatus::NoLength, 0, "服务器没有告知数据长度",
                        "The answer has no length.");
        }
        if (result.contentLength >= 0 && result.received != result.contentLength) {
            return fail(result, HttpStatus::Truncated, 0, "收到的数据长度与服务器告知的不符，数据不完整",
                        "The answer is shorter or longer than announced.");
        }
    }
    // Sends a last progress report when the final bytes arrived after the last progress callback.
    if (hooks.progress && t.received != t.reported) {
        hooks.progress(result.contentLength, t.received);
    }
    result.status = HttpStatus::Ok;
    return result;
}

} // namespace

// The share carries cookies and the connection cache across every request of this session. If
// share_init fails, m_share stays null and perform refuses every request.
HttpSession::HttpSession() {
    // Without libcurl the session stays empty and every request says what is missing.
    if (!loadCurl()) {
        return;
    }
    CURLSH* share = lib.share_init();
    if (share != nullptr) {
        lib.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        lib.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    m_share = share;
}

HttpSession::~HttpSession() {
    if (m_share != nullptr) {
        lib.share_cleanup(static_cast<CURLSH*>(m_share));
    }
}

// loadCurl is called again only to tell a missing library, reported with its own error text, apart
// from a failed share.
HttpResult HttpSession::perform(const HttpRequest& request, const HttpSink& sink, const HttpHooks& hooks) {
    if (m_share == nullptr) {
        if (!loadCurl()) {
            return fail(HttpResult{}, HttpStatus::NetworkError, CURLE_FAILED_INIT,
                        "无法建立网络连接（" + curlLibrary().errorText() + "）", curlLibrary().errorText());
        }
        // Without the share the session would silently lose its cookies.
        return fail(HttpResult{}, HttpStatus::NetworkError, CURLE_FAILED_INIT,
                    "无法建立网络连接（libcurl 初始化失败）", "The web client could not start.");
    }
    return hj::net::perform(m_share, request, sink, hooks);
}

// No share is passed, so each request's handle has its own cookie engine and connections.
HttpResult httpRequest(const HttpRequest& request, const HttpSink& sink, const HttpHooks& hooks) {
    return perform(nullptr, request, sink, hooks);
}

HttpResult httpGet(const HttpRequest& request, const HttpSink& sink, const std::atomic<bool>* cancel,
                   const HttpProgress& progress) {
    // No upload progress hook is set.
    return perform(nullptr, request, sink, HttpHooks{cancel, progress, {}});
}

bool httpSchemeAllowed(const std::string& url, bool allowPlainHttp) {
    const std::string scheme = lowerScheme(url);
    return scheme == "https" || (allowPlainHttp && scheme == "http");
}

// Splits on '\n', drops a trailing '\r', and keeps the last status line. Redirect and interim
// headers are followed by the final reply, so "HTTP/1.1 301 Moved" then "HTTP/1.1 200 OK" gives
// 200 and "OK".
bool parseStatusLines(std::string_view headers, long& code, std::string& text) {
    bool found = false;
    std::size_t at = 0;
    while (at < headers.size()) {
        std::size_t end = headers.find('\n', at);
        if (end == std::string_view::npos) {
            end = headers.size();
        }
        std::string_view line = headers.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        at = end + 1;
        // "HTTP/1.1 200 OK", "HTTP/2 404"
        if (line.size() >= 12 && line.substr(0, 5) == "HTTP/") {
            const std::size_t space = line.find(' ');
            // Needs the space and three more characters for the code.
            if (space == std::string_view::npos || space + 4 > line.size()) {
                continue;
            }
            const std::string_view digits = line.substr(space + 1, 3);
            if (digits.find_first_not_of("0123456789") != std::string_view::npos) {
                continue;
            }
            code = (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
            // The reason starts one character past the digits. "HTTP/1.1 200 OK" has its space at
            // 8, so the text starts at 13 and is "OK"; "HTTP/1.1 200" yields an empty text.
            text = space + 5 <= line.size() ? std::string(line.substr(space + 5)) : std::string();
            found = true;
        }
    }
    return found;
}

} // namespace hj::net
