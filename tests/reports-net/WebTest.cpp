/*
 * Exercises the report uploader's web helpers and its HTTP upload path. The WebForms tests call
 * pure functions directly: percent and entity coding, URL splitting and link resolution, scraping
 * forms from HTML as a browser would, building multipart bodies and reading status lines. The
 * UploadTest fixture writes a binary zip and a UTF-8 text file into a scratch directory. Each
 * upload test then starts a TestHttpServer whose handler picks the replies, and afterwards checks
 * the requests the server recorded. UploadFiles is judged only by its UploadResult code and
 * message and by what reached the server.
 */
#include "PeerProcess.h"
#include "TestHttpServer.h"
#include "support/ScratchDir.h"

#include "reports/web/HTTPConnection.h"
#include "reports/web/HttpUpload.h"
#include "reports/web/WebForms.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace hj::reports {
namespace {

TEST(WebForms, ValuesAreEncodedAndDecoded) {
    // Slash, ampersand and equals sign are escaped along with the blank, and the non-ASCII letter
    // is encoded as its two UTF-8 bytes.
    EXPECT_EQ(percentEncode("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
    EXPECT_EQ(decodeEntities("&amp;lt;"), "&lt;") << "a decoded ampersand starts no second entity";
    EXPECT_EQ(decodeEntities("&amp;&lt;"), "&<");
    // Decimal references become UTF-8 text. A non-decimal reference, code point zero and a number
    // past the Unicode range are all left as written.
    EXPECT_EQ(decodeEntities("&#20320;&#22909; &#abc; &#0; &#99999999;"), "你好 &#abc; &#0; &#99999999;");
    // Each control character becomes one space, so CR LF turns into two spaces and the tab into
    // one.
    EXPECT_EQ(decodeEntities("a\r\nb\tc"), "a  b c");
    EXPECT_EQ(noteText("a", ""), "a");
    // A non-empty second note is joined under a dashed separator with blank CRLF lines around it.
    // An empty second note leaves the first unchanged.
    EXPECT_EQ(noteText("a", "b"), "a\r\n\r\n---\r\n\r\nb");
}

TEST(WebForms, AddressesAreSplitAndLinksMadeAbsolute) {
    // The scheme is lowercased. The user info before '@' is split at ':', and the query stays part
    // of the path.
    const UrlParts parts = splitUrl("HTTPS://user:pw@bugs.example.test:8443/mantis/view.php?id=3");
    EXPECT_EQ(parts.protocol, "https");
    EXPECT_EQ(parts.user, "user");
    EXPECT_EQ(parts.password, "pw");
    EXPECT_EQ(parts.host, "bugs.example.test");
    EXPECT_EQ(parts.port, 8443);
    EXPECT_EQ(parts.path, "/mantis/view.php?id=3");
    // A bare host gets "/" as its path.
    EXPECT_EQ(splitUrl("example.test").path, "/");
    // The base ends at the last slash before the query, so the slashes inside "?x=/y/z" do not
    // count.
    EXPECT_EQ(pageBase("http://h/a/b.php?x=/y/z"), "http://h/a/");
    // A relative link resolves against the page's directory and keeps host and port. A rooted link
    // keeps only scheme, host and port, and an absolute link is returned as it is.
    EXPECT_EQ(absoluteLink("http://h:81/a/b.php", "c.php?id=1"), "http://h:81/a/c.php?id=1");
    EXPECT_EQ(absoluteLink("http://h:81/a/b.php", "/root.php"), "http://h:81/root.php");
    EXPECT_EQ(absoluteLink("http://h/a/b.php", "https://other/x"), "https://other/x");
}

TEST(WebForms, FormsAreScrapedAsABrowserSeesThem) {
    const std::string html = R"(<html><script>var s = "<input name='fake' value='no'>";</script>
<!-- <input name="commented" value="no"> -->
<FORM Action="bug_report.php?x=1&amp;y=2" method=POST>
  <input type="hidden" name="token" value="a&quot;b>c">
  <INPUT NAME = "summary" VALUE='it''s'>
  <input type=checkbox name=flag>
  <textarea name="description">line &lt;1&gt;
line 2</textarea>
  <select name="category_id"><option value="1">General<option value="2" selected>打印 &amp; Crash</option></select>
</form>
<input name="outside" value="o">
<form action="set_project.php"><input type="hidden" name="token" value="second"></form>)";
    // The script body and the HTML comment must be skipped, so their inputs are not scraped. The
    // input after the first form's close still counts, which gives three forms and one loose
    // control.
    const HtmlPage page(html);
    ASSERT_EQ(page.forms().size(), 3u);
    const HtmlForm* form = page.formWithAction("bug_report.php");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->action, "bug_report.php?x=1&y=2");
    EXPECT_EQ(form->method, "post");
    EXPECT_EQ(page.control("fake"), nullptr);
    EXPECT_EQ(page.control("commented"), nullptr);
    // Quoted attribute values have their entities decoded, and a '>' inside quotes does not end
    // the tag.
    EXPECT_EQ(controlValue(*page.control("token")), "a\"b>c");
    // A single-quoted value ends at its first closing quote, so the doubled quote does not escape
    // it.
    EXPECT_EQ(controlValue(*page.control("summary")), "it");
    // The textarea text is entity-decoded, and its line break becomes a blank.
    EXPECT_EQ(controlValue(*page.control("description")), "line <1> line 2");
    // The selected option gives the select's value. The first option has no closing tag and still
    // parses.
    EXPECT_EQ(controlValue(*page.control("category_id")), "2");
    std::string value;
    EXPECT_TRUE(page.optionValueByText("category_id", "General", value));
    EXPECT_EQ(value, "1");
    EXPECT_TRUE(page.optionValueByText("category_id", "打印 & Crash", value));
    EXPECT_FALSE(page.optionValueByText("category_id", "Missing", value));
    EXPECT_EQ(controlValue(*page.control("outside")), "o");
    // Passing a form limits the lookup to that form, so the second form's token is found instead
    // of the first one's.
    EXPECT_EQ(controlValue(*page.control("token", page.formWithAction("set_project"))), "second");

    FormFields fields;
    fields.set("summary", "mine");
    // Copying hidden inputs adds the form's token after the explicit field. The custom pairs then
    // overwrite token in place and append extra, so field order is kept.
    fields.copyHiddenInputs(*form);
    fields.applyCustom({{"token", "custom"}, {"extra", "1"}});
    EXPECT_EQ(fields.urlEncoded(), "summary=mine&token=custom&extra=1");
}

TEST(WebForms, MultipartBodyHasTheFieldsFilesAndFinalBoundary) {
    const std::string boundary = randomBoundary();
    // The boundary is 27 dashes followed by 12 lowercase hex digits.
    EXPECT_TRUE(std::regex_match(boundary, std::regex("-{27}[0-9a-f]{12}"))) << boundary;
    // Each part opens with "--" and the boundary, and its disposition line ends with a semicolon.
    // The body closes with "--B--" and CRLF.
    EXPECT_EQ(multipartBody({{"a", "1"}}, {}, "B"),
              "--B\r\nContent-Disposition: form-data; name=\"a\";\r\n\r\n1\r\n--B--\r\n");
    // File parts add a filename and an octet-stream content type, even when the name and data are
    // empty.
    EXPECT_EQ(multipartBody({}, {{"f", "x.zip", "PK"}, {"g", "", ""}}, "B"),
              "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.zip\";\r\n"
              "Content-Type: application/octet-stream\r\n\r\nPK\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"g\"; filename=\"\";\r\n"
              "Content-Type: application/octet-stream\r\n\r\n\r\n--B--\r\n");
    long code = 0;
    std::string text;
    // With several header blocks, as after a redirect, the last status line wins: 302 and then 404
    // gives 404 "Not Found".
    EXPECT_TRUE(parseStatusLines("HTTP/1.1 302 Found\r\nLocation: x\r\n\r\nHTTP/1.1 404 Not Found\r\n\r\n",
                                 code, text));
    EXPECT_EQ(code, 404);
    EXPECT_EQ(text, "Not Found");
    // Neither line is a valid status line, so parsing fails.
    EXPECT_FALSE(parseStatusLines("garbage\r\nHTTP/1.1 abc\r\n", code, text));
}

class UploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The 70000 bytes are more than 64 KiB. The pattern starts with a zero byte and includes
        // high bytes, so the body must carry binary data unchanged.
        m_zip.reserve(70000);
        for (int i = 0; i < 70000; ++i) {
            m_zip += static_cast<char>((i * 7919) >> 3);
        }
        std::ofstream(m_dir.file("BugReport.zip"), std::ios::binary) << m_zip;
        std::ofstream(m_dir.file("report.txt"), std::ios::binary) << "报告\r\n";
    }
    UploadTarget target(std::uint16_t port, UploadProtocol protocol = UploadProtocol::Http) const {
        UploadTarget t;
        t.protocol = protocol;
        t.host = "127.0.0.1";
        t.port = port;
        t.path = "/upload/receive.php";
        return t;
    }
    test::ScratchDir m_dir;
    std::string m_zip;
};

