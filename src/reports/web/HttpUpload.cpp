/*
 * Uploads the report files that exist to one target and turns a failure into text. UploadFiles
 * first drops every path that is not a regular file, builds the address with targetUrl, then
 * either sends all files in one multipart POST or, for FTP, puts them one at a time into the
 * folder, stopping at the first failure. The result keeps code 0 unless the connection reports an
 * error, whose code and text it then copies.
 */
#include "reports/web/HttpUpload.h"

#include <filesystem>

namespace hj::reports {

namespace {

// The return after the switch covers a value outside the three enumerators.
std::string protocolName(UploadProtocol protocol) {
    switch (protocol) {
    case UploadProtocol::Http:
        return "HTTP";
    case UploadProtocol::Https:
        return "HTTPS";
    case UploadProtocol::Ftp:
        return "FTP";
    }
    return "HTTP";
}

std::string targetUrl(const UploadTarget& target) {
    UrlParts parts;
    parts.protocol = target.protocol == UploadProtocol::Ftp     ? "ftp"
                     : target.protocol == UploadProtocol::Https ? "https"
                                                                : "http";
    parts.host = target.host;
    parts.port = target.port;
    parts.path = target.path.empty() || target.path[0] != '/' ? "/" + target.path : target.path;
    return joinUrl(parts);
}

} // namespace

UploadResult UploadFiles(const UploadTarget& target, const std::vector<std::string>& files,
                         const WebSettings& settings,
                         const std::function<void(std::size_t, std::size_t)>& progress) {
    std::vector<std::string> present;
    for (const std::string& file : files) {
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error)) {
            present.push_back(file);
        }
    }
    UploadResult result;
    // With nothing to send no connection is opened and the zero result counts as success.
    if (present.empty()) {
        return result;
    }
    HTTPConnectionBase connection(settings);
    connection.setCredentials(target.userName, target.password);
    connection.setProgress(progress);
    HTTPResponse response;
    const std::string url = targetUrl(target);
    if (target.protocol != UploadProtocol::Ftp) {
        FormFields fields;
        // Field numbers follow positions among the present files, so a skipped missing file leaves
        // no gap in the names.
        for (std::size_t i = 0; i < present.size(); ++i) {
            fields.addFile("el_upload_file_" + std::to_string(i), present[i]);
        }
        if (!connection.post(url, fields, response)) {
            result.code = connection.errorCode();
            result.message = connection.errorString();
        }
        return result;
    }
    std::string folder = url;
    // joinUrl always ends the address in a path of at least "/", so back() has a character; the
    // slash makes the file name a child of the folder.
    if (folder.back() != '/') {
        folder += '/';
    }
    for (const std::string& file : present) {
        const std::vector<FilePart> parts = HTTPConnectionBase::readFileParts({{"", file}});
        // The file name is percent-encoded so that it forms a single segment of the FTP address.
        if (!connection.uploadFtp(folder + percentEncode(parts.front().fileName), parts.front().data,
                                  response)) {
            result.code = connection.errorCode();
            result.message = connection.errorString();
            // The first failed FTP transfer ends the upload and the later files are not sent.
            return result;
        }
    }
    return result;
}

std::string uploadErrorText(UploadProtocol protocol, const UploadResult& result) {
    std::string text = protocolName(protocol) + " error code: " + std::to_string(result.code);
    // Code -1 gets a fixed sentence instead of the connection's message.
    if (result.code == -1) {
        text += " - The web client is not available.";
    } else if (!result.message.empty()) {
        text += " (" + result.message + ")";
    }
    return text;
}

} // namespace hj::reports
