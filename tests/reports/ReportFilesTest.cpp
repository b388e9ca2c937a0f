/*
 * Tests how reportFileNames derives names from send options, the log path, the two flags and the
 * module base, and checks DecorateFileName, FillAttachmentList and the saving of an XML copy and
 * of the last HTML page into GetTempFolder.
 */
#include "reports/ReportFiles.h"
#include "SampleReport.h"
#include "reports/ReportLog.h"
#include "reports/TextRoutines.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace hj::reports;
using hj::capture::TrapModuleOptions;

TEST(ReportFiles, NamesLieInThePrivateTemporaryFolder) {
    TrapModuleOptions options;
    // Send options bits 3, 4 and 6 are set on top of the defaults. With them, the XML copy gets a
    // name, which it does not get with the defaults further down.
    options.setSendOptions(
        static_cast<std::uint16_t>(options.SendOptions() | (1u << 3) | (1u << 4) | (1u << 6)));
    const ReportFileNames names =
        reportFileNames(options, "/opt/衡笺/Brevanta.elf", true, true, 0x555555554000);
    const std::string temp = GetTempFolder();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(names.logFile, "/opt/衡笺/Brevanta.elf");
    EXPECT_EQ(names.reportText, temp + "Brevanta.elf");
    EXPECT_EQ(names.screenshot, temp + "Screenshot.png");
    EXPECT_EQ(names.lastHtmlPage, temp + "LastHTMLPage.html");
    EXPECT_EQ(names.xmlCopy, temp + "Brevanta.xml");
    EXPECT_EQ(names.zip, temp + "BugReport.zip");
    char debug[64];
    // The debug data name is the process id as 8 hex digits followed by the module base as 16. For
    // example, pid 0x1F4 with base 0x555555554000 gives 000001F40000555555554000.bin.
    std::snprintf(debug, sizeof debug, "%08X0000555555554000.bin", static_cast<unsigned>(::getpid()));
    EXPECT_EQ(names.debugData, temp + debug) << "not at a shared, predictable path";

    const ReportFileNames plain = reportFileNames(TrapModuleOptions(), "Brevanta.elf", true, true, 1);
    EXPECT_EQ(plain.screenshot, temp + "Screenshot.png") << "bit 4 is on by default";
    EXPECT_EQ(plain.lastHtmlPage, temp + "LastHTMLPage.html");
    EXPECT_EQ(plain.xmlCopy, "");
    // With both flags false there is no screenshot name, even though bit 4 is set by default.
    EXPECT_EQ(reportFileNames(TrapModuleOptions(), "x.elf", false, false, 1).screenshot, "");
}

TEST(ReportFiles, SentNamesAndAttachments) {
    TrapModuleOptions options;
    const std::time_t when = 1709618649; // 2024-03-05 06:04:09 UTC
    std::tm tm{};
    ::localtime_r(&when, &tm);
    char stamp[32];
    // The stamp is formatted in local time, as DecorateFileName does, so the expected name holds
    // in any time zone.
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
    options.setSendOptions(static_cast<std::uint16_t>((1u << 8) | (1u << 9)));
    // Bits 8 and 9 insert "__", the computer name, "__" and the stamp before the extension.
    EXPECT_EQ(DecorateFileName("Brevanta.elf", options, when, "pc1"),
              std::string("Brevanta__pc1__") + stamp + ".elf");
    options.setSendOptions(1u << 9);
    // Bit 9 alone appends only the computer name. The dot in the folder name is not taken for an
    // extension.
    EXPECT_EQ(DecorateFileName("/tmp/a.b/report", options, when, "pc1"), "/tmp/a.b/report__pc1");

    ::setenv("HJ_ATTACHED", "/srv/extra.txt", 1);
    // %HJ_ATTACHED% is taken from the environment and the empty entry between ";;" is dropped. The
    // attached files come before the report text and the XML copy.
    options.setAttachedFiles("%HJ_ATTACHED%;;/srv/two.log");
    options.setSendOptions(1u << 3);
    ReportFileNames names;
    names.reportText = "/tmp/x/Brevanta.elf";
    names.xmlCopy = "/tmp/x/Brevanta.xml";
    EXPECT_EQ(FillAttachmentList(options, names, true),
              (std::vector<std::string>{"/srv/extra.txt", "/srv/two.log", "/tmp/x/Brevanta.elf",
                                        "/tmp/x/Brevanta.xml"}));
    // With the log text in the mail and a true third argument, the report text file is no longer
    // attached. Passed false, it is attached again.
    options.setLogTextInMail(true);
    EXPECT_EQ(FillAttachmentList(options, names, true).size(), 3u)
        << "the log text goes into the mail instead";
    EXPECT_EQ(FillAttachmentList(options, names, false).size(), 4u);
    ::unsetenv("HJ_ATTACHED");
}

TEST(ReportFiles, XmlCopyOfTheCurrentReport) {
    ReportFileNames names;
    const std::string temp = GetTempFolder();
    names.reportText = temp + "absent.elf";
    names.xmlCopy = temp + "copy.xml";
    std::string error;
    // The report text file does not exist, so the XML is made from the report passed in. xmllint
    // then counts exactly one /Doc/Log element.
    ASSERT_TRUE(SaveXMLLog(names, hj::test::sampleReport(), "", &error)) << error;
    const auto lint = hj::test::runCommand("xmllint --xpath 'count(/Doc/Log)' '" + names.xmlCopy + "'");
    EXPECT_EQ(lint.output, "1\n");
    names.lastHtmlPage = temp + "page.html";
    ASSERT_TRUE(SaveLastHTMLPage(names, "<html/>"));
    EXPECT_EQ(LoadTextFile(names.lastHtmlPage), "<html/>");
    // A missing file reads as an empty string.
    EXPECT_EQ(LoadTextFile(temp + "nothing"), "");
}
