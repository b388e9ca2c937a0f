/*
 * Files a crash report in a Bugzilla tracker through its web forms, or adds a comment to a
 * matching bug already there. SendReport signs in through enterBug, retrying once through logout
 * and relogin.cgi. It then searches buglist.cgi for the report's search text and hands over to
 * newBug when no result link appears, or to noteOnBug with the found bug number. Each step runs
 * choosePage, fills m_fields, then sendGet or sendPost, and the answer replaces m_page, so pages
 * needed later are copied first.
 */
#include "reports/web/HTTPSendReport.h"

namespace hj::reports {

namespace {

// The first entry of the page's script list "components[0] = ..." (quoted).
std::string firstComponent(const HtmlPage& page) {
    const std::string& text = page.text();
    // Takes the text between the quotes after the first "components[0] = ", closed by the same
    // quote character; e.g. components[0] = 'Core'; gives Core. Empty when the marker, an opening
    // quote or the closing quote is missing.
    const std::size_t at = text.find("components[0] = ");
    if (at == std::string::npos) {
        return {};
    }
    // Skips the 16 characters of the marker itself.
    std::size_t start = at + 16;
    if (start >= text.size() || (text[start] != '"' && text[start] != '\'')) {
        return {};
    }
    const char quote = text[start++];
    const std::size_t end = text.find(quote, start);
    return end == std::string::npos ? std::string() : decodeEntities(text.substr(start, end - start));
}

// Exact, case-sensitive match; any other status, including an empty one, counts as open.
bool isClosedStatus(const std::string& status) {
    return status == "RESOLVED" || status == "VERIFIED" || status == "CLOSED";
}

} // namespace

// Posts the login together with the product to enter_bug.cgi and sets loggedIn when the answer no
// longer carries a Bugzilla_login control. Created here only means the request went through; a
// failed request returns the stored failure().
TrackerResult HTTPBugzillaSendReport::enterBug(bool& loggedIn) {
    choosePage("enter_bug.cgi");
    m_fields.set("product", m_report.project);
    m_fields.set("Bugzilla_login", m_report.userName);
    m_fields.set("Bugzilla_password", m_report.password);
    if (!sendPost(TrackerResult::InvalidLogin)) {
        return failure();
    }
    loggedIn = m_page.control("Bugzilla_login") == nullptr;
    return TrackerResult::Created;
}

TrackerResult HTTPBugzillaSendReport::SendReport() {
    // Refuses before any request when credentials would go over plain HTTP without
    // allowPlainLogin.
    if (!loginAllowed()) {
        return TrackerResult::InvalidLogin;
    }
    bool loggedIn = false;
    if (enterBug(loggedIn) != TrackerResult::Created) {
        return failure();
    }
    if (!loggedIn) {
        // Once more after logging out, through the login page of its own.
        choosePage("index.cgi?logout=1");
        // The results of the logout and relogin requests are not checked; the second enterBug
        // alone decides whether the login took.
        sendGet(TrackerResult::InvalidLogin);
        choosePage("relogin.cgi");
        m_fields.set("Bugzilla_login", m_report.userName);
        m_fields.set("Bugzilla_password", m_report.password);
        sendPost(TrackerResult::InvalidLogin);
        if (enterBug(loggedIn) != TrackerResult::Created) {
            return failure();
        }
        if (!loggedIn) {
            return fail(TrackerResult::InvalidLogin, "The tracker did not accept the login.");
        }
    }
    // A signed-in enter_bug page without a post_bug.cgi form is read as an unknown product.
    if (m_page.formWithAction("post_bug.cgi") == nullptr) {
        return fail(TrackerResult::InvalidSelection,
                    "The tracker has no product \"" + m_report.project + "\".");
    }
    // Kept because the search below replaces m_page, and newBug needs this page's form and field
    // values.
    const HtmlPage enterPage = m_page;

    choosePage("buglist.cgi");
    m_fields.set("query_format", "specific");
    m_fields.set("order", "relevance desc");
    // __all__ takes closed bugs into the search too, so a closed match leads to noteOnBug, which
    // then returns Closed instead of filing another bug.
    m_fields.set("bug_status", "__all__");
    m_fields.set("product", m_report.project);
    m_fields.set("content", searchText());
    if (!sendGet(TrackerResult::InvalidSearch)) {
        return failure();
    }
    // Only the first show_bug.cgi?id= link on the result page counts; an empty number means no
    // match and a new bug.
    m_bugId = numberAfter(m_page.text(), "show_bug.cgi?id=");
    return m_bugId.empty() ? newBug(enterPage) : noteOnBug();
}

// Builds the post_bug.cgi request from the saved enter page: hidden inputs and the listed fields
// take the page's own values, then product, component, summary and comment are set and custom
// fields are applied last. The new number is read from the answer, and the first existing
// attachment, if any, goes to attachment.cgi.
TrackerResult HTTPBugzillaSendReport::newBug(const HtmlPage& enterPage) {
    choosePage("post_bug.cgi");
    if (const HtmlForm* form = enterPage.formWithAction("post_bug.cgi")) {
        m_fields.copyHiddenInputs(*form);
    }
    for (const char* name : {"version", "rep_platform", "op_sys", "priority", "bug_severity",
                             "target_milestone", "assigned_to", "qa_contact", "cc", "estimated_time",
                             "deadline", "bug_file_loc", "keywords", "dependson", "blocked"}) {
        m_fields.copy(enterPage, name);
    }
    m_fields.set("product", m_report.project);
    // Without a category the first component of the page's script list is used, which is empty
    // when the page has none.
    m_fields.set("component", m_report.category.empty() ? firstComponent(enterPage) : m_report.category);
    m_fields.set("short_desc", summary());
    m_fields.set("comment", noteText(m_report.reproduceText, m_report.reportText));
    m_fields.set("form_name", "enter_bug");
    m_fields.applyCustom(m_report.customFields);
    if (!sendPost(TrackerResult::InvalidInsert)) {
        return failure();
    }
    // The answer must link to show_bug.cgi?id=; no number there means the bug was not filed even
    // though the request succeeded.
    m_bugId = numberAfter(m_page.text(), "show_bug.cgi?id=");
    if (m_bugId.empty()) {
        return fail(TrackerResult::InvalidInsert, "The tracker did not file the bug.");
    }
    const std::string file = attachment();
    // No attachment file on disk: the bug stands without one.
    if (file.empty()) {
        return TrackerResult::Created;
    }
    choosePage("attachment.cgi");
    m_fields.set("bugid", m_bugId);
    m_fields.set("action", "insert");
    m_fields.set("description", "Bug report");
    m_fields.set("contenttypemethod", "list");
    m_fields.set("contenttypeselection", "application/octet-stream");
    m_fields.set("contenttypeentry", "");
    // Sets flag_type-1 to flag_type-4 to the same value.
    for (int i = 1; i <= 4; ++i) {
        m_fields.set("flag_type-" + std::to_string(i), "X");
    }
    m_fields.set("comment", "");
    m_fields.addFile("data", file);
    // A failed upload returns the failure although the bug was already created and m_bugId holds
    // its number.
    if (!sendPost(TrackerResult::InvalidInsert)) {
        return failure();
    }
    return TrackerResult::Created;
}

// Loads the bug page, returns Closed without posting for a closed bug, and otherwise posts
// process_bug.cgi back with the page's current values plus a comment.
TrackerResult HTTPBugzillaSendReport::noteOnBug() {
    choosePage("show_bug.cgi");
    m_fields.set("id", m_bugId);
    if (!sendGet(TrackerResult::InvalidModify)) {
        return failure();
    }
    // Copied because the post below replaces m_page while form points into this copy.
    const HtmlPage bugPage = m_page;
    const HtmlControl* status = bugPage.control("bug_status");
    // A page without a bug_status control is treated as open.
    if (status != nullptr && isClosedStatus(controlValue(*status))) {
        return TrackerResult::Closed;
    }
    const HtmlForm* form = bugPage.formWithAction("process_bug.cgi");
    if (form == nullptr) {
        return fail(TrackerResult::InvalidModify, "The tracker's bug page has no change form.");
    }
    choosePage("process_bug.cgi");
    m_fields.copyHiddenInputs(*form);
    for (const char* name : {"short_desc",
                             "delta_ts",
                             "longdesclength",
                             "id",
                             "token",
                             "alias",
                             "bug_file_loc",
                             "component",
                             "rep_platform",
                             "op_sys",
                             "version",
                             "priority",
                             "bug_severity",
                             "target_milestone",
                             "newcc",
                             "cc",
                             "qa_contact",
                             "status_whiteboard",
                             "keywords",
                             "flag_type-6",
                             "requestee_type-6",
                             "dependson",
                             "blocked",
                             "resolution",
                             "dup_id",
                             "assigned_to",
                             "form_name"}) {
        // Each listed field is copied from the page within form, so the post carries the bug's
        // current values.
        m_fields.copy(bugPage, name, form);
    }
    m_fields.set("comment", noteText(m_report.description, m_report.reportText));
    m_fields.set("knob", "none");
    m_fields.applyCustom(m_report.customFields);
    if (!sendPost(TrackerResult::InvalidModify)) {
        return failure();
    }
    // Success needs the answer to link to the same bug number; an empty or different number counts
    // as not taken.
    if (numberAfter(m_page.text(), "show_bug.cgi?id=") != m_bugId) {
        return fail(TrackerResult::InvalidModify, "The tracker did not take the comment.");
    }
    return TrackerResult::Updated;
}

} // namespace hj::reports
