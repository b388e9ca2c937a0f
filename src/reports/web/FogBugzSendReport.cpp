/*
 * Files or updates a crash report in a FogBugz tracker through default.asp forms. SendReport signs
 * in, checks for the log-off link, searches all bugs including closed ones for the search text,
 * and calls submit with isNew set when resultBug finds no bug number. submit loads the edit page,
 * posts it back with the page's values, the report's text and an optional attachment, and reads
 * the bug number from the answer. logOff is sent after the search whatever its outcome.
 */
#include "reports/web/HTTPSendReport.h"

namespace hj::reports {

namespace {

// The bug number of the first result link of a search page.
std::string resultBug(const std::string& text) {
    // The link forms are tried in this order; the first one found with digits after ixBug= wins.
    // Empty when none match.
    for (const char* link :
         {"default.asp?pg=pgEditBug", "default.asp?pg=pgeditbug", "default.asp?pgx=EV&amp;ixBug="}) {
        const std::size_t at = text.find(link);
        if (at == std::string::npos) {
            continue;
        }
        // Searches from the link's position, so the ixBug= of this link is read, not one earlier
        // in the page.
        const std::string bug = numberAfter(std::string_view(text).substr(at), "ixBug=");
        if (!bug.empty()) {
            return bug;
        }
    }
    return {};
}

} // namespace

TrackerResult HTTPFogBugzSendReport::SendReport() {
    if (!loginAllowed()) {
        return TrackerResult::InvalidLogin;
    }
    choosePage("default.asp");
    m_fields.set("pre", "preLogon");
    m_fields.set("dest", "");
    m_fields.set("sPerson", m_report.userName);
    m_fields.set("sPassword", m_report.password);
    m_fields.set("fRememberPassword", "0");
    // The trial id is sent only when the report has one.
    if (!m_report.fogBugzTrialId.empty()) {
        m_fields.set("FogBugzTrialID", m_report.fogBugzTrialId);
    }
    if (!sendPost(TrackerResult::InvalidLogin)) {
        return failure();
    }
    // A page offering the log-off link is taken as signed in.
    if (!m_page.contains("pre=preLogOff")) {
        return fail(TrackerResult::InvalidLogin, "The tracker did not accept the login.");
    }

    choosePage("default.asp");
    m_fields.set("pre", "preSearch");
    m_fields.set("pg", "pgList");
    m_fields.set("pgBack", "pgSearch");
    m_fields.set("search", "1");
    m_fields.set("bAlsoSearchClosedBugs", "ON");
    m_fields.set("searchFor", searchText());
    TrackerResult result = TrackerResult::InvalidSearch;
    if (sendPost(TrackerResult::InvalidSearch)) {
        m_bugId = resultBug(m_page.text());
        // An empty number means no match, so submit files a new bug.
        result = submit(m_bugId.empty());
    } else {
        result = failure();
    }
    // Runs after a failed search too, since the login above succeeded.
    logOff();
    return result;
}

TrackerResult HTTPFogBugzSendReport::submit(bool isNew) {
    // Failures before and during the post are reported as InvalidInsert for a new bug and
    // InvalidModify for an edit.
    const TrackerResult refused = isNew ? TrackerResult::InvalidInsert : TrackerResult::InvalidModify;
    choosePage("default.asp");
    m_fields.set("pg", "pgEditBug");
    m_fields.set("command", isNew ? "new" : "edit");
    if (!isNew) {
        m_fields.set("ixBug", m_bugId);
    }
    if (!sendGet(refused)) {
        return failure();
    }
    // Copied because the post below replaces m_page while form points into this copy.
    const HtmlPage page = m_page;
    const HtmlForm* form = page.formWithAction("preSubmitBug");
    if (form == nullptr) {
        // Without the submit form, an existing bug whose page contains command=resolve is reported
        // as Closed; any other page is refused.
        if (!isNew && page.contains("command=resolve")) {
            return TrackerResult::Closed;
        }
        return fail(refused, "The tracker's bug page has no edit form.");
    }
    // The post target carries the page's sActionToken, percent-encoded.
    choosePage("default.asp?pre=preSubmitBug&sActionToken=" +
               percentEncode(page.valueAfter("sActionToken=")));
    m_fields.copyHiddenInputs(*form);
    for (const char* name :
         {"dtTimeStamp",        "ixBug",          "ixBugEventLatest", "ixPersonLastOwner", "ixDiscussTopic",
          "ixScreenshot",       "sOriginalTitle", "sTitle",           "ixProject",         "ixArea",
          "ixPersonAssignedTo", "ixCategory",     "ixFixFor",         "ixPriority",        "sDueDate",
          "sDueTime",           "hrsCurrEstNew",  "hrsElapsedNew",    "omitAtt",           "fIEFileBrowse",
          "sVersion",           "sComputer",      "dblTimeStamp"}) {
        m_fields.copy(page, name, form);
    }
    m_fields.set("command", isNew ? "new" : "edit");
    if (isNew) {
        std::string project;
        // The project is chosen by the option's visible text; no such option refuses with
        // InvalidSelection before anything is posted.
        if (!page.optionValueByText("ixProject", m_report.project, project)) {
            return fail(TrackerResult::InvalidSelection,
                        "The tracker has no project \"" + m_report.project + "\".");
        }
        m_fields.set("ixProject", project);
        // The area is set only when the report names a category.
        if (!m_report.category.empty()) {
            m_fields.copyOption(page, "ixArea", m_report.category);
        }
        m_fields.set("sTitle", summary());
        m_fields.set("sEvent", noteText(m_report.reproduceText, m_report.reportText));
    } else {
        m_fields.set("sEvent", noteText(m_report.description, m_report.reportText));
    }
    const std::string file = attachment();
    // 0 or 1, matching whether File1 is added below.
    m_fields.set("nFileCount", file.empty() ? "0" : "1");
    m_fields.applyCustom(m_report.customFields);
    if (!file.empty()) {
        m_fields.addFile("File1", file);
    }
    if (!sendPost(refused)) {
        return failure();
    }
    // A bug number after ixBug= in the answer is required; it replaces m_bugId, so a new bug's
    // number is kept.
    const std::string bug = numberAfter(m_page.text(), "ixBug=");
    if (bug.empty()) {
        return fail(refused, "The tracker did not take the bug.");
    }
    m_bugId = bug;
    return isNew ? TrackerResult::Created : TrackerResult::Updated;
}

void HTTPFogBugzSendReport::logOff() {
    // Sent past the step bookkeeping: the report's result stands whatever this answers.
    choosePage("default.asp?pre=preLogOff");
    HTTPResponse response;
    m_connection.get(m_target, m_fields, response);
}

} // namespace hj::reports
