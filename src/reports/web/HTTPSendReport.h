#pragma once

#include "reports/web/HTTPConnection.h"
#include "reports/web/WebForms.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hj::reports {

// What a tracker sender answers.
enum class TrackerResult {
    Created = 0,
    Updated = 1,
    OtherError = 2,
    InvalidLogin = 3,
    InvalidSelection = 4,
    InvalidSearch = 5,
    InvalidInsert = 6,
    InvalidModify = 7,
    Closed = 8, // the bug is already closed: nothing was sent
};

// The report as a tracker gets it, and where.
struct TrackerReport {
    std::string baseUrl; // the tracker's address, e.g. "https://bugs.example.com/mantis/"
    std::string userName;
    std::string password;
    std::string project;
    std::string category; // empty: the tracker's default (Bugzilla: the first component)
    std::string appVersion;
    std::string text1; // the two identifying texts of the summary and the search
    std::string text2;
    std::string description; // the message text
    std::string reportText;
    std::string reproduceText; // "EL_ReproduceText"
    std::string osType;        // "EL_OSType"
    std::string osBuild;       // "EL_OSBuild"
    std::string fogBugzTrialId;
    std::vector<std::string> attachments; // the first existing one goes with a new bug
    std::vector<std::pair<std::string, std::string>> customFields; // replace fields of that name
};

// Files a report in a web bug tracker by its ordinary pages, as a browser would: log in,
// choose the project, search for the same bug, then add a note to it or create it with
// the attachment. Every hidden input of a submitted form goes back with it. The login is
// sent by POST, and only over https unless the settings allow plain sign-in.
// A step that does not find what it expects ends with that step's result; a transfer
// failure ends with OtherError. lastStatus()/lastMessage() give the HTTP status and text
// (or the failure) of the last answer. Thread safety: one thread at a time.
class HTTPSendReport {
public:
    HTTPSendReport(HTTPConnectionBase& connection, TrackerReport report)
        : m_connection(connection), m_report(std::move(report)) {}
    virtual ~HTTPSendReport() = default;
    HTTPSendReport(const HTTPSendReport&) = delete;
    HTTPSendReport& operator=(const HTTPSendReport&) = delete;

    virtual TrackerResult SendReport() = 0;

    long lastStatus() const { return m_lastStatus; }
    const std::string& lastMessage() const { return m_lastMessage; }
    // The bug created or noted (empty when none).
    const std::string& bugId() const { return m_bugId; }

    // "[v<version> - 1]: <text1> (<text2>)" and "<text1> (<text2>)".
    std::string summary() const;
    std::string searchText() const;

protected:
    // Starts the fields of a request to `page` (relative to the tracker's address).
    void choosePage(std::string_view page);
    // Sends the fields; true with m_page holding a 2xx answer. On false `failure` is what
    // the step answers: OtherError for a failed transfer, else `stepResult`.
    bool sendGet(TrackerResult stepResult);
    bool sendPost(TrackerResult stepResult);
    TrackerResult failure() const { return m_failure; }
    // False (with the reason as last message) when the login would go over plain HTTP and
    // that is not allowed.
    bool loginAllowed();
    TrackerResult fail(TrackerResult result, std::string_view message);
    // The attachment that goes with a new bug: the first one that exists (empty: none).
    std::string attachment() const;

    HTTPConnectionBase& m_connection;
    TrackerReport m_report;
    FormFields m_fields;
    HtmlPage m_page;
    std::string m_pageUrl;
    std::string m_target;
    std::string m_bugId;

private:
    bool finish(bool ok, const HTTPResponse& response, TrackerResult stepResult);

    long m_lastStatus = 0;
    std::string m_lastMessage;
    TrackerResult m_failure = TrackerResult::OtherError;
};

class HTTPMantisSendReport : public HTTPSendReport {
public:
    using HTTPSendReport::HTTPSendReport;
    TrackerResult SendReport() override;

private:
    TrackerResult newBug();
    TrackerResult noteOnBug();
};

class HTTPBugzillaSendReport : public HTTPSendReport {
public:
    using HTTPSendReport::HTTPSendReport;
    TrackerResult SendReport() override;

private:
    TrackerResult enterBug(bool& loggedIn);
    TrackerResult newBug(const HtmlPage& enterPage);
    TrackerResult noteOnBug();
};

class HTTPFogBugzSendReport : public HTTPSendReport {
public:
    using HTTPSendReport::HTTPSendReport;
    TrackerResult SendReport() override;

private:
    TrackerResult submit(bool isNew);
    void logOff();
};

// The number after `prefix` in the page (digits only; empty when not there).
std::string numberAfter(std::string_view text, std::string_view prefix);

} // namespace hj::reports
