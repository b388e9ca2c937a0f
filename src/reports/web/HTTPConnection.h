#pragma once

#include "net/HttpClient.h"
#include "reports/web/WebForms.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hj::reports {

struct ProxyRecord {
    std::string host; // empty: the system's settings (proxy variables)
    std::uint16_t port = 0;
    std::string userName;
    std::string password;
};

// Settings of the web client, from the options and the program's settings.
struct WebSettings {
    std::string userAgent = "FaultTrap";
    int connectTimeoutSeconds = 30;
    int stallSeconds = 60; // a transfer that moves nothing for this long fails
    int maxRedirects = 5;
    // Certificates are always checked: against the system's store, or only against the
    // authorities in this file when given.
    std::string caFile;
    // Sign-in (tracker logins, Basic or FTP credentials) over a connection without TLS.
    bool allowPlainLogin = false;
    ProxyRecord proxy;
};

// The answer of one request.
struct HTTPResponse {
    long StatusCode = 0;
    std::string StatusText;
    std::string Body;
    std::string EffectiveUrl; // where the last redirect led
};

// The status code and text of the last response in a run of header blocks (net/).
using net::parseStatusLines;

// One browser-like session with a web server through the program's HTTP client (net/):
// cookies kept between requests, redirects followed up to the limit (never from https to
// http), certificates checked, answers capped at 32 MiB. Plain http is spoken when the
// address asks for it (the tracker or upload address is the user's choice), but
// credentials go out over it only with allowPlainLogin. A request succeeds only with a
// 2xx answer; otherwise false with errorCode() (the HTTP status, or libcurl's code of the
// failed transfer) and errorString(). Every wait is bounded by the connect and stall
// time-outs.
// Thread safety: one thread at a time. Not for fault handlers.
class HTTPConnectionBase {
public:
    explicit HTTPConnectionBase(WebSettings settings);
    virtual ~HTTPConnectionBase();
    HTTPConnectionBase(const HTTPConnectionBase&) = delete;
    HTTPConnectionBase& operator=(const HTTPConnectionBase&) = delete;

    const WebSettings& settings() const { return m_settings; }
    // Basic authentication for the following requests (empty user: none).
    void setCredentials(std::string user, std::string password);
    // (bytes sent, total) while a body goes out.
    void setProgress(std::function<void(std::size_t, std::size_t)> progress) {
        m_progress = std::move(progress);
    }

    // GET url?fields.
    bool get(const std::string& url, const FormFields& fields, HTTPResponse& response);
    // POST of the fields, url-encoded, or multipart/form-data when there are file fields.
    bool post(const std::string& url, const FormFields& fields, HTTPResponse& response);
    // Uploads one file by FTP (ftp://host:port/path/name).
    bool uploadFtp(const std::string& url, const std::string& data, HTTPResponse& response);

    int errorCode() const { return m_errorCode; }
    const std::string& errorString() const { return m_error; }

    // Reads the files of file fields; a missing file gives an empty file name and no data.
    static std::vector<FilePart> readFileParts(const std::vector<FileField>& files);

protected:
    virtual void progress(std::size_t sent, std::size_t total);

private:
    net::HttpRequest request(const std::string& url) const;
    bool perform(const net::HttpRequest& request, HTTPResponse& response);

    WebSettings m_settings;
    net::HttpSession m_session;
    std::string m_user;
    std::string m_password;
    std::function<void(std::size_t, std::size_t)> m_progress;
    int m_errorCode = 0;
    std::string m_error;
};

} // namespace hj::reports
