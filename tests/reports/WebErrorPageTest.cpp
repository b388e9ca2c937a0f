/*
 * Tests the web error page and the web answer writers: CreateWebErrorPage with and without a
 * template and exception details, the CGI and WinCGI response blocks, and how the program decides
 * whether it is a CGI or WinCGI one. optionsWith builds TrapModuleOptions with a template and the
 * details bit set or cleared; cgiAnswer runs WriteWebResponse in a forked child and reads what it
 * wrote through a pipe. Several cases change process-wide state (the console flag through
 * setConsoleApp, REQUEST_METHOD and the last error) and set it back before they end, so later
 * tests see a program with windows and no request method.
 */
#include "reports/WebErrorPage.h"
#include "capture/LastError.h"
#include "support/FifoInPlace.h"
#include "support/ScratchDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using namespace hj::reports;
using hj::capture::TrapModuleOptions;

namespace {

// The dialog-options bit these tests treat as showing the exception details.
constexpr std::uint16_t kDetailsOpen = 1u << 4;

std::unique_ptr<TrapModuleOptions> optionsWith(const std::string& page, bool details) {
    auto options = std::make_unique<TrapModuleOptions>();
    options->setHTMLTemplate(page);
    const std::uint16_t dialog = options->DialogOptions();
    // All other dialog bits are kept; the cast is needed because | and & ~ promote the 16-bit
    // values to int.
    options->setDialogOptions(
        static_cast<std::uint16_t>(details ? dialog | kDetailsOpen : dialog & ~kDetailsOpen));
    return options;
}

// What the CGI answer writes, read through a pipe.
std::string cgiAnswer(const std::string& page) {
    int fds[2];
    // A failed pipe gives an empty answer, which no expected text equals, so the test fails
    // instead of reading a bad descriptor.
    if (::pipe(fds) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    // The child writes to the pipe and leaves through _exit, which skips atexit handlers and stdio
    // flushing, so the test framework's state is not torn down or flushed again in the child; its
    // exit status carries WriteWebResponse's result.
    if (child == 0) {
        ::close(fds[0]);
        ::_exit(WriteWebResponse(WebServerForm::Cgi, page, fds[1]) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    // The loop ends at end-of-file, which comes only after the parent has closed its own write end
    // and the child has exited.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that crashed or got false yields an empty string, so the caller's comparison fails.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

} // namespace

TEST(WebErrorPage, TheExceptionTextOnlyWhenTheOptionsSaySo) {
    const std::string message = "Access violation at <0000555555556A2C> in 模块 & more";
    // With details off the message is left out and the default page is used; the ID is written as
    // eight upper-case hex digits in a closing HTML comment, which makes up exactly the last 31
    // bytes.
    const std::string hidden = CreateWebErrorPage(*optionsWith("", false), message, false, 0x1234ABCD);
    EXPECT_EQ(hidden.find("Access violation"), std::string::npos);
    EXPECT_NE(hidden.find("Error occurred"), std::string::npos);
    EXPECT_NE(hidden.find("<title>Error occurred</title><html>"), std::string::npos) << "the default page";
    EXPECT_EQ(hidden.substr(hidden.size() - 31), "<!-- FaultTrap ID: 1234ABCD -->");

    // With details on, the message is HTML-escaped and followed by a <br> and a button.
    const std::string shown = CreateWebErrorPage(*optionsWith("", true), message, true, 1);
    EXPECT_NE(
        shown.find("Access violation at &lt;0000555555556A2C&gt; in 模块 &amp; more<br><input type=button"),
        std::string::npos)
        << shown;
}

TEST(WebErrorPage, TemplatePlaceholderAndTitle) {
    // The placeholder is matched without regard to case and every occurrence is replaced; a
    // template without it only gets the ID comment appended. With upper-case or out-of-order title
    // tags the default title element is put in front, and a template of only whitespace counts as
    // blank. IDs are padded to eight digits.
    const struct {
        const char* page;
        const char* expected;
    } cases[] = {
        {"<html><title>T</title>no tag</html>",
         "<html><title>T</title>no tag</html><!-- FaultTrap ID: 00000001 -->"},
        {"<title>T</title><%html_tag%>|<%HTML_TAG%>",
         "<title>T</title>msg|msg<!-- FaultTrap ID: 00000001 -->"},
        {"</TITLE>x<TITLE><%Html_Tag%>",
         "<title>Error occurred</title></TITLE>x<TITLE>msg<!-- FaultTrap ID: 00000001 -->"},
        {"\r\n\t \r\n", nullptr}, // blank: the default page
    };
    for (const auto& c : cases) {
        const std::string page = CreateWebErrorPage(*optionsWith(c.page, true), "msg", false, 1);
        // The null expectation marks the blank template, whose output is recognised by the default
        // page's font tag.
        if (c.expected != nullptr) {
            EXPECT_EQ(page, c.expected) << c.page;
        } else {
            EXPECT_NE(page.find("<font face=\"Lucida Console, Courier\" size=\"2\">"), std::string::npos);
        }
    }
}

TEST(WebErrorPage, CgiAnswerIsStatus200ErrorWithTheByteLength) {
    const std::string page = "<html>出错了 ten</html>"; // 6 + 9 + 4 + 7 bytes, 20 characters
    const std::string answer = cgiAnswer(page);
    // The header block ends with an empty line before the page, and Content-Length counts bytes,
    // so the three Chinese characters add 9.
    EXPECT_EQ(answer, "Status: 200 Error\r\n"
                      "Content-Type: text/html; charset=utf-8\r\n"
                      "Content-Length: 26\r\n"
                      "Content:\r\n"
                      "\r\n" +
                          page);
    // For ASCII text bytes and characters agree: 10 for ten digits.
    const std::string ten = cgiAnswer("0123456789");
    EXPECT_NE(ten.find("Status: 200 Error\r\n"), std::string::npos);
    EXPECT_NE(ten.find("Content-Length: 10\r\n"), std::string::npos);
}

TEST(WebErrorPage, IsapiAndIntraWebDoNotExistHere) {
    for (WebServerForm form : {WebServerForm::Isapi, WebServerForm::IntraWeb}) {
        // The last error is cleared first so a message left by an earlier call cannot satisfy the
        // check.
        hj::capture::ClearLastFaultTrapError();
        EXPECT_FALSE(WriteWebResponse(form, "page", 1));
        EXPECT_NE(hj::capture::lastFaultTrapError().message.find("not available"), std::string::npos);
    }
    ::setenv("REQUEST_METHOD", "GET", 1);
    // REQUEST_METHOD alone is not enough: CGI is reported only for a console program, and a
    // console program shows no dialogs either way.
    setConsoleApp(false);
    EXPECT_FALSE(IsCGIApplication()) << "a program with windows is no CGI program";
    EXPECT_TRUE(CanShowDialogs());
    setConsoleApp(true);
    EXPECT_TRUE(IsCGIApplication());
    EXPECT_EQ(webServerForm(), WebServerForm::Cgi);
    EXPECT_FALSE(CanShowDialogs());
    ::unsetenv("REQUEST_METHOD");
    EXPECT_FALSE(IsWebApplication());
    EXPECT_FALSE(CanShowDialogs()) << "a console program shows no dialogs";
    // Restores the flag so later tests run as a program with windows.
    setConsoleApp(false);
    // Each call gives a new ID.
    EXPECT_NE(newWebPageId(), newWebPageId());
}

namespace {

void writeText(const std::string& path, const std::string& text) {
    // Binary mode keeps CRLF byte for byte; the temporary stream is closed at the end of the
    // statement, so the file is complete before anything reads it.
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

// A program with windows started as "PROGRAM PROFILE CONTENT OUTPUT" is a WinCGI program
// when PROFILE is a small profile with a request method and the output file exists.
TEST(WebErrorPage, WinCgiIsTakenFromTheProfileOfTheFirstArgument) {
    // The output and named files are created empty because an output file has to exist to be
    // accepted.
    hj::test::ScratchDir dir;
    const std::string profile = dir.file("request.ini");
    const std::string output = dir.file("answer.html");
    const std::string named = dir.file("named.html");
    writeText(output, "");
    writeText(named, "");
    // The profile names a second output file so the cases can tell whether the third argument or
    // the profile supplied it.
    const std::string body = "[CGI]\r\nRequest Method=POST\r\n[System]\r\nOutput File=" + named + "\r\n";
    writeText(profile, body);
    const std::string exact = dir.file("exact.ini");
    // Padding with ';' makes these profiles exactly 102400 and 102401 bytes long, either side of
    // the largest accepted size.
    writeText(exact, body + std::string(102400 - body.size(), ';'));
    const std::string over = dir.file("over.ini");
    writeText(over, body + std::string(102401 - body.size(), ';'));
    const std::string noMethod = dir.file("get.ini");
    writeText(noMethod, "[CGI]\r\nRequest Method=\r\n[System]\r\nOutput File=" + named + "\r\n");
    // Opening a FIFO for reading blocks until a writer appears; the test checks afterwards that
    // nothing waited on it.
    hj::test::FifoInPlace fifo(dir.file("fifo.ini"));
    ASSERT_TRUE(fifo.made());

    // A non-empty third argument wins over the profile's Output File but must exist, otherwise
    // there is no WinCGI start at all; an empty one falls back to the profile. Wildcards in the
    // profile name, an empty request method, a missing, oversized or FIFO profile and a bare
    // program name all give "".
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string output; // empty: no WinCGI start
    } cases[] = {
        {"the output file as the third argument", {"prog", profile, "content", output}, output},
        {"the output file from the profile", {"prog", profile, "content"}, named},
        {"an empty third argument", {"prog", profile, "content", ""}, named},
        {"a profile of 102,400 bytes", {"prog", exact}, named},
        {"a profile of 102,401 bytes", {"prog", over}, ""},
        {"a profile named with a ?", {"prog", dir.file("request.ini?")}, ""},
        {"a profile named with a *", {"prog", dir.file("*.ini")}, ""},
        {"no request method", {"prog", noMethod}, ""},
        {"an output file that does not exist", {"prog", profile, "content", dir.file("none.html")}, ""},
        {"a missing profile", {"prog", dir.file("none.ini")}, ""},
        {"a FIFO for a profile", {"prog", fifo.path()}, ""},
        {"no arguments", {"prog"}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(winCgiOutputFile(c.arguments), c.output) << c.name;
    }
    EXPECT_FALSE(fifo.waitedOn()) << "the profile's reader waited on the pipe";
    // The same arguments that worked above give "" once the program is a console one; the flag is
    // reset right after.
    setConsoleApp(true);
    EXPECT_EQ(winCgiOutputFile({"prog", profile, "content", output}), "")
        << "a console program is no WinCGI one";
    setConsoleApp(false);
    // With the test's own command line, the form is None.
    EXPECT_EQ(webServerForm(), WebServerForm::None) << "this test's own command line is none";
}

// The WinCGI answer replaces the output file's content with the header block and the page;
// a link, a second name or a FIFO in the output file's place is not written through.
TEST(WebErrorPage, WinCgiAnswerGoesIntoTheOutputFileAndNeverThroughALink) {
    // The output file starts with 500 bytes so the check shows it is truncated, not just
    // overwritten at the front.
    hj::test::ScratchDir dir;
    const std::string output = dir.file("answer.html");
    writeText(output, std::string(500, 'x'));
    const std::string page = "<html>出错了</html>";
    ASSERT_TRUE(WriteWebResponse(WebServerForm::WinCgi, page, 1, output));
    // Content-Length 22 is 6 + 9 + 7 bytes of the page.
    EXPECT_EQ(hj::test::readFile(output), "Status: 200 Error\r\n"
                                          "Content-Type: text/html; charset=utf-8\r\n"
                                          "Content-Length: 22\r\n"
                                          "Content:\r\n"
                                          "\r\n" +
                                              page);

    // A symbolic link, a second hard link and a FIFO each sit where the output file would be;
    // every write is refused with an error starting "WinCGI: ", the linked file keeps "kept" and
    // nothing waits on the FIFO.
    const std::string precious = dir.file("precious.txt");
    writeText(precious, "kept");
    std::filesystem::create_symlink(precious, dir.file("link.html"));
    std::filesystem::create_hard_link(precious, dir.file("second.html"));
    hj::test::FifoInPlace fifo(dir.file("fifo.html"));
    ASSERT_TRUE(fifo.made());
    for (const char* name : {"link.html", "second.html", "fifo.html"}) {
        hj::capture::ClearLastFaultTrapError();
        EXPECT_FALSE(WriteWebResponse(WebServerForm::WinCgi, page, 1, dir.file(name))) << name;
        EXPECT_EQ(hj::capture::lastFaultTrapError().message.rfind("WinCGI: ", 0), 0u)
            << hj::capture::lastFaultTrapError().message;
    }
    EXPECT_EQ(hj::test::readFile(precious), "kept");
    EXPECT_FALSE(fifo.waitedOn());
}
