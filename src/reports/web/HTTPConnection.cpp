/*
 * Turns form fields into GET, POST and FTP upload requests on one persistent HTTP session and
 * copies each outcome into an HTTPResponse. get, post and uploadFtp each build a request from the
 * stored settings and credentials via request, then run it through perform. perform collects the
 * body, forwards upload progress and records the error code and text behind errorCode and
 * errorString.
 */
#include "reports/web/HTTPConnection.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace hj::reports {

namespace {

// Cap on an answer's size, passed to every request as maxBytes.
constexpr std::int64_t kBodyLimit = 32 * 1024 * 1024;

} // namespace

HTTPConnectionBase::HTTPConnectionBase(WebSettings settings) : m_settings(std::move(settings)) {}

HTTPConnectionBase::~HTTPConnectionBase() = default;

void HTTPConnectionBase::setCredentials(std::string user, std::string password) {
    m_user = std::move(user);
    m_password = std::move(password);
}

void HTTPConnectionBase::progress(std::size_t sent, std::size_t total) {
    if (m_progress) {
        m_progress(sent, total);
    }
}

// Every file field yields one part, in order; only a regular file is read, whole and binary, while
// a missing path leaves fileName and data empty. The error_code overload keeps is_regular_file
// from throwing.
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
    // The query joins with & when url already has a ?; e.g. show_bug.cgi?x=1 with id=5 becomes
    // show_bug.cgi?x=1&id=5. With no fields url is sent as it is.
    if (!query.empty()) {
        full += (url.find('?') == std::string::npos ? "?" : "&") + query;
    }
    return perform(request(full), response);
}

bool HTTPConnectionBase::post(const std::string& url, const FormFields& fields, HTTPResponse& response) {
    net::HttpRequest r = request(url);
    r.method = net::HttpMethod::Post;
    std::string body;
    // Without file fields the body is url-encoded; with any, the files are read now and a
    // multipart body is built around a boundary derived from all fields and file parts.
    if (fields.files().empty()) {
        body = fields.urlEncoded();
        r.contentType = "application/x-www-form-urlencoded";
    } else {
        const std::vector<FilePart> files = readFileParts(fields.files());
        const std::string boundary = boundaryFor(fields.fields(), files);
        body = multipartBody(fields.fields(), files, boundary);
        r.contentType = "multipart/form-data; boundary=" + boundary;
    }
    r.body = body;
    return perform(r, response);
}

bool HTTPConnectionBase::uploadFtp(const std::string& url, const std::string& data, HTTPResponse& response) {
    net::HttpRequest r = request(url);
    r.method = net::HttpMethod::Upload;
    r.body = data;
    return perform(r, response);
}

// Each request gets a fresh copy of the settings, the credentials last set and the body cap.
net::HttpRequest HTTPConnectionBase::request(const std::string& url) const {
    net::HttpRequest r;
    r.url = url;
    r.userAgent = m_settings.userAgent;
    r.caFile = m_settings.caFile;
    // The tracker or upload address names its own scheme; credentials are guarded apart.
    r.allowPlainHttp = true;
    r.maxBytes = kBodyLimit;
    r.connectTimeoutSeconds = m_settings.connectTimeoutSeconds;
    r.stallSeconds = m_settings.stallSeconds;
    r.maxRedirects = m_settings.maxRedirects;
    r.userName = m_user;
    r.password = m_password;
    r.allowPlainLogin = m_settings.allowPlainLogin;
    r.proxy = {m_settings.proxy.host, m_settings.proxy.port, m_settings.proxy.userName,
               m_settings.proxy.password};
    return r;
}

bool HTTPConnectionBase::perform(const net::HttpRequest& request, HTTPResponse& response) {
    // Response and error state are reset first, so nothing from an earlier request survives a
    // failure.
    response = HTTPResponse{};
    m_errorCode = 0;
    m_error.clear();
    net::HttpHooks hooks;
    // The hook gives (total, sent); progress takes (sent, total).
    hooks.uploadProgress = [this](std::int64_t total, std::int64_t sent) {
        progress(static_cast<std::size_t>(sent), static_cast<std::size_t>(total));
    };
    const net::HttpResult result = m_session.perform(
        request,
        [&response](const char* data, std::size_t size) {
            response.Body.append(data, size);
            return true;
        },
        hooks);
    // Status, text and final URL are filled even on failure, so callers can tell a server's
    // refusal (non-zero status) from no answer at all.
    response.StatusCode = result.httpCode;
    response.StatusText = result.statusText;
    response.EffectiveUrl = result.effectiveUrl;
    if (!result.ok()) {
        // The HTTP status for an HTTP error answer, the client's transfer code otherwise.
        m_errorCode =
            result.status == net::HttpStatus::HttpError ? static_cast<int>(result.httpCode) : result.curlCode;
        m_error = result.detail;
        return false;
    }
    return true;
}

} // namespace hj::reports
