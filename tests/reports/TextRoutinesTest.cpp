/*
 * Checks the report text helpers with Google Test: HTML and RTF escaping, duration and plural
 * wording, padding by display columns, control-character removal and the bounding of outside text,
 * OS and user facts, the per-process temporary folder, and the colouring of a report into rich
 * lines that are then written as RTF and HTML. The RichText case takes its input from
 * hj::test::sampleReport, splits it with splitReportSections and inspects the runs each colouring
 * routine returns, so it depends on that report's fixed layout.
 */
#include "reports/TextRoutines.h"
#include "SampleReport.h"
#include "reports/ReportLog.h"
#include "reports/RichText.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace hj::reports;

TEST(TextRoutines, HtmlAndRtfEscaping) {
    EXPECT_EQ(HtmlEscape("a<b>&\"c\""), "a&lt;b&gt;&amp;&quot;c&quot;") << "the ampersand goes first";
    // A run of two spaces becomes two non-breaking spaces while a lone space stays, CRLF gains a
    // <br> in front, and text that already holds an entity is escaped again rather than left
    // alone.
    EXPECT_EQ(HtmlEscape("it's  two\r\nlines &amp;"), "it&#039;s&nbsp;&nbsp;two<br>\r\nlines &amp;amp;");
    // Braces and backslashes get a backslash, and each CRLF gains \par in front so the line break
    // survives in the RTF.
    EXPECT_EQ(RtfEscape("{a}\\b\r\nc"), "\\{a\\}\\\\b\\par\r\nc");
    EXPECT_EQ(RtfEscape("票"), "\\u31080?");
    EXPECT_EQ(RtfEscape("\xF0\x9F\x98\x80"), "\\u-10179?\\u-8704?") << "outside the BMP: a surrogate pair";
    EXPECT_EQ(IfThenText(true, "a", "b"), "a");
    // The third argument defaults to the empty string.
    EXPECT_EQ(IfThenText(false, "a"), "");
}

// Zero days, hours and minutes are all left out, as 61 and 3600 show; 180122 seconds splits into 2
// days (172800), 2 hours (7200), 2 minutes (120) and 2 seconds. Negative input is reported as
// zero.
TEST(TextRoutines, DurationsOnWholeSeconds) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        // 1.5 days: minutes of 0 left out, seconds never; "s" only from 2 on.
        {129600, "1 day, 12 hours, 0 second"},
        {0, "0 second"},
        {1, "1 second"},
        {61, "1 minute, 1 second"},
        {2 * 86400 + 2 * 3600 + 2 * 60 + 2, "2 days, 2 hours, 2 minutes, 2 seconds"},
        {3600, "1 hour, 0 second"},
        {-5, "0 second"},
    };
    for (const auto& c : cases) {
        // Streaming the seconds names the failing case in the message.
        EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
    }
    EXPECT_EQ(PluralText("day", 1), "day");
    EXPECT_EQ(PluralText("day", 2), "days");
}

TEST(TextRoutines, PaddingAndControlCharacters) {
    EXPECT_EQ(PadRight("ab", 4), "ab  ");
    EXPECT_EQ(PadRight("票据", 6), "票据  ") << "a Chinese character takes two columns";
    // A text longer than the width is left whole.
    EXPECT_EQ(PadRight("toolong", 3), "toolong");
    // One column for each ASCII letter and two for the Chinese character: 1 + 2 + 1 = 4.
    EXPECT_EQ(displayWidth("a票b"), 4u);
    // The literal is split because a hex escape takes every following hex digit, so "\x01c" would
    // be one character; the CR, LF and tab run collapses into one space while the lone \x01
    // becomes another.
    EXPECT_EQ(RemoveControlChars("a\r\n\tb\x01"
                                 "c"),
              "a b c");
}

// What comes from outside the report keeps to it: valid UTF-8 in any script, line breaks
// but no other control characters, and a bounded size cut at a character's end.
TEST(TextRoutines, TextsFromOutsideAreBounded) {
    struct Case {
        std::string text;
        std::size_t bound;
        std::string kept;
    };
    // The NUL case is built with an explicit length of 6 so the byte is kept; NUL, tab and DEL
    // each become one space. The bound counts bytes: each of these Chinese characters takes three,
    // so a bound of 7 keeps two (6 bytes) and the ellipsis is appended after the cut.
    const Case cases[] = {
        {"先点打印\r\nthen Esc", 100, "先点打印\r\nthen Esc"},
        {std::string("a\0b\tc\x7F", 6), 100, "a b c "},
        {"bad \xC3 byte \xFF", 100, "bad \xEF\xBF\xBD byte \xEF\xBF\xBD"},
        {"先点打印", 7, "先点…"}, // not in the middle of a character
        {std::string(100000, 'x'), 65536, std::string(65536, 'x') + "…"},
    };
    for (const Case& c : cases) {
        // Only the first 40 bytes go into the failure message, keeping the 100000-byte case
        // readable.
        EXPECT_EQ(boundedUserText(c.text, c.bound), c.kept) << c.text.substr(0, 40);
    }
}

