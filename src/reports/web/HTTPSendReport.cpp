/*
 * Shared steps of the tracker senders. A step calls choosePage to clear the fields and aim at a
 * page under the base URL, fills m_fields, and sends with sendGet or sendPost. finish then either
 * stores the answer as m_page or records the failure kind returned by failure(). numberAfter,
 * summary, searchText and attachment derive the values the trackers search for and submit.
 */
#include "reports/web/HTTPSendReport.h"

#include <filesystem>

namespace hj::reports {

// Digits directly after the first occurrence of prefix; e.g. prefix show_bug.cgi?id= in
// show_bug.cgi?id=42&x gives 42. Empty when the prefix is absent or no digit follows it.
std::string numberAfter(std::string_view text, std::string_view prefix) {
    const std::size_t at = text.find(prefix);
    if (at == std::string_view::npos) {
        return {};
    }
    std::size_t end = at + prefix.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    return std::string(text.substr(at + prefix.size(), end - at - prefix.size()));
}

std::string HTTPSendReport::summary() const {
    // e.g. appVersion 2.1, text1 Crash and text2 Foo give "[v2.1 - 1]: Crash (Foo)".
    return "[v" + m_report.appVersion + " - 1]: " + searchText();
}

std::string HTTPSendReport::searchText() const {
    return m_report.text1 + " (" + m_report.text2 + ")";
}

void HTTPSendReport::choosePage(std::string_view page) {
    // Clearing here makes every step start without fields left from the previous one.
    m_fields.clear();
    std::string base = m_report.baseUrl;
    // A missing trailing slash is added, so a base URL with or without it leads to the same
    // target.
    if (base.empty() || base.back() != '/') {
        base += '/';
    }
    m_target = base + std::string(page);
}

bool HTTPSendReport::finish(bool ok, const HTTPResponse& response, TrackerResult stepResult) {
    m_lastStatus = response.StatusCode;
    m_lastMessage = ok ? response.StatusText : m_connection.errorString();
    // On failure m_page keeps the previous page.
    if (ok) {
        m_page = HtmlPage(response.Body);
        m_pageUrl = response.EffectiveUrl;
        return true;
    }
    // A server that answered chose to refuse this step; no answer at all is another failure.
    m_failure = response.StatusCode != 0 ? stepResult : TrackerResult::OtherError;
    return false;
}

bool HTTPSendReport::sendGet(TrackerResult stepResult) {
    HTTPResponse response;
    const bool ok = m_connection.get(m_target, m_fields, response);
    return finish(ok, response, stepResult);
}

bool HTTPSendReport::sendPost(TrackerResult stepResult) {
    HTTPResponse response;
    const bool ok = m_connection.post(m_target, m_fields, response);
    return finish(ok, response, stepResult);
}

bool HTTPSendReport::loginAllowed() {
    // An https base URL, or plain login explicitly allowed; otherwise the message is set and
    // nothing is sent.
    if (splitUrl(m_report.baseUrl).protocol == "https" || m_connection.settings().allowPlainLogin) {
        return true;
    }
    m_lastStatus = 0;
    m_lastMessage = "Signing in over plain HTTP is not allowed.";
    return false;
}

TrackerResult HTTPSendReport::fail(TrackerResult result, std::string_view message) {
    // An empty message keeps the one recorded by the failed request.
    if (!message.empty()) {
        m_lastMessage = std::string(message);
    }
    return result;
}

std::string HTTPSendReport::attachment() const {
    // The first listed path that is an existing regular file; later ones are ignored.
    for (const std::string& file : m_report.attachments) {
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error)) {
            return file;
        }
    }
    return {};
}

} // namespace hj::reports
