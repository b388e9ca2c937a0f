/*
 * Tests the XML side of crash reports: the element writer and its escaping, export of logs holding
 * one or two reports, old report formats, names scrambled with a pass text, and the demo program's
 * xml and zip commands. Each check is an XPath query, run through xmllint by the xpath helper, on
 * a written file. The last test makes a real report with the demo program and prints both its text
 * (textFields) and its XML (a Python script) as identical \x1f-separated lines, then compares them
 * kind by kind.
 */
#include "SampleReport.h"
#include "files/AtomicSave.h"
#include "reports/ReportLog.h"
#include "reports/Scramble.h"
#include "reports/XmlBuilder.h"
#include "support/ScratchDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

using namespace hj::reports;
using hj::test::runCommand;
using hj::test::sampleReport;
using hj::test::SampleReportFacts;

namespace {

// The value of an XPath expression over the file, through xmllint.
std::string xpath(const std::string& file, const std::string& expression) {
    // Expression and path sit in single quotes for the shell, so expressions must avoid single
    // quotes; all below use double quotes.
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
    // Each level indents two spaces and lines end in CRLF. An element with no children or text
    // closes itself. <, &, quotes, CR, LF and tab become three-digit decimal references, while
    // non-ASCII text passes unchanged.
    EXPECT_EQ(doc.write(), "<Doc>\r\n"
                           "  <Log Version=\"6.0.24\">\r\n"
                           "    <Empty/>\r\n"
                           "    <Text>a&#060;b &#038; 票据</Text>\r\n"
                           "    <Line Value=\"x&#060;y&#013;&#010;&#039;q&#034;&#009;\"/>\r\n"
                           "  </Log>\r\n"
                           "</Doc>\r\n");
}

TEST(XmlBuilder, EscapesCharacterByCharacter) {
    // Literals are split after a hex escape because \x consumes every following hex digit: "\x02a"
    // would be one escape rather than \x02 followed by 'a'.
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
    // The message mixes markup characters, quotes and a \x01 control. Read back, the control is
    // gone and the rest unescaped.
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
        // On failure, error receives the reason, which is streamed with the assertion.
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
    // The first running thread has no frames of its own, only a nested CallingThread element
    // carrying the exception thread's ID and one frame.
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
    // The row after the exception line carries the source line, offset, unit and procedure as its
    // comment.
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/Assembler/Line[3]/@Comment)"),
              "Line=412 - Offset=3 (ChequePage.cpp, BtnChkPrnClick)");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CPU/Registers/@RIP)"), "0000555555556A2C");
    // RSI is unknown in the sample report, so no RSI attribute is written.
    EXPECT_EQ(xpath(xml, "count(/Doc/Log[1]/CPU/Registers/@RSI)"), "0") << "an unknown register is left out";
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CPU/Stack/Line[2]/@Value)"), "0000555555557000");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CPU/MemoryDump/Line[1]/@Address)"), "0000555555556A20");
    // Each dump line holds 16 bytes from its address. Chars shows printable bytes as themselves
    // and every other byte as '.'.
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CPU/MemoryDump/Line[1]/@Bytes)"),
              "48 8B 45 F8 8B 00 5D C3 90 90 90 90 90 90 90 90");
    EXPECT_EQ(xpath(xml, "string(/Doc/Log[1]/CPU/MemoryDump/Line[1]/@Chars)"), "H.E...].........");
}

TEST(ReportXml, OldFormatsHoldOneThreadAndTheRequest) {
    SampleReportFacts old;
    old.version = "4.2.1";
    std::string report = sampleReport(old);
    // The Request section is spliced in just before the call-stack heading.
    report.insert(report.find("Call Stack Information"),
                  "Request:\r\n--------\r\nopen the cheque page\r\n\r\n");
    hj::test::ScratchDir dir;
    const std::string xml = dir.file("old.xml");
    ASSERT_TRUE(hj::files::saveFileAtomically(xml, reportsToXml({storedReportText(report)})));
    ASSERT_EQ(runCommand("xmllint --noout '" + xml + "'").exitCode, 0);
    // An old-format report yields a single thread element.
    EXPECT_EQ(xpath(xml, "count(/Doc/Log/CallStack/*)"), "1");
    EXPECT_EQ(xpath(xml, "count(/Doc/Log/CallStack/ExceptionThread/Line)"), "4");
    // The element is written under the name HoToReproduce, with the text as an attribute.
    EXPECT_EQ(xpath(xml, "string(/Doc/Log/HoToReproduce/@Text)"), "open the cheque page");
    EXPECT_EQ(xpath(xml, "count(/Doc/Log/Processes/*)"), "0");
    EXPECT_EQ(xpath(xml, "count(/Doc/Log/Assembler/*)"), "0");
}