TEST_F(UploadTest, FilesArriveAsNumberedUploadFields) {
    test::TestHttpServer server([](const test::TestRequest&) { return test::TestReply{201, "stored"}; });
    std::size_t lastSent = 0;
    std::size_t lastTotal = 0;
    // The missing gone.png is skipped and numbering stays contiguous, so report.txt arrives as
    // el_upload_file_1.
    const UploadResult result =
        UploadFiles(target(server.port()),
                    {m_dir.file("BugReport.zip"), m_dir.file("gone.png"), m_dir.file("report.txt")},
                    WebSettings{}, [&](std::size_t sent, std::size_t total) {
                        lastSent = sent;
                        lastTotal = total;
                    });
    ASSERT_EQ(result.code, 0) << result.message;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/upload/receive.php");
    ASSERT_EQ(requests[0].files.size(), 2u);
    EXPECT_EQ(requests[0].files.at("el_upload_file_0").fileName, "BugReport.zip");
    EXPECT_EQ(requests[0].files.at("el_upload_file_0").data, m_zip);
    EXPECT_EQ(requests[0].files.at("el_upload_file_1").data, "报告\r\n");
    // The reported total covers the whole multipart body, headers and boundaries included, so it
    // exceeds the zip's size. The last callback reports all of it sent.
    EXPECT_GT(lastTotal, m_zip.size());
    EXPECT_EQ(lastSent, lastTotal);
    // When no listed file exists, nothing is posted and the result is still success.
    EXPECT_EQ(UploadFiles(target(server.port()), {m_dir.file("none")}, WebSettings{}).code, 0)
        << "nothing to send is no failure";
}

