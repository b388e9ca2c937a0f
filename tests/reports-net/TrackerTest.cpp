/*
 * Drives each report sender through a full login, search and file-or-note sequence against fake
 * trackers served by TestHttpServer. Each case seeds bug 42 so the search finds no match, an open
 * bug or a closed bug, and may use a wrong login or project. After SendReport, the test checks the
 * returned result and what the fake tracker stored. It then checks that no recorded request
 * carries the password in its query and that credential fields arrive only by POST. A separate
 * test checks that login is refused over plain HTTP unless allowed, before any request is sent.
 */
#include "FakeTracker.h"
#include "TestHttpServer.h"
#include "support/ScratchDir.h"

#include "reports/web/HTTPSendReport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>

namespace hj::reports {
namespace {

using test::TestReply;
using test::TestRequest;
using test::Tracker;
constexpr const char* kUser = test::kTrackerUser;
constexpr const char* kPassword = test::kTrackerPassword;
constexpr const char* kSession = test::kTrackerSession;

// ---- Bugzilla ----

TestReply bugzilla(Tracker& t, const TestRequest& r) {
    // Routes on the last path segment, so "/bugzilla/enter_bug.cgi" gives "enter_bug.cgi".
    const std::string page = r.path.substr(r.path.rfind('/') + 1);
    const std::string loginForm = "<form action=\"index.cgi\" method=\"post\"><input name=\"Bugzilla_login\">"
                                  "<input type=\"password\" name=\"Bugzilla_password\"></form>";
    // This page accepts inline credentials or the session cookie, but only inline credentials set
    // the cookie. The WrongProject cases rely on the "does not exist" page returned for any other
    // product.
    if (page == "enter_bug.cgi") {
        const bool credentials =
            r.field("Bugzilla_login") == kUser && r.field("Bugzilla_password") == kPassword;
        if (!credentials && !Tracker::signedIn(r)) {
            return {200, loginForm};
        }
        TestReply reply{200, "<p>Product does not exist</p>"};
        if (r.field("product") == "Brevanta") {
            reply.body = "<script>components[0] = \"Printing\"; components[1] = \"Other\";</script>"
                         "<form name=\"Create\" method=\"post\" action=\"post_bug.cgi\">"
                         "<input type=\"hidden\" name=\"token\" value=\"BZ1\">"
                         "<select name=\"version\"><option selected>1.0</option></select>"
                         "<select name=\"op_sys\"><option>Linux</option></select>"
                         "<input name=\"short_desc\"></form>";
        }
        if (credentials) {
            reply.headers.emplace_back("Set-Cookie", std::string("SID=") + kSession + "; Path=/");
        }
        return reply;
    }
    if (page == "index.cgi" || page == "relogin.cgi") {
        return {200, loginForm};
    }
    // Every page below requires the session cookie.
    if (!Tracker::signedIn(r)) {
        return {200, loginForm};
    }
    if (page == "buglist.cgi" && r.method == "GET" && r.field("bug_status") == "__all__") {
        return {200, "<table>" + t.matchingLinks(r.field("content"), "show_bug.cgi?id=") + "</table>"};
    }
    if (page == "post_bug.cgi") {
        // Filing needs the hidden token from the enter_bug form echoed back, plus a component and
        // version from its choices.
        if (r.field("token") != "BZ1" || r.field("component") != "Printing" || r.field("version") != "1.0") {
            return {200, "<p>Missing field</p>"};
        }
        t.filedSummary = r.field("short_desc");
        t.filedText = r.field("comment");
        // New ids come from incrementing nextId; the Created checks expect the sender to report
        // "101".
        const int id = ++t.nextId;
        t.bugs[id] = {t.filedSummary};
        return {200, "<a href=\"show_bug.cgi?id=" + std::to_string(id) + "\">Bug</a> has been added."};
    }
    if (page == "attachment.cgi" && r.field("action") == "insert" && r.files.count("data") != 0) {
        t.attachment = r.files.at("data").data;
        t.attachmentName = r.files.at("data").fileName;
        return {200, "Attachment added"};
    }
    // Renders the change form whose hidden token and timestamp process_bug.cgi checks. Its
    // selected status shows whether bug id is closed.
    if (page == "show_bug.cgi") {
        const int id = std::stoi(r.field("id"));
        return {200, "<form name=\"changeform\" method=\"post\" action=\"process_bug.cgi\">"
                     "<input type=\"hidden\" name=\"token\" value=\"BZ2\">"
                     "<input type=\"hidden\" name=\"id\" value=\"" +
                         std::to_string(id) +
                         "\"><input type=\"hidden\" name=\"delta_ts\" value=\"2024-01-02\">" +
                         "<select name=\"bug_status\"><option selected>" +
                         (t.bugs.at(id).closed ? "RESOLVED" : "NEW") + "</option></select></form>"};
    }
    // Accepts a note only when the token and timestamp match those from show_bug.cgi, and records
    // the bug id and comment.
    if (page == "process_bug.cgi" && r.field("token") == "BZ2" && r.field("delta_ts") == "2024-01-02") {
        t.notedBug = std::stoi(r.field("id"));
        t.note = r.field("comment");
        return {200, "Changes submitted for <a href=\"show_bug.cgi?id=" + r.field("id") + "\">bug</a>"};
    }
    return {404, "not found"};
}

// ---- FogBugz ----

TestReply fogbugz(Tracker& t, const TestRequest& r) {
    // Routes on the pre, pg and command fields, which may come from the query or the body.
    const std::string pre = r.field("pre");
    if (pre == "preLogon") {
        if (r.field("sPerson") == kUser && r.field("sPassword") == kPassword) {
            TestReply reply{200, "<a href=\"default.asp?pre=preLogOff\">Log Off</a>"};
            reply.headers.emplace_back("Set-Cookie", std::string("SID=") + kSession + "; Path=/");
            return reply;
        }
        return {200, "<form action=\"default.asp\"><input name=\"sPerson\"></form>"};
    }
    if (!Tracker::signedIn(r)) {
        return {200, "<form action=\"default.asp\"><input name=\"sPerson\"></form>"};
    }
    // The hrefs carry &amp; entities, so the sender must decode them before following the links.
    if (pre == "preSearch") {
        return {200, t.matchingLinks(r.field("searchFor"),
                                     "default.asp?pg=pgEditBug&amp;command=edit&amp;ixBug=")};
    }
    if (pre == "preLogOff") {
        return {200, "bye"};
    }
    // Shared start of the edit form: a multipart POST whose action carries pre and the action
    // token, plus the hidden timestamp that preSubmitBug checks.
    const std::string form = "<form method=\"post\" enctype=\"multipart/form-data\" "
                             "action=\"default.asp?pre=preSubmitBug&amp;sActionToken=TOK9\">"
                             "<input type=\"hidden\" name=\"dtTimeStamp\" value=\"DT\">"
                             "<input type=\"hidden\" name=\"ixBugEventLatest\" value=\"4\">";
    if (r.field("pg") == "pgEditBug" && r.field("command") == "new") {
        return {200, form + "<select name=\"ixProject\"><option value=\"3\">Brevanta</option></select>"
                            "<select name=\"ixArea\"><option value=\"1\">Misc</option></select></form>"};
    }
    if (r.field("pg") == "pgEditBug" && r.field("command") == "edit") {
        const int id = std::stoi(r.field("ixBug"));
        // A closed case shows only a Resolve link and no form.
        if (t.bugs.at(id).closed) {
            return {200, "<a href=\"default.asp?command=resolve&amp;ixBug=" + std::to_string(id) +
                             "\">Resolve</a>"};
        }
        return {200,
                form + "<input type=\"hidden\" name=\"ixBug\" value=\"" + std::to_string(id) + "\"></form>"};
    }
    // The attachment is taken only when nFileCount is "1" and a "File1" part exists. command "new"
    // files a case, which needs project value "3"; any other command adds a note to ixBug.
    if (pre == "preSubmitBug" && r.field("sActionToken") == "TOK9" && r.field("dtTimeStamp") == "DT") {
        if (r.field("nFileCount") == "1" && r.files.count("File1") != 0) {
            t.attachment = r.files.at("File1").data;
            t.attachmentName = r.files.at("File1").fileName;
        }
        int id = 0;
        if (r.field("command") == "new") {
            if (r.field("ixProject") != "3") {
                return {200, "bad project"};
            }
            t.filedSummary = r.field("sTitle");
            t.filedText = r.field("sEvent");
            id = ++t.nextId;
            t.bugs[id] = {t.filedSummary};
        } else {
            id = std::stoi(r.field("ixBug"));
            t.notedBug = id;
            t.note = r.field("sEvent");
        }
        return {200, "<a href=\"default.asp?pg=pgEditBug&amp;ixBug=" + std::to_string(id) + "\">Case</a>"};
    }
    return {404, "not found"};
}

enum class Kind { Mantis, Bugzilla, FogBugz };

// One parameter row: tracker kind, login name, project, state of bug 42 and the expected result.
struct Case {
    const char* name;
    Kind kind;
    std::string user = kUser;
    std::string project = "Brevanta";
    int existing = 0; // 0 none, 1 open, 2 closed
    TrackerResult expected;
};

// Lets gtest print a parameter by its name.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class TrackerTest : public ::testing::TestWithParam<Case> {};

TEST_P(TrackerTest, FormSequence) {
    const Case& c = GetParam();
    Tracker tracker;
    const std::string search = "Access violation at 0x0 (5A3C)";
    // The Created case expects the sender to file this same summary. With existing 0, the summary
    // is renamed so the search finds nothing.
    tracker.bugs[42] = {"[v1.0 - 1]: " + search, c.existing == 2};
    if (c.existing == 0) {
        tracker.bugs[42].summary = "Another fault";
    }
    // Handler calls take this lock while they touch tracker.
    std::mutex mutex;
    test::TestHttpServer server([&](const TestRequest& r) {
        std::lock_guard lock(mutex);
        switch (c.kind) {
        case Kind::Mantis:
            return test::mantis(tracker, r);
        case Kind::Bugzilla:
            return bugzilla(tracker, r);
        case Kind::FogBugz:
            return fogbugz(tracker, r);
        }
        return TestReply{};
    });
    test::ScratchDir dir;
    std::string zip;
    // 3000 bytes of binary content; the Created check requires the tracker to receive exactly
    // these bytes.
    for (int i = 0; i < 3000; ++i) {
        zip += static_cast<char>(i * 31);
    }
    std::ofstream(dir.file("BugReport.zip"), std::ios::binary) << zip;

    TrackerReport report;
    const char* folder = c.kind == Kind::Mantis     ? "mantis"
                         : c.kind == Kind::Bugzilla ? "bugzilla"
                                                    : "fogbugz";
    report.baseUrl = "http://127.0.0.1:" + std::to_string(server.port()) + "/" + folder;
    report.userName = c.user;
    report.password = kPassword;
    report.project = c.project;
    report.category = c.kind == Kind::Mantis ? "Crash" : "";
    report.appVersion = "1.0";
    report.text1 = "Access violation at 0x0";
    report.text2 = "5A3C";
    report.description = "Sent by the program.";
    // CR LF and non-ASCII text check that the report survives the form encoding. Created looks for
    // it inside filedText, and Updated expects the note to be the description, the separator and
    // this text.
    report.reportText = "=== report ===\r\n支票打印\r\n";
    report.reproduceText = "Printed a cheque.";
    report.osType = "Linux";
    report.osBuild = "6.1";
    // The first attachment does not exist. Created still expects the zip to arrive with its file
    // name.
    report.attachments = {dir.file("missing.png"), dir.file("BugReport.zip")};
    WebSettings settings;
    settings.allowPlainLogin = true; // the fake tracker speaks plain HTTP
    HTTPConnectionBase connection(settings);
    std::unique_ptr<HTTPSendReport> sender;
    switch (c.kind) {
    case Kind::Mantis:
        sender = std::make_unique<HTTPMantisSendReport>(connection, report);
        break;
    case Kind::Bugzilla:
        sender = std::make_unique<HTTPBugzillaSendReport>(connection, report);
        break;
    case Kind::FogBugz:
        sender = std::make_unique<HTTPFogBugzSendReport>(connection, report);
        break;
    }
    const TrackerResult result = sender->SendReport();
    EXPECT_EQ(result, c.expected) << sender->lastStatus() << " " << sender->lastMessage();

    switch (c.expected) {
    case TrackerResult::Created:
        EXPECT_EQ(sender->bugId(), "101");
        EXPECT_EQ(tracker.filedSummary, "[v1.0 - 1]: " + search);
        EXPECT_NE(tracker.filedText.find(report.reportText), std::string::npos) << tracker.filedText;
        EXPECT_EQ(tracker.attachment, zip);
        EXPECT_EQ(tracker.attachmentName, "BugReport.zip");
        break;
    case TrackerResult::Updated:
        EXPECT_EQ(tracker.notedBug, 42);
        EXPECT_EQ(tracker.note, "Sent by the program.\r\n\r\n---\r\n\r\n" + report.reportText);
        EXPECT_TRUE(tracker.filedSummary.empty());
        break;
    default:
        EXPECT_EQ(tracker.notedBug, 0);
        EXPECT_TRUE(tracker.filedSummary.empty());
        break;
    }
    // Checks every request the server recorded, whatever the outcome.
    for (const TestRequest& request : server.requests()) {
        // Credentials go in POST bodies only, never in an address.
        EXPECT_EQ(request.query.find(kPassword), std::string::npos) << request.path << "?" << request.query;
        if (request.hasField("password") || request.hasField("Bugzilla_password") ||
            request.hasField("sPassword")) {
            EXPECT_EQ(request.method, "POST");
        }
    }
}

// Uses the case name as the test-name suffix.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Trackers, TrackerTest,
    ::testing::Values(
        Case{"MantisNewBug", Kind::Mantis, kUser, "Brevanta", 0, TrackerResult::Created},
        Case{"MantisNoteOnExisting", Kind::Mantis, kUser, "Brevanta", 1, TrackerResult::Updated},
        Case{"MantisClosedBug", Kind::Mantis, kUser, "Brevanta", 2, TrackerResult::Closed},
        Case{"MantisWrongLogin", Kind::Mantis, "intruder", "Brevanta", 0, TrackerResult::InvalidLogin},
        Case{"MantisWrongProject", Kind::Mantis, kUser, "Nope", 0, TrackerResult::InvalidSelection},
        Case{"BugzillaNewBug", Kind::Bugzilla, kUser, "Brevanta", 0, TrackerResult::Created},
        Case{"BugzillaNoteOnExisting", Kind::Bugzilla, kUser, "Brevanta", 1, TrackerResult::Updated},
        Case{"BugzillaClosedBug", Kind::Bugzilla, kUser, "Brevanta", 2, TrackerResult::Closed},
        Case{"BugzillaWrongLogin", Kind::Bugzilla, "intruder", "Brevanta", 0, TrackerResult::InvalidLogin},
        Case{"BugzillaWrongProject", Kind::Bugzilla, kUser, "Nope", 0, TrackerResult::InvalidSelection},
        Case{"FogBugzNewBug", Kind::FogBugz, kUser, "Brevanta", 0, TrackerResult::Created},
        Case{"FogBugzNoteOnExisting", Kind::FogBugz, kUser, "Brevanta", 1, TrackerResult::Updated},
        Case{"FogBugzClosedBug", Kind::FogBugz, kUser, "Brevanta", 2, TrackerResult::Closed},
        Case{"FogBugzWrongLogin", Kind::FogBugz, "intruder", "Brevanta", 0, TrackerResult::InvalidLogin},
        Case{"FogBugzWrongProject", Kind::FogBugz, kUser, "Nope", 0, TrackerResult::InvalidSelection}),
    caseName);

// With default WebSettings, the sender must refuse with InvalidLogin and a message mentioning
// plain HTTP. The empty request list shows the refusal happens before anything is sent.
TEST(Tracker, NoLoginOverPlainHttpUnlessAllowed) {
    test::TestHttpServer server([](const TestRequest&) { return TestReply{200, ""}; });
    TrackerReport report;
    report.baseUrl = "http://127.0.0.1:" + std::to_string(server.port()) + "/mantis/";
    report.userName = kUser;
    report.password = kPassword;
    HTTPConnectionBase connection(WebSettings{});
    HTTPMantisSendReport sender(connection, report);
    EXPECT_EQ(sender.SendReport(), TrackerResult::InvalidLogin);
    EXPECT_NE(sender.lastMessage().find("plain HTTP"), std::string::npos);
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace hj::reports