TEST(ReportXml, ScrambledNamesAreReadWithThePassText) {
    const ScrambleKey key = ScrambleKey::fromPassText("pass text");
    // The unit cell is "?c" plus base64 of the scrambled unit, and the procedure cell is "?" plus
    // base64 of class and procedure joined by a dot.
    const std::string unit = "?c" + base64Encode(scramble(key, "ChequePage"));
    const std::string procedure = "?" + base64Encode(scramble(key, "ChequePage.BtnChkPrnClick"));
    const std::string table = hj::test::boxedTable(
        "Call Stack Information", {"Address", "Module", "Unit", "Class", "Procedure/Method", "Line"},
        {{"Exception Thread: main; ID=1; Priority=Normal; Class=; Main"},
         {"0000555555556A2C", "Brevanta", unit, "", procedure, "412[3]"}});
    // A minimal stored report: the version header, one General row 2.7, and the table.
    const std::string report =
        storedReportText("FaultTrap 6.0.24\r\n\r\nException:\r\n----\r\n  2.7 ID: 1\r\n\r\n" + table);
    const std::string plain = reportsToXml({report}, "pass text");
    // With the right pass text the unit comes back with ".cpp", and class and procedure are split
    // at the dot.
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
    // "report xml LOG OUT" converts the saved log into one XML document.
    const auto xml = runCommand("'" + demo + "' report xml '" + log + "' '" + dir.file("out.xml") + "'");
    ASSERT_EQ(xml.exitCode, 0) << xml.output;
    EXPECT_EQ(runCommand("xmllint --noout '" + dir.file("out.xml") + "'").exitCode, 0);
    EXPECT_EQ(xpath(dir.file("out.xml"), "count(/Doc/Log)"), "1");

    const auto zip = runCommand("'" + demo + "' report zip '" + log + "' '" + dir.file("out.zip") + "'");
    ASSERT_EQ(zip.exitCode, 0) << zip.output;
    // unzip -p prints the member, which must equal the log byte for byte.
    EXPECT_EQ(runCommand("unzip -p '" + dir.file("out.zip") + "' Brevanta.elf").output,
              hj::test::readFile(log));
    // With --password the archive opens only with that password: the right one tests clean, a
    // wrong one fails.
    const auto locked = runCommand("'" + demo + "' report zip '" + log + "' '" + dir.file("locked.zip") +
                                   "' --password 'p w'");
    ASSERT_EQ(locked.exitCode, 0) << locked.output;
    EXPECT_EQ(runCommand("unzip -P 'p w' -t '" + dir.file("locked.zip") + "'").exitCode, 0);
    EXPECT_NE(runCommand("unzip -P wrong -t '" + dir.file("locked.zip") + "'").exitCode, 0);

    // A log under a directory that does not exist gives exit code 1, and the output names the
    // file.
    const auto none =
        runCommand("'" + demo + "' report xml '" + dir.file("none") + "/x.elf' '" + dir.file("n.xml") + "'");
    EXPECT_EQ(none.exitCode, 1) << "a missing log is no log to convert";
    EXPECT_NE(none.output.find("x.elf"), std::string::npos) << none.output;
    const auto bad =
        runCommand("'" + demo + "' report zip '" + dir.file("missing.elf") + "' '" + dir.file("m.zip") + "'");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.output.find("missing.elf"), std::string::npos) << bad.output;
    // Too few arguments give exit code 2, apart from the 1 of a missing log.
    EXPECT_EQ(runCommand("'" + demo + "' report zip a").exitCode, 2);
}

namespace {

// A field as both sides print it: line breaks as "\n", the separator a blank.
std::string flat(std::string value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
            continue;
        }
        out += value[i] == '\n'     ? std::string("\\n")
               : value[i] == '\x1f' ? std::string(" ")
                                    : std::string(1, value[i]);
    }
    return out;
}

// Fields are flattened and joined by \x1f, so {"G", "2.7"} gives "G\x1f2.7".
std::string joined(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        line += (i > 0 ? "\x1f" : "") + flat(fields[i]);
    }
    return line;
}

