/*
 * Downloads one URL with the libcurl easy interface and streams the body to a sink the caller
 * gives. httpGet checks the scheme, sets up a handle with headers and options, and shares one
 * Transfer record with two callbacks. onBody applies the length limits and passes data on;
 * onProgress handles cancelling, the stall timeout and progress reports. A callback that stops the
 * transfer writes its reason into Transfer::stop. After curl_easy_perform, httpGet uses that
 * reason to turn curl's code into an HttpStatus and a message. On success it checks the HTTP code
 * again, compares the announced length with the bytes received, and sends a last progress report.
 */
#include "platform/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace hj::platform {

namespace {

// curl_global_init is not thread-safe; every request passes here first.
void initCurlOnce() {
    // call_once runs the initialisation once, even when several threads reach this line at the
    // same time.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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

// Lives on httpGet's stack for one transfer and is passed as the user pointer to both callbacks.
struct Transfer {
    CURL* curl = nullptr;
    const HttpRequest* request = nullptr;
    const HttpSink* sink = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    const HttpProgress* progress = nullptr;
    std::int64_t received = 0;
    std::int64_t reported = 0;
    // -1 means the length is not known yet, or the server did not announce one.
    std::int64_t length = -1;
    bool lengthChecked = false;
    // The stall timer starts when the record is made, so connecting and waiting for the first byte
    // count toward stallSeconds.
    std::chrono::steady_clock::time_point lastData = std::chrono::steady_clock::now();
    std::int64_t lastReceived = 0;
    HttpStatus stop = HttpStatus::Ok; // why a callback ended the transfer
};

std::int64_t announcedLength(CURL* curl) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
        return -1;
    }
    return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // The headers of the reply that carries the body are complete by now.
    if (!t->lengthChecked) {
        t->lengthChecked = true;
        const std::int64_t length = announcedLength(t->curl);
        t->length = length;
        if (t->request->requireLength && length < 0) {
            t->stop = HttpStatus::NoLength;
            return CURL_WRITEFUNC_ERROR;
        }
        // An announced length over the limit is refused before any byte reaches the sink.
        if (t->request->maxBytes > 0 && length > t->request->maxBytes) {
            t->stop = HttpStatus::TooLarge;
            return CURL_WRITEFUNC_ERROR;
        }
    }
    // With maxBytes 1000, 900 bytes received and a 200-byte chunk arriving, the total would be
    // 1100, so the chunk is refused unwritten.
    if (t->request->maxBytes > 0 && t->received + std::int64_t(bytes) > t->request->maxBytes) {
        t->stop = HttpStatus::TooLarge;
        return CURL_WRITEFUNC_ERROR;
    }
    // Empty chunks are not passed to the sink.
    if (bytes > 0 && !(*t->sink)(data, bytes)) {
        t->stop = HttpStatus::WriteFailed;
        return CURL_WRITEFUNC_ERROR;
    }
    t->received += std::int64_t(bytes);
    // Returning any count other than bytes makes curl end with CURLE_WRITE_ERROR.
    return bytes;
}

// curl's own totals are ignored, and t->received is used instead.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->cancel != nullptr && t->cancel->load()) {
        t->stop = HttpStatus::Cancelled;
        return 1;
    }
    // Nothing for stallSeconds (before the reply or in its middle) ends the transfer.
    const auto now = std::chrono::steady_clock::now();
    if (t->received != t->lastReceived) {
        t->lastReceived = t->received;
        t->lastData = now;
    } else if (now - t->lastData >= std::chrono::seconds(std::max(1, t->request->stallSeconds))) {
        t->stop = HttpStatus::TimedOut;
        return 1;
    }
    // A report is sent only when the count has changed since the last one; length may be -1.
    if (t->progress != nullptr && *t->progress && t->received != t->reported) {
        t->reported = t->received;
        (*t->progress)(t->length, t->received);
    }
    return 0;
}

// A non-empty detail is added in full-width parentheses.
std::string withDetail(const std::string& text, const char* detail) {
    if (detail == nullptr || *detail == '\0') {
        return text;
    }
    return text + "（" + detail + "）";
}

// result is taken by value, so the fields httpGet has already filled are kept in the failure
// returned.
HttpResult fail(HttpResult result, HttpStatus status, std::string message) {
    result.status = status;
    result.message = std::move(message);
    return result;
}

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

bool httpSchemeAllowed(const std::string& url, bool allowPlainHttp) {
    const std::string scheme = lowerScheme(url);
    return scheme == "https" || (allowPlainHttp && scheme == "http");
}

