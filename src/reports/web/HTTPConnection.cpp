#include "reports/web/HTTPConnection.h"

#include <cstring>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace hj::reports {

namespace {

constexpr std::size_t kBodyLimit = 32 * 1024 * 1024;

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    HTTPConnectionBase* connection = nullptr;
    std::string headers;
    std::string body;
    bool tooLarge = false;
    const std::string* upload = nullptr;
    std::size_t uploadAt = 0;
    std::function<void(std::size_t, std::size_t)> progress;
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->headers.size() < 1024 * 1024) {
        transfer->headers.append(data, size * count);
    }
    return size * count;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->body.size() + size * count > kBodyLimit) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->body.append(data, size * count);
    return size * count;
}

std::size_t onRead(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t left = transfer->upload->size() - transfer->uploadAt;
    const std::size_t n = std::min(left, size * count);
    std::memcpy(data, transfer->upload->data() + transfer->uploadAt, n);
    transfer->uploadAt += n;
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->progress && uploadTotal > 0) {
        transfer->progress(static_cast<std::size_t>(uploaded), static_cast<std::size_t>(uploadTotal));
    }
    return 0;
}

bool isHttps(const std::string& url) {
    return splitUrl(url).protocol == "https";
}

} // namespace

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
            if (space == std::string_view::npos || space + 4 > line.size()) {
                continue;
            }
            const std::string_view digits = line.substr(space + 1, 3);
            if (digits.find_first_not_of("0123456789") != std::string_view::npos) {
                continue;
            }
            code = (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
            text = space + 5 <= line.size() ? std::string(line.substr(space + 5)) : std::string();
            found = true;
        }
    }
    return found;
}

HTTPConnectionBase::HTTPConnectionBase(WebSettings settings) : m_settings(std::move(settings)) {
    globalInit();
    // Each request runs on a handle of its own; the cookies (and open connections) of the
    // session live in this share.
    CURLSH* share = curl_share_init();
    if (share != nullptr) {
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    m_curl = share;
}

HTTPConnectionBase::~HTTPConnectionBase() {
    if (m_curl != nullptr) {
        curl_share_cleanup(static_cast<CURLSH*>(m_curl));
    }
}

void HTTPConnectionBase::setCredentials(std::string user, std::string password) {
    m_user = std::move(user);
    m_password = std::move(password);
}

void HTTPConnectionBase::progress(std::size_t sent, std::size_t total) {
    if (m_progress) {
        m_progress(sent, total);
    }
}

std::vector<FilePart> HTTPConnectionBase::readFileParts(const std::vector<FileField>& files) {
    std::vector<FilePart> parts;
    for (const FileField& file : files) {
        FilePart part;
        part.name = file.name;
        std::error_code error;
        if (std::filesystem::is_regular_file(file.path, error)) {
            std::ifstream in(file.path, std::ios::binary);
            std::ostringstream data;
            data << in.rdbuf();
            part.fileName = std::filesystem::path(file.path).filename().string();
            part.data = data.str();
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

bool HTTPConnectionBase::get(const std::string& url, const FormFields& fields, HTTPResponse& response) {
    const std::string query = fields.urlEncoded();
    std::string full = url;
    if (!query.empty()) {
        full += (url.find('?') == std::string::npos ? "?" : "&") + query;
    }
    return perform(full, nullptr, {}, false, response);
}

bool HTTPConnectionBase::post(const std::string& url, const FormFields& fields, HTTPResponse& response) {
    if (fields.files().empty()) {
        const std::string body = fields.urlEncoded();
        return perform(url, &body, "application/x-www-form-urlencoded", false, response);
    }
    const std::vector<FilePart> files = readFileParts(fields.files());
    const std::string boundary = boundaryFor(fields.fields(), files);
    const std::string body = multipartBody(fields.fields(), files, boundary);
    return perform(url, &body, "multipart/form-data; boundary=" + boundary, false, response);
}

bool HTTPConnectionBase::uploadFtp(const std::string& url, const std::string& data, HTTPResponse& response) {
    return perform(url, &data, {}, true, response);
}

bool HTTPConnectionBase::perform(const std::string& url, const std::string* body,
                                 const std::string& contentType, bool ftp, HTTPResponse& response) {
    response = HTTPResponse{};
    m_errorCode = 0;
    m_error.clear();
    std::unique_ptr<CURL, void (*)(CURL*)> handle(m_curl != nullptr ? curl_easy_init() : nullptr,
                                                  curl_easy_cleanup);
    CURL* curl = handle.get();
    if (curl == nullptr) {
        m_errorCode = CURLE_FAILED_INIT;
        m_error = "The web client could not start.";
        return false;
    }
    const bool secure = isHttps(url) || splitUrl(url).protocol == "ftps";
    if (!m_user.empty() && !secure && !ftp && !m_settings.allowPlainLogin) {
        m_errorCode = CURLE_LOGIN_DENIED;
        m_error = "Signing in over plain HTTP is not allowed.";
        return false;
    }

    curl_easy_setopt(curl, CURLOPT_SHARE, static_cast<CURLSH*>(m_curl));
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // the cookie engine, in memory only
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.connection = this;
    transfer.progress = [this](std::size_t sent, std::size_t total) { progress(sent, total); };
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, m_settings.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_settings.connectTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_settings.stallSeconds));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_settings.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_settings.caFile.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, ftp ? "ftp,ftps" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, ftp ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(m_settings.maxRedirects));
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, isHttps(url) ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    if (!m_settings.proxy.host.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, m_settings.proxy.host.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(m_settings.proxy.port));
        if (!m_settings.proxy.userName.empty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, m_settings.proxy.userName.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, m_settings.proxy.password.c_str());
        }
    }
    if (!m_user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, m_user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, m_password.c_str());
        if (!ftp) {
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        } else {
            // FTP sends the password as it is: only inside TLS unless plain sign-in is allowed.
            curl_easy_setopt(curl, CURLOPT_USE_SSL,
                             static_cast<long>(m_settings.allowPlainLogin ? CURLUSESSL_TRY : CURLUSESSL_ALL));
        }
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    curl_slist* headers = nullptr;
    if (ftp) {
        transfer.upload = body;
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, onRead);
        curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body->size()));
    } else if (body != nullptr) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(headers);

    char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
        response.EffectiveUrl = effective;
    }
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    response.StatusCode = code;
    long parsed = 0;
    if (parseStatusLines(transfer.headers, parsed, response.StatusText) && parsed != code && !ftp) {
        response.StatusText.clear();
    }
    response.Body = std::move(transfer.body);
    if (result != CURLE_OK) {
        m_errorCode = static_cast<int>(result);
        m_error = transfer.tooLarge ? std::string("The answer is too large.")
                                    : (errorBuffer[0] != '\0' ? std::string(errorBuffer)
                                                              : std::string(curl_easy_strerror(result)));
        return false;
    }
    if (!ftp && (code < 200 || code > 299)) {
        m_errorCode = static_cast<int>(code);
        m_error =
            "HTTP " + std::to_string(code) + (response.StatusText.empty() ? "" : " " + response.StatusText);
        return false;
    }
    return true;
}

} // namespace hj::reports