std::string trimmed(const std::string& s) {
    const std::size_t first = s.find_first_not_of(' ');
    // Trims spaces only. A string of nothing but spaces gives an empty string.
    return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The cells of a boxed table's line, trimmed; none for a line of another kind.
std::vector<std::string> cellsOf(const std::string& line) {
    std::vector<std::string> cells;
    // Rule lines starting "|-" and lines outside a table give no cells.
    if (line.size() < 2 || line[0] != '|' || line[1] == '-') {
        return cells;
    }
    std::size_t at = 1;
    // Each cell is the text between one bar and the next, and anything after the last bar is
    // dropped, so "| a | b |" gives a and b.
    for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) {
        cells.push_back(trimmed(line.substr(at, bar - at)));
    }
    return cells;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Strips the CR left by getline, so CRLF and LF text yield the same lines.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// The rows of a table below its head row (the first framed line is the head).
std::vector<std::vector<std::string>> tableRows(const std::string& section) {
    std::vector<std::vector<std::string>> rows;
    bool head = true;
    for (const std::string& line : linesOf(section)) {
        if (line.rfind("|", 0) != 0 || line.rfind("|-", 0) == 0) {
            continue;
        }
        // The head is skipped only once per section, so thread title rows later in the call stack
        // come back as short rows.
        if (head) {
            head = false;
            continue;
        }
        rows.push_back(cellsOf(line));
    }
    return rows;
}

// What the report's text holds, one line a field group, as the XML is printed below.
std::vector<std::string> textFields(const std::string& report) {
    std::vector<std::string> out;
    const ReportSections s = splitReportSections(report);
    // Matches a General row: two spaces, an ID such as 2.7, and a label padded before " : ". The
    // lazy label group leaves that padding out.
    const std::regex row("^  ([0-9]+\\.[0-9]+) (.*?) *: (.*)$");
    for (const std::string& line : linesOf(s.general)) {
        std::smatch m;
        if (std::regex_match(line, m, row)) {
            // The value is taken through reportFieldValue rather than the regex, so multi-line
            // values such as 3.5's privileges come whole.
            out.push_back(joined({"G", m[1], trimmed(m[2]), reportFieldValue(report, m[1].str())}));
        }
    }
    const std::map<std::string, std::string> roles{{"Exception Thread", "ExceptionThread"},
                                                   {"Running Thread", "RunningThread"},
                                                   {"Calling Thread", "CallingThread"}};
    for (const auto& cells : tableRows(s.callStack)) {
        // Rows with fewer than six cells are thread titles; those with an empty first cell are
        // skipped.
        if (cells.size() < 6) {
            if (cells.empty() || cells[0].empty()) {
                continue;
            }
            // "Title: NAME; ID=1; Priority=Normal; Class=X[; Main]"
            const std::string& header = cells[0];
            std::vector<std::string> parts;
            // After the colon, part 0 is the name and parts 1 to 3 hold the ID, priority and class
            // after '='. A fifth part marks the main thread.
            std::istringstream split(header.substr(header.find(':') + 1));
            for (std::string part; std::getline(split, part, ';');) {
                parts.push_back(part);
            }
            const auto after = [&](std::size_t i) {
                return i < parts.size() ? trimmed(parts[i].substr(parts[i].find('=') + 1)) : std::string();
            };
            // The title before the colon maps to the XML tag, and an unknown title prints as "?".
            const auto role = roles.find(header.substr(0, header.find(':')));
            out.push_back(joined({"T", role == roles.end() ? "?" : role->second, after(1), after(2), after(3),
                                  parts.size() >= 5 ? "True" : "False"}));
            continue;
        }
        // A sixth cell such as "412[3]" splits into number 412 and offset 3. Without a bracket,
        // the offset is empty.
        const std::string& place = cells[5];
        const std::size_t open = place.find('[');
        out.push_back(
            joined({"L", cells[0], cells[1], cells[2], cells[3], cells[4], trimmed(place.substr(0, open)),
                    open == std::string::npos ? "" : place.substr(open + 1, place.find(']') - open - 1)}));
    }
    // Module and process rows keep their cell order, which must match the attribute order the
    // script prints.
    for (auto cells : tableRows(s.modules)) {
        cells.insert(cells.begin(), "M");
        out.push_back(joined(cells));
    }
    for (auto cells : tableRows(s.processes)) {
        cells.insert(cells.begin(), "P");
        out.push_back(joined(cells));
    }
    return out;
}

// The same of the XML, read by Python's XML parser.
constexpr const char* kXmlFields = R"(
import sys, xml.etree.ElementTree as ET
log = ET.parse(sys.argv[1]).getroot().find('Log')
def put(*fields):
    print('\x1f'.join(f.replace('\r\n', '\n').replace('\n', '\\n').replace('\x1f', ' ') for f in fields))
for group in log.find('General'):
    for line in group:
        put('G', line.get('ID'), line.get('Label'), line.get('Value'))
def thread(element):
    put('T', element.tag, element.get('ID'), element.get('Priority'), element.get('Class'), element.get('MainThread'))
    for child in element:
        if child.tag == 'Line':
            put('L', *[child.get(a) for a in ('Address', 'Module', 'Unit', 'Class', 'Procedure', 'Number', 'Offset')])
        else:
            thread(child)
for element in log.find('CallStack'):
    thread(element)
for module in log.find('Modules'):
    put('M', *[module.get(a, '<none>') for a in ('Handle', 'Name', 'Description', 'Version', 'Size', 'Modified', 'Path', 'BuildID')])
for process in log.find('Processes'):
    put('P', *[process.get(a, '<none>') for a in ('ID', 'Name', 'Description', 'Version', 'Memory', 'Priority', 'Threads', 'Path')])
)";

} // namespace