// PRETTY_NAME wins when present; otherwise NAME and VERSION are joined with a space after
// stripping double or single quotes, and text without them yields "Linux". The owner is the GECOS
// field before the first comma. The live getters are only checked for being non-empty since their
// values depend on the machine.
TEST(TextRoutines, SystemFacts) {
    EXPECT_EQ(osNameFrom("NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\n"
                         "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(osNameFrom("NAME=Alpine\nVERSION='3.19'\n"), "Alpine 3.19");
    EXPECT_EQ(osNameFrom("garbage"), "Linux");
    EXPECT_EQ(ownerFromGecos("张三,Room 12,010-1234,,"), "张三");
    EXPECT_EQ(ownerFromGecos(",,,"), "");
    EXPECT_EQ(ownerFromGecos("Clerk One"), "Clerk One");
    EXPECT_FALSE(GetOsName().empty());
    EXPECT_FALSE(GetOsBuildText().empty());
    EXPECT_FALSE(GetUserName().empty());
    EXPECT_FALSE(GetComputerName().empty());
}

// Repeated calls give the same path ending in '/', a directory owned by the calling user with mode
// 0700, and not under the fixed /tmp/BugReport name.
TEST(TextRoutines, PrivateTemporaryFolder) {
    const std::string folder = GetTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder, GetTempFolder()) << "one folder per process";
    EXPECT_EQ(folder.back(), '/');
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "nobody else may read reports";
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(folder.find("/tmp/BugReport"), std::string::npos);
}

TEST(RichText, TabTextsAreColoured) {
    const std::string report = hj::test::sampleReport();
    const ReportSections sections = splitReportSections(report);
    // The header and its blank line are put back in front so that element 0 is the header and
    // element 2 the first title.
    const auto general = colourGeneralText("FaultTrap 6.0.24\r\n\r\n" + sections.general);
    ASSERT_GE(general.size(), 5u);
    EXPECT_EQ(general[0], (RichLine{{"FaultTrap 6.0.24", RichColour::Teal, true}}));
    EXPECT_EQ(general[2], (RichLine{{"Application:", RichColour::DarkGrey, true}}));
    EXPECT_EQ(general[3].front().colour, RichColour::DarkGrey) << "the rule";
    // The first general row splits into three runs: its number in dark red, its name in black and
    // its value, preceded by ": ", in blue.
    const RichLine& row = general[4];
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[0], (RichRun{"  1.1", RichColour::DarkRed, false}));
    EXPECT_EQ(row[1].colour, RichColour::Black);
    EXPECT_EQ(row[2].colour, RichColour::Blue);
    EXPECT_EQ(row[2].text, ": Tue, 5 Mar 2024 14:03:09 +0800");

    const auto stack = colourCallStackText(sections.callStack);
    // A stack line matches when its second run starts with the given text; comparing at position 0
    // keeps a mention later in the run from matching.
    const auto isRow = [](const RichLine& l, const char* first) {
        return l.size() > 1 && l[1].text.find(first) == 0;
    };
    const auto heads =
        std::find_if(stack.begin(), stack.end(), [&](const RichLine& l) { return isRow(l, "Address"); });
    ASSERT_NE(heads, stack.end());
    EXPECT_TRUE((*heads)[1].bold);
    const auto frame = std::find_if(stack.begin(), stack.end(),
                                    [&](const RichLine& l) { return isRow(l, "0000555555556A2C"); });
    ASSERT_NE(frame, stack.end());
    EXPECT_EQ((*frame)[1].colour, RichColour::DarkRed);
    EXPECT_EQ((*frame)[3].colour, RichColour::Blue);
    EXPECT_TRUE((*frame)[3].bold);
    EXPECT_EQ((*frame)[9].colour, RichColour::Green);

    const auto cpu = colourCpuText(sections.cpu);
    const auto regs =
        std::find_if(cpu.begin(), cpu.end(), [](const RichLine& l) { return l[0].text == "RAX: "; });
    ASSERT_NE(regs, cpu.end());
    EXPECT_EQ((*regs)[0].colour, RichColour::Blue);
    EXPECT_EQ((*regs)[1].colour, RichColour::Black);

    const std::string rtf = richTextToRtf(general, 134, "新宋体", 9);
    EXPECT_EQ(
        rtf.rfind(
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset134 "
            "\\u26032?\\u23435?\\u20307?;}}\r\n{\\colortbl ;\\red0\\green100\\blue100;",
            0),
        0u);
    // Size 9 is written as \fs18 because RTF measures font size in half points.
    EXPECT_NE(rtf.find("\\f0\\fs18\r\n"), std::string::npos);
    // The header run uses \cf1, the first real colour-table entry, and is bold.
    EXPECT_NE(rtf.find("\\cf1\\b FaultTrap 6.0.24"), std::string::npos);
    // Braces stay balanced whatever the text holds.
    const std::string braces = richTextToRtf({{{"{x} \\y}", RichColour::Black, false}}}, 0, "Mono", 10);
    // The scan skips the character after every backslash so escaped braces in the text are not
    // counted; the depth must never go below zero and must end at zero.
    int depth = 0;
    for (std::size_t i = 0; i < braces.size(); ++i) {
        if (braces[i] == '\\') {
            ++i;
        } else if (braces[i] == '{') {
            ++depth;
        } else if (braces[i] == '}') {
            --depth;
            EXPECT_GE(depth, 0);
        }
    }
    EXPECT_EQ(depth, 0);
    const std::string html = richTextToHtml({{{"a<b", RichColour::Blue, true}}});
    // The run becomes a span with its colour and weight inside one pre element, and its text is
    // HTML-escaped.
    EXPECT_EQ(html, "<pre><span style=\"color:#0000a0;font-weight:bold\">a&lt;b</span></pre>");
}
