/*
 * Files a report in Mantis through its ordinary pages. SendReport logs in, chooses the project
 * when the page offers a project_id select, runs a search on searchText, and then calls noteOnBug
 * if an edit link in the results gives a bug id, or newBug if none does. Each request starts fresh
 * with choosePage, and the fields come from the form on the page before it, hidden inputs
 * included. The answer is then checked for a marker, and a missing marker ends with that step's
 * result.
 */
#include "reports/web/HTTPSendReport.h"

namespace hj::reports {

TrackerResult HTTPMantisSendReport::SendReport() {
    if (!loginAllowed()) {
        return TrackerResult::InvalidLogin;
    }
    choosePage("login.php");
    m_fields.set("return", "login_select_proj_page.php");
    m_fields.set("username", m_report.userName);
    m_fields.set("password", m_report.password);
    if (!sendPost(TrackerResult::InvalidLogin)) {
        return failure();
    }
    // The login counts as accepted when the final address or the page mentions the project
    // selection page or the report page; anything else is a refused login.
    if (m_pageUrl.find("login_select_proj_page.php") == std::string::npos &&
        !m_page.contains("login_select_proj_page.php") && !m_page.contains("bug_report_page.php")) {
        return fail(TrackerResult::InvalidLogin, "The tracker did not accept the login.");
    }

    if (m_page.hasSelect("project_id")) {
        std::string project;
        if (!m_page.optionValueByText("project_id", m_report.project, project)) {
            return fail(TrackerResult::InvalidSelection,
                        "The tracker has no project \"" + m_report.project + "\".");
        }
        // The next send replaces m_page, so the page is copied first to supply that form's hidden
        // inputs.
        const HtmlPage projectPage = m_page;
        choosePage("set_project.php");
        if (const HtmlForm* form = projectPage.formWithAction("set_project.php")) {
            m_fields.copyHiddenInputs(*form);
        }
        m_fields.set("project_id", project);
        // The project is posted by its option value, looked up above by the option's visible text.
        if (!sendPost(TrackerResult::InvalidSelection)) {
            return failure();
        }
    }

    choosePage("view_all_set.php?f=3");
    m_fields.set("type", "1");
    m_fields.set("page_number", "1");
    m_fields.set("view_type", "simple");
    m_fields.set("search", searchText());
    if (!sendPost(TrackerResult::InvalidSearch)) {
        return failure();
    }
    // Only an answer that ended on the bug list page counts as a search result.
    if (m_pageUrl.find("view_all_bug_page.php") == std::string::npos) {
        return fail(TrackerResult::InvalidSearch, "The tracker's search did not answer.");
    }
    // The first simple edit link in the results gives the bug id, and the advanced edit link is
    // tried only if there is none.
    m_bugId = numberAfter(m_page.text(), "bug_update_page.php?bug_id=");
    if (m_bugId.empty()) {
        m_bugId = numberAfter(m_page.text(), "bug_update_advanced_page.php?bug_id=");
    }
    return m_bugId.empty() ? newBug() : noteOnBug();
}

TrackerResult HTTPMantisSendReport::newBug() {
    choosePage("bug_report_advanced_page.php");
    if (!sendGet(TrackerResult::InvalidInsert)) {
        return failure();
    }
    const HtmlPage form = m_page;
    choosePage("bug_report.php");
    if (const HtmlForm* reportForm = form.formWithAction("bug_report.php")) {
        m_fields.copyHiddenInputs(*reportForm);
    }
    // These controls go back with the values the form shows, which keeps its current defaults and
    // tokens.
    for (const char* name : {"m_id", "project_id", "handler_id", "severity", "priority", "platform", "build",
                             "report_stay", "bug_report_token"}) {
        m_fields.copy(form, name);
    }
    // Both category names are tried so that either form variant works; the option is picked by its
    // text, and the form's current value is used when no option has that text.
    m_fields.copyOption(form, "category", m_report.category);
    m_fields.copyOption(form, "category_id", m_report.category);
    m_fields.set("reproducibility", "10");
    m_fields.set("os", m_report.osType);
    m_fields.set("os_build", m_report.osBuild);
    m_fields.set("summary", summary());
    m_fields.set("description", m_report.description);
    m_fields.set("steps_to_reproduce", m_report.reproduceText);
    m_fields.set("additional_info", m_report.reportText);
    m_fields.set("view_state", "10");
    // Custom fields come after all the other sets, so they override a field of the same name.
    m_fields.applyCustom(m_report.customFields);
    m_fields.addFile("file", attachment());
    if (!sendPost(TrackerResult::InvalidInsert)) {
        return failure();
    }
    // The new id is read from the first view link in the answer; without one the bug is taken as
    // not filed.
    m_bugId = numberAfter(m_page.text(), "href=\"view.php?id=");
    if (m_bugId.empty()) {
        return fail(TrackerResult::InvalidInsert, "The tracker did not file the bug.");
    }
    return TrackerResult::Created;
}

TrackerResult HTTPMantisSendReport::noteOnBug() {
    choosePage("bug_update_page.php");
    m_fields.set("bug_id", m_bugId);
    if (!sendGet(TrackerResult::InvalidModify)) {
        return failure();
    }
    const HtmlPage form = m_page;
    const HtmlControl* status = form.control("status");
    // When the bug's status control holds "80" or "90" nothing is posted, and Closed is the
    // result.
    if (status != nullptr && (controlValue(*status) == "80" || controlValue(*status) == "90")) {
        return TrackerResult::Closed;
    }
    choosePage("bug_update.php");
    if (const HtmlForm* updateForm = form.formWithAction("bug_update.php")) {
        m_fields.copyHiddenInputs(*updateForm);
    }
    // bug_id is set after the hidden inputs so this value replaces any hidden bug_id the form
    // carried.
    m_fields.set("bug_id", m_bugId);
    // The edit form's current values go back unchanged, so the post adds the note without changing
    // these fields unless customFields names them.
    for (const char* name :
         {"update_mode", "category", "severity", "reproducibility", "reporter_id", "view_state", "handler_id",
          "priority", "resolution", "description", "additional_information", "build", "bug_update_token",
          "category_id", "status"}) {
        m_fields.copy(form, name);
    }
    m_fields.set("bugnote_text", noteText(m_report.description, m_report.reportText));
    m_fields.applyCustom(m_report.customFields);
    if (!sendPost(TrackerResult::InvalidModify)) {
        return failure();
    }
    // A view link in the answer is taken as proof that the note was added.
    if (!m_page.contains("view.php?id=")) {
        return fail(TrackerResult::InvalidModify, "The tracker did not take the note.");
    }
    return TrackerResult::Updated;
}

} // namespace hj::reports
