#pragma once

#include "reports/web/HTTPConnection.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hj::reports {

enum class UploadProtocol { Http, Https, Ftp };

struct UploadTarget {
    UploadProtocol protocol = UploadProtocol::Https;
    std::string host;
    std::uint16_t port = 0; // 0: the protocol's own
    std::string path;       // the upload script (HTTP) or folder (FTP)
    std::string userName;
    std::string password;
};

// 0, or the HTTP status / transfer failure code with the server's or the client's text.
struct UploadResult {
    int code = 0;
    std::string message;
};

// Uploads the report files: by HTTP(S) one multipart POST with the fields
// "el_upload_file_0", "el_upload_file_1", ...; by FTP one file after the other into the
// folder. Files that do not exist are left out; nothing to send is success. Progress
// gets (bytes sent, total). Thread safety: any thread. Not for fault handlers.
UploadResult UploadFiles(const UploadTarget& target, const std::vector<std::string>& files,
                         const WebSettings& settings,
                         const std::function<void(std::size_t, std::size_t)>& progress = {});

// "<protocol> error code: <code> (<message>)", the protocol "HTTP", "HTTPS" or "FTP".
std::string uploadErrorText(UploadProtocol protocol, const UploadResult& result);

} // namespace hj::reports
