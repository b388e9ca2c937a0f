#include "SampleReport.h"
#include "files/AtomicSave.h"
#include "reports/ReportLog.h"
#include "reports/Scramble.h"
#include "reports/XmlBuilder.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

using namespace hj::reports;
using hj::test::runCommand;
using hj::test::sampleReport;
using hj::test::SampleReportFacts;

namespace {

// The value of an XPath expression over the file, through xmllint.
std::string xpath(const std::string& file, const std::string& expression) {
    std::string out = runCommand("xmllint --xpath '" + expression + "' '" + file + "'").output;
    if (!out.empty() && out.back() == '\n') {
        out.pop_back(); // xmllint ends its answer with a line break
    }
    return out;
}

} // namespace

TEST(XmlBuilder, WritesElementsAsTheReportsUseThem) {
    XmlItem doc("Doc");
    XmlItem& log = doc.addChild("Log");
    log.addAttribute("Version", "6.0.24");
    log.addChild("Empty");
    XmlItem& text = log.addChild("Text");
    text.setText("a<b & 票据");
    XmlItem& line = log.addChild("Line");
    line.addAttribute("Value", "x<y\r\n'q\"\t");
    EXPECT_EQ(doc.write(), "<Doc>\r\n"
                           "  <Log Version=\"6.0.24\">\r\n"
                           "    <Empty/>\r\n"
                           "    <Text>a&#060;b &#038; 票据</Text>\r\n"
                           "    <Line Value=\"x&#060;y&#013;&#010;&#039;q&#034;&#009;\"/>\r\n"
                           "  </Log>\r\n"
                           "</Doc>\r\n");
}

TEST(XmlBuilder, EscapesCharacterByCharacter) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"中文不变", "中文不变"},
        {"\x01\x02"
         "a\x1F",
         "a"}, // controls XML cannot hold are dropped
        {"\xEF\xBF\xBE"
         "b",
         "b"}, // U+FFFE
        {"c\xC3"
         "d\xE4\xB8",
         "cd"}, // broken UTF-8 bytes
        {"\xC0\xAF"
         "e",
         "e"},                                    // an overlong form
        {"\x7F\xC2\x85", "&#127;&#133;"},         // DEL and a C1 control as references
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, // outside the BMP
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeXml(c.in), c.out) << c.in;
    }
}

TEST(ReportXml, TwoReportsThroughSaveLoadAndXmlLint) {
    hj::test::ScratchDir dir;
    const std::string log = dir.file("Brevanta.elf");
    SampleReportFacts second;
    second.id = "BEEF";
    second.message = "数据库 <坏了> & \"控制字符\x01\"";
    {
        LogFile file(log, false);
        file.AddReport(sampleReport(), 32);
        file.AddReport(sampleReport(second), 32);
        ASSERT_TRUE(file.Save());
    }
    const std::string xml = dir.file("Brevanta.xml");
    {
        const LogFile file(log, true);
        ASSERT_EQ(file.GetCount(), 2);
        std::string error;
        ASSERT_TRUE(file.SaveXMLToFile(xml, &error)) << error;
    }
    const auto lint = runCommand("xmllint --noout '" + xml + "'");
    ASSERT_EQ(lint.exitCode, 0) << lint.output;

    EXPECT_EQ(xpath(xml, "count(/Doc/Log)"), "2");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/@Version)"), "6.0.24");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[2]/General/Group[2]/Line[@ID=\"2.6\"]/@Value)"),
              "数据库 <坏了> & \"控制字符\"");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/General/Group[2]/@Label)"), "Exception");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/General/Group[3]/Line[@ID=\"3.5\"]/@Value)"),
              "CAP_CHOWN                       - OFF\r\nCAP_KILL                        - ON");
    EXPECT_EQ(xpath(xml, "count(/Doc/Log[1]/General/Group)"), "3") << "a group without rows is not written";
    // Call stack: the exception thread with a calling thread, then a running thread.
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CallStack/ExceptionThread/@ID)"), "4660");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CallStack/ExceptionThread/@MainThread)"), "True");
    EXPECT_EQ(xpath(xml, "count(/Doc/Log[1]/CallStack/ExceptionThread/Line)"), "2");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CallStack/ExceptionThread/Line[1]/@Procedure)"),
              "BtnChkPrnClick");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CallStack/ExceptionThread/Line[1]/@Number)"), "412");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CallStack/ExceptionThread/Line[1]/@Offset)"), "3");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CallStack/RunningThread[1]/@Class)"), "HttpWorker");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CallStack/RunningThread[1]/@MainThread)"), "False");
    EXPECT_EQ(xpath(xml, "count(/Doc/Log[1]/CallStack/RunningThread[1]/Line)"), "0");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CallStack/RunningThread[1]/CallingThread/@ID)"), "4660");
    EXPECT_EQ(xpath(xml, "count(/Doc/Log[1]/CallStack/RunningThread[1]/CallingThread/Line)"), "1");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CallStack/RunningThread[2]/@ID)"), "4662");
    EXPECT_EQ(xpath(xml, "count(/Doc/Log[1]/CallStack/RunningThread[2]/Line)"), "1");
    // Modules, processes, assembler, CPU.
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/Modules/Module[1]/@Path)"), "/opt/衡笺");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/Modules/Module[2]/@Modified)"), "2023-10-01 10:00:00");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/Processes/Process[2]/@Threads)"), "5");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/Assembler/Line[2]/@Command)"), "mov eax, dword ptr [rax]");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/Assembler/Line[2]/@Comment)"), "<-- EXCEPTION");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/Assembler/Line[3]/@Comment)"),
              "Line=412 - Offset=3 (ChequePage.cpp, BtnChkPrnClick)");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CPU/Registers/@RIP)"), "0000555555556A2C");
    EXPECT_EQ(xpath(xml, "count(/Doc/Log[1]/CPU/Registers/@RSI)"), "0") << "an unknown register is left out";
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CPU/Stack/Line[2]/@Value)"), "0000555555557000");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CPU/MemoryDump/Line[1]/@Address)"), "0000555555556A20");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CPU/MemoryDump/Line[1]/@Bytes)"),
              "48 8B 45 F8 8B 00 5D C3 90 90 90 90 90 90 90 90");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CPU/MemoryDump/Line[1]/@Chars)"), "H.E...].........");
}