TEST_F(UploadTest, OnlyA2xxAnswerIsSuccessAndRedirectsAreBounded) {
    int hops = 0;
    // Any path besides the three named ones answers with a 307 to a new loop path, and hops counts
    // these replies.
    test::TestHttpServer server([&](const test::TestRequest& request) {
        if (request.path == "/upload/receive.php") {
            return test::TestReply{500, "broken"};
        }
        if (request.path == "/moved.php") {
            return test::TestReply{307, "", {{"Location", "/final.php"}}};
        }
        if (request.path == "/final.php") {
            return test::TestReply{200, "ok"};
        }
        ++hops;
        return test::TestReply{307, "", {{"Location", "/loop" + std::to_string(hops) + ".php"}}};
    });
    UploadResult result = UploadFiles(target(server.port()), {m_dir.file("BugReport.zip")}, WebSettings{});
    // A 500 reply is returned as the result code. uploadErrorText puts the code and the server's
    // reason text together.
    EXPECT_EQ(result.code, 500);
    EXPECT_EQ(uploadErrorText(UploadProtocol::Http, result), "HTTP error code: 500 (HTTP 500 Refused)");

    UploadTarget moved = target(server.port());
    moved.path = "/moved.php";
    // The 307 leads to /final.php, whose 200 is taken as success.
    result = UploadFiles(moved, {m_dir.file("BugReport.zip")}, WebSettings{});
    EXPECT_EQ(result.code, 0) << result.message;
    EXPECT_EQ(server.requests().back().files.at("el_upload_file_0").data, m_zip) << "a 307 keeps the body";

    moved.path = "/loop.php";
    result = UploadFiles(moved, {m_dir.file("BugReport.zip")}, WebSettings{});
    EXPECT_NE(result.code, 0);
    // /loop.php and five redirected requests reach the handler. The sixth redirect is not
    // followed, and the upload fails.
    EXPECT_EQ(hops, 6) << "the first request and five redirects";
}

TEST_F(UploadTest, HttpsChecksTheCertificateAndPlainHttpKeepsCredentialsBack) {
    // The certificate and key are written into the scratch directory as cert.pem and key.pem,
    // which the server then loads.
    ASSERT_TRUE(test::makeTestCertificate(m_dir.path().string()));
    test::TestHttpServer server(
        [](const test::TestRequest&) {
            return test::TestReply{200, "ok"};
        },
        m_dir.file("cert.pem"), m_dir.file("key.pem"));
    UploadTarget secure = target(server.port(), UploadProtocol::Https);
    secure.userName = "uploader";
    secure.password = "pw";
    // With default settings the test certificate fails verification, so the upload fails before
    // any request is recorded.
    UploadResult result = UploadFiles(secure, {m_dir.file("BugReport.zip")}, WebSettings{});
    EXPECT_NE(result.code, 0);
    EXPECT_TRUE(server.requests().empty()) << "nothing reaches an unverified server";

    WebSettings trusting;
    // Naming the certificate as the CA file makes it verify.
    trusting.caFile = m_dir.file("cert.pem");
    result = UploadFiles(secure, {m_dir.file("BugReport.zip")}, trusting);
    ASSERT_EQ(result.code, 0) << result.message;
    ASSERT_EQ(server.requests().size(), 1u);
    // Over HTTPS the target's user name and password go out as a Basic authorization header. The
    // server records header names in lowercase.
    EXPECT_EQ(server.requests()[0].headers.at("authorization"), "Basic dXBsb2FkZXI6cHc=");

    test::TestHttpServer plain([](const test::TestRequest&) { return test::TestReply{200, "ok"}; });
    UploadTarget open = target(plain.port());
    open.userName = "uploader";
    open.password = "pw";
    // Credentials on a plain HTTP target make the upload fail with a message naming plain HTTP,
    // and no request is sent.
    result = UploadFiles(open, {m_dir.file("BugReport.zip")}, WebSettings{});
    EXPECT_NE(result.code, 0);
    EXPECT_NE(result.message.find("plain HTTP"), std::string::npos) << result.message;
    EXPECT_TRUE(plain.requests().empty());
}

} // namespace
} // namespace hj::reports