HttpResult httpGet(const HttpRequest& request, const HttpSink& sink, const std::atomic<bool>* cancel,
                   const HttpProgress& progress) {
    HttpResult result;
    if (!httpSchemeAllowed(request.url, request.allowPlainHttp)) {
        return fail(result, HttpStatus::BadAddress,
                    request.allowPlainHttp ? "网址必须以 https:// 或 http:// 开头：" + request.url
                                           : "网址必须以 https:// 开头：" + request.url);
    }
    initCurlOnce();
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) {
        return fail(result, HttpStatus::NetworkError, "无法建立网络连接（libcurl 初始化失败）");
    }
    CURL* c = curl.get();
    Transfer t{c, &request, &sink, cancel, &progress};
    char errorText[CURL_ERROR_SIZE] = {};

    std::unique_ptr<curl_slist, SlistFree> headers;
    // curl_slist_append returns the list's head, or null on failure. On success ownership moves to
    // that head without freeing the old one; on failure the old list is kept and the header is
    // left out.
    const auto addHeader = [&headers](const std::string& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next != nullptr) {
            headers.release();
            headers.reset(next);
        }
    };
    addHeader("Accept: " + (request.acceptTypes.empty() ? std::string("*/*") : request.acceptTypes));
    if (!request.useCache) {
        addHeader("Cache-Control: no-cache");
        addHeader("Pragma: no-cache");
    }

    // The same schemes bind the first request and every redirect, so a redirect from https to http
    // is refused unless plain http is allowed.
    const char* schemes = request.allowPlainHttp ? "https,http" : "https";
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, schemes);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Stops libcurl from using signals, which is needed when several threads use it.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str());
    }
    // An empty cookie file turns on curl's cookie engine in memory only, so cookies set during
    // redirects are sent back.
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
    // HTTP codes of 400 and above become CURLE_HTTP_RETURNED_ERROR.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (!request.userAgent.empty()) {
        curl_easy_setopt(c, CURLOPT_USERAGENT, request.userAgent.c_str());
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(std::max(1, request.connectTimeoutSeconds)));
    if (request.maxBytes > 0) {
        // curl refuses a reply whose announced size is over the limit and ends with
        // CURLE_FILESIZE_EXCEEDED.
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxBytes));
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    const CURLcode code = curl_easy_perform(c);
    // The response code and the length are read even after a failure, so the result carries them
    // either way.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.httpCode);
    result.contentLength = announcedLength(c);
    result.received = t.received;

    switch (code) {
    case CURLE_OK:
        break;
    case CURLE_ABORTED_BY_CALLBACK:
    // A progress callback that returns non-zero gives the first code, and a refused write gives
    // the second. t.stop tells which reason applies; the default case covers a sink that failed.
    case CURLE_WRITE_ERROR:
        switch (t.stop) {
        case HttpStatus::Cancelled:
            return fail(result, HttpStatus::Cancelled, "已经取消");
        case HttpStatus::TimedOut:
            return fail(result, HttpStatus::TimedOut,
                        "服务器 " + std::to_string(request.stallSeconds) + " 秒没有送来数据，网络连接超时");
        case HttpStatus::NoLength:
            return fail(result, HttpStatus::NoLength, "服务器没有告知数据长度");
        case HttpStatus::TooLarge:
            return fail(result, HttpStatus::TooLarge,
                        "服务器返回的数据超过 " + std::to_string(request.maxBytes) + " 字节的上限");
        default:
            return fail(result, HttpStatus::WriteFailed, "数据无法保存");
        }
    case CURLE_FILESIZE_EXCEEDED:
        return fail(result, HttpStatus::TooLarge,
                    "服务器返回的数据超过 " + std::to_string(request.maxBytes) + " 字节的上限");
    // The first address has already passed the scheme check, so this code is reported as a
    // redirect.
    case CURLE_UNSUPPORTED_PROTOCOL:
        return fail(result, HttpStatus::Redirected, withDetail("服务器把请求转到了不允许的网址", errorText));
    case CURLE_URL_MALFORMAT:
        return fail(result, HttpStatus::BadAddress, "网址无效：" + request.url);
    case CURLE_OPERATION_TIMEDOUT:
        return fail(result, HttpStatus::TimedOut, withDetail("网络连接超时", errorText));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return fail(result, HttpStatus::Certificate, withDetail("服务器的证书不可信", errorText));
    case CURLE_HTTP_RETURNED_ERROR:
        return fail(result, HttpStatus::HttpError, "服务器返回错误 " + std::to_string(result.httpCode));
    case CURLE_PARTIAL_FILE:
        return fail(result, HttpStatus::Truncated, "服务器提前断开了连接，数据不完整");
    case CURLE_TOO_MANY_REDIRECTS:
        return fail(result, HttpStatus::Redirected, "服务器转向次数过多");
    default:
        return fail(result, HttpStatus::NetworkError,
                    withDetail("网络连接失败", errorText[0] ? errorText : curl_easy_strerror(code)));
    }

    // FAILONERROR only catches codes of 400 and above, so any other code outside 2xx is refused
    // here.
    if (result.httpCode < 200 || result.httpCode > 299) {
        return fail(result, HttpStatus::HttpError, "服务器返回错误 " + std::to_string(result.httpCode));
    }
    if (request.requireLength && result.contentLength < 0) {
        return fail(result, HttpStatus::NoLength, "服务器没有告知数据长度");
    }
    // With Content-Length 1000 and 800 bytes received, the result is Truncated.
    if (result.contentLength >= 0 && result.received != result.contentLength) {
        return fail(result, HttpStatus::Truncated, "收到的数据长度与服务器告知的不符，数据不完整");
    }
    // Reports the last bytes, which may have arrived after the final progress callback.
    if (progress && t.received != t.reported) {
        progress(result.contentLength, t.received);
    }
    result.status = HttpStatus::Ok;
    return result;
}

} // namespace hj::platform