// A real report with a calling thread: its XML form (`capturedemo report xml`) holds every
// row, thread, frame, module and process of its text, field by field.
TEST(ReportXml, TheXmlCarriesEverythingTheTextCarries) {
    hj::test::ScratchDir dir;
    const std::string demo = HJ_CAPTUREDEMO;
    // The command's exit code is ignored; what counts is the log it leaves, checked next.
    runCommand("'" + demo + "' crash thread --log '" + dir.path().string() + "'");
    const std::string log = dir.file("capturedemo.elf");
    const LogFile file(log, true);
    ASSERT_EQ(file.GetCount(), 1) << "no report of the thread's exception";
    const std::string& report = file.reports()[0];
    // The report must contain a calling-thread row, which this comparison is meant to cover.
    ASSERT_NE(report.find("|Calling Thread: "), std::string::npos) << report;

    const std::string xml = dir.file("capturedemo.xml");
    const auto made = runCommand("'" + demo + "' report xml '" + log + "' '" + xml + "'");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto lint = runCommand("xmllint --noout '" + xml + "'");
    ASSERT_EQ(lint.exitCode, 0) << lint.output;
    ASSERT_TRUE(hj::files::saveFileAtomically(dir.file("fields.py"), kXmlFields));
    const auto printed = runCommand("/usr/bin/python3 '" + dir.file("fields.py") + "' '" + xml + "'");
    ASSERT_EQ(printed.exitCode, 0) << printed.output;

    const std::vector<std::string> expected = textFields(report);
    const std::vector<std::string> fromXml = linesOf(printed.output);
    // More than 40 fields, so an almost empty parse cannot pass.
    ASSERT_GT(expected.size(), 40u);
    EXPECT_EQ(std::count_if(expected.begin(), expected.end(),
                            [](const std::string& f) {
                                return f.rfind("T\x1f"
                                               "CallingThread",
                                               0) == 0;
                            }),
              1);
    // Kind by kind (General rows, threads with their frames, modules, processes): the
    // first field that differs.
    for (const char* kind : {"G", "TL", "M", "P"}) {
        const auto ofKind = [&](const std::vector<std::string>& all) {
            std::vector<std::string> some;
            std::copy_if(all.begin(), all.end(), std::back_inserter(some), [&](const std::string& f) {
                // The first character of each printed line is its kind letter.
                return !f.empty() && std::string_view(kind).find(f[0]) != std::string_view::npos;
            });
            return some;
        };
        const std::vector<std::string> want = ofKind(expected);
        const std::vector<std::string> got = ofKind(fromXml);
        EXPECT_FALSE(want.empty()) << kind;
        // The shorter side is filled with "(nothing)", so a missing or extra field shows as a
        // difference.
        for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
            const std::string text = i < want.size() ? want[i] : "(nothing)";
            const std::string xmlText = i < got.size() ? got[i] : "(nothing)";
            if (text != xmlText) {
                ADD_FAILURE() << kind << " field " << i << " differs\n  text: " << text
                              << "\n  xml:  " << xmlText;
                break;
            }
        }
    }
}