TEST(ReportXml, OldFormatsHoldOneThreadAndTheRequest) {
    SampleReportFacts old;
    old.version = "4.2.1";
    std::string report = sampleReport(old);
    report.insert(report.find("Call Stack Information"),
                  "Request:\r\n--------\r\nopen the cheque page\r\n\r\n");
    hj::test::ScratchDir dir;
    const std::string xml = dir.file("old.xml");
    ASSERT_TRUE(hj::files::saveFileAtomically(xml, reportsToXml({storedReportText(report)})));
    ASSERT_EQ(runCommand("xmllint --noout '" + xml + "'").exitCode, 0);
    EXPECT_EQ(xpath(xml, "count(/Doc/Log/CallStack/*)"), "1");
    EXPECT_EQ(xpath(xml, "count(/Doc/Log/CallStack/ExceptionThread/Line)"), "4");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log/HoToReproduce/@Text)"), "open the cheque page");
    EXPECT_EQ(xpath(xml, "count(/Doc/Log/Processes/*)"), "0");
    EXPECT_EQ(xpath(xml, "count(/Doc/Log/Assembler/*)"), "0");
}

TEST(ReportXml, ScrambledNamesAreReadWithThePassText) {
    const ScrambleKey key = ScrambleKey::fromPassText("pass text");
    const std::string unit = "?c" + base64Encode(scramble(key, "ChequePage"));
    const std::string procedure = "?" + base64Encode(scramble(key, "ChequePage.BtnChkPrnClick"));
    const std::string table = hj::test::boxedTable(
        "Call Stack Information", {"Address", "Module", "Unit", "Class", "Procedure/Method", "Line"},
        {{"Exception Thread: main; ID=1; Priority=Normal; Class=; Main"},
         {"0000555555556A2C", "Brevanta", unit, "", procedure, "412[3]"}});
    const std::string report =
        storedReportText("FaultTrap 6.0.24\r\n\r\nException:\r\n----\r\n  2.7 ID: 1\r\n\r\n" + table);
    const std::string plain = reportsToXml({report}, "pass text");
    EXPECT_NE(plain.find("Unit=\"ChequePage.cpp\" Class=\"ChequePage\" Procedure=\"BtnChkPrnClick\""),
              std::string::npos)
        << plain;
    const std::string wrong = reportsToXml({report}, "other");
    EXPECT_NE(wrong.find("Unit=\"" + unit + "\""), std::string::npos) << "a wrong pass text leaves the cells";
    const std::string none = reportsToXml({report});
    EXPECT_NE(none.find("Unit=\"" + unit + "\""), std::string::npos);
}

TEST(ReportXml, CapturedemoExportsAndPacksALog) {
    hj::test::ScratchDir dir;
    const std::string log = dir.file("Brevanta.elf");
    {
        LogFile file(log, false);
        file.AddReport(sampleReport(), 32);
        ASSERT_TRUE(file.Save());
    }
    const std::string demo = HJ_CAPTUREDEMO;
    const auto xml = runCommand("'" + demo + "' report xml '" + log + "' '" + dir.file("out.xml") + "'");
    ASSERT_EQ(xml.exitCode, 0) << xml.output;
    EXPECT_EQ(runCommand("xmllint --noout '" + dir.file("out.xml") + "'").exitCode, 0);
    EXPECT_EQ(xpath(dir.file("out.xml"), "count(/Doc/Log)"), "1");

    const auto zip = runCommand("'" + demo + "' report zip '" + log + "' '" + dir.file("out.zip") + "'");
    ASSERT_EQ(zip.exitCode, 0) << zip.output;
    EXPECT_EQ(runCommand("unzip -p '" + dir.file("out.zip") + "' Brevanta.elf").output,
              hj::test::readFile(log));
    const auto locked = runCommand("'" + demo + "' report zip '" + log + "' '" + dir.file("locked.zip") +
                                   "' --password 'p w'");
    ASSERT_EQ(locked.exitCode, 0) << locked.output;
    EXPECT_EQ(runCommand("unzip -P 'p w' -t '" + dir.file("locked.zip") + "'").exitCode, 0);
    EXPECT_NE(runCommand("unzip -P wrong -t '" + dir.file("locked.zip") + "'").exitCode, 0);

    EXPECT_EQ(
        runCommand("'" + demo + "' report xml '" + dir.file("none") + "/x.elf' '" + dir.file("n.xml") + "'")
            .exitCode,
        0)
        << "a missing log is an empty one";
    const auto bad =
        runCommand("'" + demo + "' report zip '" + dir.file("missing.elf") + "' '" + dir.file("m.zip") + "'");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.output.find("missing.elf"), std::string::npos) << bad.output;
    EXPECT_EQ(runCommand("'" + demo + "' report zip a").exitCode, 2);
}
