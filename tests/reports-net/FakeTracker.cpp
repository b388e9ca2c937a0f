/*
 * Fakes a web tracker for the report-sending tests. Tracker holds the state shared across requests
 * (login password, existing bugs, and what was filed or noted) plus small helpers. mantis() picks
 * a page by the last segment of the request path. The sender has to follow the pages in order: log
 * in for the session cookie, choose project 7 with token T1, then either search, the advanced form
 * and bug_report.php, or an existing bug's update page and bug_update.php. Each step checks the
 * hidden values the previous page handed out and stores what it accepts in the Tracker.
 */
#include "FakeTracker.h"

#include "reports/web/WebForms.h"

namespace hj::test {

using reports::percentEncode;

bool Tracker::signedIn(const TestRequest& request) {
    const auto cookie = request.cookies.find("SID");
    // Only a SID cookie equal to kTrackerSession counts, which is the value redirect sets when
    // setCookie is true.
    return cookie != request.cookies.end() && cookie->second == kTrackerSession;
}

TestReply Tracker::redirect(const std::string& to, bool setCookie) {
    // A 302 with an empty body; the cookie's path of / sends it with every later page.
    TestReply reply{302, ""};
    reply.headers.emplace_back("Location", to);
    if (setCookie) {
        reply.headers.emplace_back("Set-Cookie",
                                   std::string("SID=") + kTrackerSession + "; Path=/; HttpOnly");
    }
    return reply;
}

// A plain substring match on the summary, so an empty search matches every bug. std::map iteration
// lists links in ascending id order.
std::string Tracker::matchingLinks(const std::string& search, const std::string& prefix) const {
    std::string links;
    for (const auto& [id, bug] : bugs) {
        if (bug.summary.find(search) != std::string::npos) {
            links += "<a href=\"" + prefix + std::to_string(id) + "\">" + bug.summary + "</a>\n";
        }
    }
    return links;
}

TestReply mantis(Tracker& t, const TestRequest& r) {
    // Only the text after the last '/' picks the page, so any directory prefix reaches the same
    // handlers.
    const std::string page = r.path.substr(r.path.rfind('/') + 1);
    if (page == "login.php") {
        const bool ok =
            r.method == "POST" && r.field("username") == kTrackerUser && r.field("password") == t.password;
        // A login needs POST and the right user and password. Success goes to the "return" field
        // with the cookie set; failure goes to login_page.php?error=1 without it.
        return ok ? Tracker::redirect(r.field("return"), true) : Tracker::redirect("login_page.php?error=1");
    }
    // The login page is served whether or not the request is signed in. Every other page needs the
    // cookie and otherwise redirects to the login page.
    if (page == "login_page.php" || !Tracker::signedIn(r)) {
        return page == "login_page.php" ? TestReply{200, "<form action=\"login.php\" method=\"post\">"
                                                         "<input name=\"username\"></form>"}
                                        : Tracker::redirect("login_page.php");
    }
    if (page == "login_select_proj_page.php") {
        return {200, "<form method=\"post\" action=\"set_project.php\">"
                     "<input type=\"hidden\" name=\"set_project_token\" value=\"T1\">"
                     "<select name=\"project_id\"><option value=\"7\">Brevanta</option>"
                     "<option value=\"8\">Other</option></select></form>"};
    }
    if (page == "set_project.php") {
        // Both the token and project 7 must match what the selection page offered. Anything else
        // is a 403 and leaves projectChosen false.
        if (r.field("set_project_token") != "T1" || r.field("project_id") != "7") {
            return {403, "bad project request"};
        }
        t.projectChosen = true;
        return Tracker::redirect("my_view_page.php");
    }
    if (page == "my_view_page.php") {
        return {200, "<a href=\"bug_report_page.php\">Report Issue</a>"};
    }
    // A search needs POST, f=3 and a project already chosen. Otherwise it falls through to the 404
    // at the end.
    if (page == "view_all_set.php" && r.method == "POST" && r.field("f") == "3" && t.projectChosen) {
        return Tracker::redirect("view_all_bug_page.php?search=" + percentEncode(r.field("search")));
    }
    if (page == "view_all_bug_page.php") {
        return {200,
                "<table>" + t.matchingLinks(r.field("search"), "bug_update_page.php?bug_id=") + "</table>"};
    }
    if (page == "bug_report_advanced_page.php") {
        return {200, "<form method=\"post\" enctype=\"multipart/form-data\" action=\"bug_report.php\">"
                     "<input type=\"hidden\" name=\"bug_report_token\" value=\"T2\">"
                     "<input type=\"hidden\" name=\"m_id\" value=\"0\">"
                     "<input type=\"hidden\" name=\"project_id\" value=\"7\">"
                     "<input type=\"hidden\" name=\"form_nonce\" value=\"N-77\">"
                     "<select name=\"category_id\"><option value=\"1\" selected>General</option>"
                     "<option value=\"5\">Crash</option></select>"
                     "<select name=\"severity\"><option value=\"50\" selected>minor</option></select>"
                     "<input name=\"summary\" value=\"\"></form>"};
    }
    if (page == "bug_report.php") {
        // A rejected report still answers 200 with the error text in the body, so the sender must
        // read the page, not the status. Acceptance needs both hidden values from the advanced
        // form, a file part named "file", and category 5 rather than the preselected 1.
        if (r.field("bug_report_token") != "T2" || r.field("form_nonce") != "N-77" ||
            r.files.count("file") == 0 || r.field("category_id") != "5") {
            return {200, "APPLICATION ERROR #11"};
        }
        t.filedSummary = r.field("summary");
        t.filedText = r.field("additional_info");
        t.filedSteps = r.field("steps_to_reproduce");
        t.attachment = r.files.at("file").data;
        t.attachmentName = r.files.at("file").fileName;
        // nextId starts at 100 and is pre-incremented, so the first filed bug is 101.
        const int id = ++t.nextId;
        // The new bug is stored under its summary, so a later search finds it at once.
        t.bugs[id] = {t.filedSummary};
        return {200, "Operation successful. <a href=\"view.php?id=" + std::to_string(id) + "\">View</a>"};
    }
    if (page == "bug_update_page.php") {
        // bug_id must name an existing bug; stoi throws on non-numeric text and at() on an unknown
        // id.
        const int id = std::stoi(r.field("bug_id"));
        // A closed bug's form preselects status 90, an open one 50, so the sender can tell the two
        // apart from the page.
        const bool closed = t.bugs.at(id).closed;
        return {200, "<form method=\"post\" action=\"bug_update.php\">"
                     "<input type=\"hidden\" name=\"bug_update_token\" value=\"T3\">"
                     "<input type=\"hidden\" name=\"bug_id\" value=\"" +
                         std::to_string(id) + "\"><select name=\"status\"><option value=\"50\"" +
                         (closed ? "" : " selected") + ">assigned</option><option value=\"90\"" +
                         (closed ? " selected" : "") +
                         ">closed</option></select><textarea name=\"description\">old</textarea></form>"};
    }
    // A note needs token T3 and non-empty note text; a request missing either gets the 404.
    if (page == "bug_update.php" && r.field("bug_update_token") == "T3" && !r.field("bugnote_text").empty()) {
        t.notedBug = std::stoi(r.field("bug_id"));
        t.note = r.field("bugnote_text");
        return {200, "<a href=\"view.php?id=" + r.field("bug_id") + "\">View</a>"};
    }
    return {404, "not found"};
}

} // namespace hj::test
