/*
 * Builds the text of a crash report from one hand-made fixture, a null read inside one procedure
 * with its registers, stack and code copies. The result is checked against a golden file, through
 * the log file and its XML export, and row by row for the exception ID, masking, frame rows, sizes
 * and the system readers. fixtureInput assembles the ReportInput and installs fixtureLocate as its
 * locate callback, so addresses inside the code copy resolve to unit, procedure and line. Tests
 * that print times construct ChinaTime first. Each test takes a fresh fixtureInput and changes
 * only the part it checks.
 */
#include "reports/ReportText.h"
#include "reports/ReportLog.h"
#include "reports/SystemFacts.h"

#include "capture/TrapConsts.h"
#include "digest/Crc.h"
#include "files/AtomicSave.h"
#include "support/Processes.h"
#include "support/ScratchDir.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>

using namespace hj::reports;
using hj::capture::LocationKind;

namespace {

// The addresses below are offsets into one code copy that starts at kCode: the procedure at +0x10,
// the faulting instruction at +0x2C and the callee at +0x100. This lets fixtureLocate, the code
// bytes, RIP and the stack slot all agree.
constexpr std::uintptr_t kCode = 0x555555556A00;
constexpr std::uintptr_t kProcedure = kCode + 0x10;
// The commented instructions before the fault are 1+3+4+5+4+4+4+3 = 0x1C bytes long, and 0x10 +
// 0x1C gives this +0x2C.
constexpr std::uintptr_t kFault = kCode + 0x2C;
constexpr std::uintptr_t kCallee = kCode + 0x100;
// RSP at the fault. The stack copy starts here, and RBP is set 0x10 above it.
constexpr std::uintptr_t kStack = 0x7FFFFFFFDF00;
// The exception time, the program file's date and the compilation date are all offsets from this
// value, so every printed time moves with it.
constexpr std::time_t kStart = 1709618589; // 2024-03-05 14:03:09 +0800

// Reports carry local times: the fixture is read in China's zone (no tz database needed).
class ChinaTime {
public:
    // Saves the caller's TZ before overriding it. The POSIX rule "CST-8" means eight hours east of
    // UTC, and tzset must follow setenv because the C library keeps the zone it read last.
    ChinaTime() {
        const char* old = std::getenv("TZ");
        // Separates an unset TZ from an empty one, because restoring an empty value is not the
        // same as unsetting it.
        m_had = old != nullptr;
        m_old = old != nullptr ? old : "";
        ::setenv("TZ", "CST-8", 1);
        ::tzset();
    }
    // Puts back exactly what was there and calls tzset again, so later tests see the process's own
    // zone.
    ~ChinaTime() {
        if (m_had) {
            ::setenv("TZ", m_old.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    bool m_had;
    std::string m_old;
};

// A location resolved down to a line in the fixture's program module. Here offset is the line's
// offset inside its procedure, and start is the procedure's first address.
ReportLocation place(std::string unit, std::string className, std::string procedure, int line, int offset,
                     std::uintptr_t start) {
    ReportLocation l;
    l.kind = LocationKind::Line;
    l.module = "Brevanta";
    l.unit = std::move(unit);
    l.className = std::move(className);
    l.procedure = std::move(procedure);
    l.line = line;
    l.lineOffset = offset;
    l.procedureStart = start;
    return l;
}

// Where the fixture's code lies: BtnChkPrnClick at kProcedure calls amountText at kCallee.
ReportLocation fixtureLocate(std::uintptr_t address) {
    // Only the 0x20 bytes of the procedure and the callee's three bytes resolve; any other address
    // gets a default-constructed location.
    if (address >= kProcedure && address < kProcedure + 0x20) {
        const int line = address < kCode + 0x1D ? 410 : address < kFault ? 411 : 412;
        return place("ChequePage.cpp", "ChequePage", "BtnChkPrnClick", line, line - 410, kProcedure);
    }
    // The callee is three bytes long, so only kCallee to kCallee+2 resolve to it.
    if (address >= kCallee && address < kCallee + 3) {
        return place("ChequeSession.cpp", "ChequeSession", "amountText", 88, 0, kCallee);
    }
    return {};
}

// A null pointer read in BtnChkPrnClick, caught with its registers and copies.
ReportInput fixtureInput() {
    ReportInput in;
    in.application = {kStart, "Brevanta", "衡笺通用票据打印软件", "1.0.0.0", "--login clerk", 0};
    // 3725 s = 3600 + 120 + 5, which the golden test reads back from field 1.6 as one hour, two
    // minutes and five seconds.
    in.exception.time = kStart + 3725;
    in.exception.address = kFault;
    in.exception.moduleName = "Brevanta";
    in.exception.moduleDescription = "衡笺通用票据打印软件";
    in.exception.moduleVersion = "1.0.0.0";
    in.exception.typeName = "hj::capture::AccessViolation";
    // The message has no final period, yet the XML test expects the exported 2.6 value to end with
    // one.
    in.exception.message = "Access violation at address 0000555555556A2C. Read of address 0000000000000000";

    SystemFacts& s = in.system;
    s.userId = "clerk";
    s.userName = "张三";
    s.company = "";
    // Privileges print one per line as a name padded to a column followed by ON or OFF, as the 3.5
    // check below spells out.
    s.privileges = {{"CAP_NET_RAW", true}, {"CAP_SYS_NICE", false}};
    s.computerName = "caiwu-01";
    // 8 GiB total and 3 GiB + 300 MiB free, in bytes.
    s.totalMemory = 8ull * 1024 * 1024 * 1024;
    s.freeMemory = 3ull * 1024 * 1024 * 1024 + 300 * 1024 * 1024;
    s.diskKnown = true;
    s.totalDisk = 250ull * 1024 * 1024 * 1024;
    // 123 GiB + 512 MiB, which gigabytesText prints as 123.5 Gb.
    s.freeDisk = 123ull * 1024 * 1024 * 1024 + 512ull * 1024 * 1024;
    // One day, three hours and one minute, in seconds.
    s.systemUpTime = 86400 + 3 * 3600 + 60;
    s.processor = "Intel(R) Core(TM) i5-10210U CPU @ 1.60GHz";
    s.videoCard = "i915 (8086:9B41)";
    s.osType = "Debian GNU/Linux 12 (bookworm)";
    s.osBuild = "6.1.0-18-amd64";
    s.osUpdate = "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)";
    s.language = "Chinese";
    // The value charsetOfCodeset returns for GBK and GB18030 in SizesAndReaders.
    s.charset = 134;
    s.ipAddress = "192.168.1.23";
    s.subnetMask = "255.255.255.0";
    s.gateway = "192.168.1.1";
    s.dns1 = "192.168.1.1";
    s.dhcp = true;
    in.display = {1920, 1080, 24, 96, "HJ_PDF", "Generic PDF Printer"};
    // The active control is a password edit whose text is a digit string, with passwordEcho false.
    // The XML test expects field 4.4 to come out as asterisks, and the masking test rebuilds this
    // row case by case.
    in.controls = {"MainWindow", "衡笺通用票据打印软件", "QLineEdit", "EdtChkPassWord", "支付密码", "739201",
                   false};

    // The exception thread is the main thread with two frames: the fault, resolved through
    // fixtureLocate to line offset 2, and its caller in main at line offset 4.
    ReportThread main;
    main.role = ThreadRole::Exception;
    main.threadId = 4660;
    main.name = "Brevanta";
    main.priority = "Normal";
    main.mainThread = true;
    main.entries = {{kFault, fixtureLocate(kFault)},
                    {0x555555557000, place("main.cpp", "", "main", 108, 4, 0x555555556F80)}};
    // The worker's one frame resolves only to a procedure in libc, so its XML Line has an empty
    // Number.
    ReportThread worker;
    worker.role = ThreadRole::Running;
    worker.threadId = 4661;
    worker.name = "hj-http";
    worker.priority = "Normal";
    worker.className = "HttpWorker";
    ReportLocation wait;
    wait.kind = LocationKind::Procedure;
    wait.module = "libc.so.6";
    wait.procedure = "clock_nanosleep";
    worker.entries = {{0x7FFFF7A01000, wait}};
    in.threads = {main, worker};

    // The program's path runs through a non-ASCII directory, so the Path columns must keep
    // multibyte names intact.
    hj::capture::ModuleFileInfo program;
    program.handle = 0x555555554000;
    program.path = "/opt/衡笺/Brevanta";
    program.description = "衡笺通用票据打印软件";
    program.version = "1.0.0.0";
    program.size = 8721408;
    program.modified = kStart - 86400;
    program.buildId = "d61cc649d53dfef1072d07c9ca4553be7e877ca5";
    hj::capture::ModuleFileInfo libc;
    libc.handle = 0x7FFFF7A00000;
    libc.path = "/lib/x86_64-linux-gnu/libc.so.6";
    libc.version = "2.36";
    libc.size = 1933688;
    libc.modified = 1696125600;
    libc.buildId = "93ac61ec5a8eb1396f9fbd350e3169a558528a40";
    in.modules = {program, libc};
    hj::capture::TrapProcessInfo init;
    init.ProcessId = 1;
    init.FileName = "systemd";
    init.PriorityClass = hj::capture::kPriorityNormal;
    init.ThreadCount = 1;
    hj::capture::TrapProcessInfo self;
    self.ProcessId = 4660;
    self.FileName = "/opt/衡笺/Brevanta";
    self.Description = "衡笺通用票据打印软件";
    self.Version = "1.0.0.0";
    self.Memory = 52428800;
    self.PriorityClass = hj::capture::kPriorityNormal;
    self.ThreadCount = 5;
    in.processes = {init, self};

    in.registers.rax = 0;
    in.registers.rbx = 0x555555558000;
    in.registers.rcx = 1;
    in.registers.rdx = 2;
    in.registers.rsi = 0x7FFFFFFFE020;
    in.registers.rdi = 0x7FFFFFFFE010;
    // RIP equals kFault, so the CPU section and the assembler's exception marker point at the same
    // instruction.
    in.registers.rsp = kStack;
    in.registers.rip = kFault;
    in.registers.rbp = kStack + 0x10;
    in.registers.r8 = 8;
    in.registers.r9 = 9;
    in.registers.r12 = 0x7FFFFFFFE100;
    in.registers.eflags = 0x10246;
    // r10, r11, r13-r15 not saved: unknown

    MemoryCopy code;
    code.address = kCode;
    // The copy covers 0x140 bytes from kCode, enough for the procedure at +0x10 and the three
    // callee bytes at +0x100. The gaps are filled with 0xCC, int3 on x86.
    code.bytes.assign(0x140, 0xCC);
    const std::uint8_t procedure[] = {
        0x55,                         // push rbp
        0x48, 0x89, 0xE5,             // mov rbp, rsp
        0x48, 0x83, 0xEC, 0x10,       // sub rsp, 16
        0xE8, 0xE3, 0x00, 0x00, 0x00, // call amountText
        0x48, 0x89, 0x45, 0xF8,       // mov [rbp-8], rax
        0x48, 0x8B, 0x45, 0xF8,       // mov rax, [rbp-8]
        0x48, 0x8B, 0x45, 0xF8,       // mov rax, [rbp-8]
        0x90, 0x90, 0x90,             // nop
        0x8B, 0x00,                   // mov eax, [rax]  <- the fault
        0xC9,                         // leave
        0xC3,                         // ret
    };
    // Offset 0x10 puts the first procedure byte at kProcedure.
    std::copy(std::begin(procedure), std::end(procedure), code.bytes.begin() + 0x10);
    const std::uint8_t callee[] = {0x31, 0xC0, 0xC3}; // xor eax, eax; ret
    // Offset 0x100 puts the callee at kCallee, the target of the call above.
    std::copy(std::begin(callee), std::end(callee), code.bytes.begin() + 0x100);
    MemoryCopy stack;
    stack.address = kStack;
    // Sixteen 8-byte slots, each written low byte first (byte b takes bits 8b to 8b+7). The XML
    // test counts 16 stack lines.
    for (int i = 0; i < 16; ++i) {
        const std::uint64_t value = i == 1 ? kCode + 0x1D : 0x1000u * static_cast<unsigned>(i);
        for (int b = 0; b < 8; ++b) {
            stack.bytes.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
        }
    }
    // The stack copy comes last, so UnreadableStackKeepsTheRegisters can drop it with pop_back.
    in.memory = {code, stack};
    // The builder resolves addresses through this callback instead of through the test binary's
    // own symbols.
    in.locate = &fixtureLocate;
    return in;
}

// Reads a file below HJ_TEST_DATA/reports. A failed read is recorded as a failure but still
// returns, so the caller's comparison reports as well.
std::string readFixture(const std::string& name) {
    std::string bytes;
    EXPECT_TRUE(hj::files::readWholeFile(std::string(HJ_TEST_DATA) + "/reports/" + name, bytes)) << name;
    return bytes;
}

} // namespace

TEST(ReportText, GoldenReportOfANullRead) {
    ChinaTime china;
    hj::capture::TrapModuleOptions options;
    // Clearing bit 4 drops the compilation-date row 1.5, which the checks below expect to be empty
    // without renumbering 1.6.
    options.setReportFields(options.ReportFields() & ~(1ull << 4)); // no compilation date
    const ReportText report = buildReportText(fixtureInput(), options);
    const std::string golden = readFixture("null-read-report.txt");
    // On mismatch the actual text goes to the working directory, where it can be diffed against
    // the golden file.
    if (report.text != golden) {
        std::ofstream("null-read-report.actual.txt", std::ios::binary) << report.text;
    }
    EXPECT_EQ(report.text, golden) << "actual text written to null-read-report.actual.txt";
    EXPECT_EQ(report.intro, hj::capture::defaultCustomText(4));
    // The log reads back what the builder wrote.
    EXPECT_EQ(reportVersion(report.text), "6.0.24");
    EXPECT_EQ(reportFieldValue(report.text, "2.7"), report.exceptionId);
    EXPECT_EQ(reportFieldValue(report.text, "1.5"), "") << "a cleared field bit leaves its row out";
    EXPECT_EQ(reportFieldValue(report.text, "1.6"), "1 hour, 2 minutes, 5 seconds")
        << "and keeps the numbering";
    EXPECT_EQ(reportFieldValue(report.text, "3.5"), "CAP_NET_RAW                     - ON\r\n"
                                                    "CAP_SYS_NICE                    - OFF");
    // Each check looks only inside the section it concerns, as cut by splitReportSections.
    const ReportSections sections = splitReportSections(report.text);
    EXPECT_NE(sections.processes.find("Brevanta"), std::string::npos);
    EXPECT_NE(sections.assembler.find("<-- EXCEPTION"), std::string::npos);
    EXPECT_NE(sections.cpu.find("RIP: 0000555555556A2C"), std::string::npos);
}

// Takes the built report through the whole path: text, then saved log, then reopened log, then
// XML, with xmllint validating and querying the result.
TEST(ReportText, TheLogAndItsXmlReadTheBuiltReport) {
    ChinaTime china;
    hj::test::ScratchDir dir;
    hj::capture::TrapModuleOptions options;
    const std::string log = dir.file("Brevanta.elf");
    {
        LogFile file(log, false);
        file.AddReport(buildReportText(fixtureInput(), options).text, 32);
        ASSERT_TRUE(file.Save());
    }
    const std::string xml = dir.file("Brevanta.xml");
    {
        const LogFile file(log, true);
        // Stops here unless the log holds exactly the one report, since every query below depends
        // on it.
        ASSERT_EQ(file.GetCount(), 1);
        ASSERT_TRUE(file.SaveXMLToFile(xml));
    }
    ASSERT_EQ(hj::test::runCommand("xmllint --noout '" + xml + "'").exitCode, 0);
    // The file and expression are wrapped in single quotes for the shell, so the expressions below
    // use double quotes. All trailing newlines from xmllint are stripped.
    const auto xpath = [&](const std::string& expression) {
        std::string out = hj::test::runCommand("xmllint --xpath '" + expression + "' '" + xml + "'").output;
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    };
    EXPECT_EQ(xpath("string(//General/Group[4]/Line[@ID=\"4.4\"]/@Value)"), "********");
    EXPECT_EQ(xpath("string(//General/Group[2]/Line[@ID=\"2.6\"]/@Value)"),
              "Access violation at address 0000555555556A2C. Read of address 0000000000000000.");
    // Two frames of the main thread. The worker's single frame names only a procedure, hence its
    // empty Number below.
    EXPECT_EQ(xpath("count(//CallStack/ExceptionThread/Line)"), "2");
    EXPECT_EQ(xpath("string(//CallStack/ExceptionThread/@MainThread)"), "True");
    EXPECT_EQ(xpath("string(//CallStack/RunningThread/@ID)"), "4661");
    EXPECT_EQ(xpath("string(//CallStack/ExceptionThread/Line[1]/@Number)"), "412");
    EXPECT_EQ(xpath("string(//CallStack/RunningThread/Line[1]/@Number)"), "");
    EXPECT_EQ(xpath("count(//Modules/Module)"), "2");
    // The Path attribute keeps only the directory of the process's file name.
    EXPECT_EQ(xpath("string(//Processes/Process[2]/@Path)"), "/opt/衡笺");
    EXPECT_EQ(xpath("count(//Assembler/Line)"), "16") << "rules are no lines";
    EXPECT_EQ(xpath("string(//Assembler/Line[@Address=\"0000555555556A2C\"]/@Comment)"), "<-- EXCEPTION");
    EXPECT_EQ(xpath("string(//CPU/Registers/@RIP)"), "0000555555556A2C");
    EXPECT_EQ(xpath("count(//CPU/Stack/Line)"), "16");
    EXPECT_EQ(xpath("string(//CPU/MemoryDump/Line[15]/@Chars)"), "1...............");
}

// The program's custom data and the clerk's steps to reproduce are sections of their own
// after the General part, numbered after its groups, read back by the log and its XML; the
// address the clerk typed fills the user's e-mail row. Data from outside stays within bounds.
TEST(ReportText, CustomDataAndTheClerksAnswersAreSectionsAfterTheGeneralPart) {
    hj::capture::TrapModuleOptions options;
    ReportInput in = fixtureInput();
    // Each entry splits at its first '='. "Note=first: second" keeps the colon in its value, the
    // ten-byte entry with an embedded NUL prints that NUL as a blank, and an entry without '=' is
    // its own value.
    in.customData = {"Ticket=42", "Note=first: second", std::string("Binary=a\0b", 10), "no name at all"};
    const std::string built = buildReportText(in, options).text;
    EXPECT_EQ(reportFieldValue(built, "8.1"), "42");
    EXPECT_EQ(reportFieldValue(built, "8.2"), "first: second");
    EXPECT_EQ(reportFieldValue(built, "8.3"), "a b");
    EXPECT_EQ(reportFieldValue(built, "8.4"), "no name at all");
    // Custom data forms group 8, the last group of the General part here.
    EXPECT_EQ(lastReportGroup(built), 8);

    // The bare \n in the reproduce text is stored as CRLF in field 9.1.
    options.setReproduceText("先点打印，再点预览\nthen Esc");
    const std::string answered = reportWithUsersAnswers(built, options, "clerk@bank.example.cn");
    EXPECT_EQ(reportFieldValue(answered, "9.1"), "先点打印，再点预览\r\nthen Esc");
    EXPECT_EQ(reportFieldValue(answered, "3.3"), "clerk@bank.example.cn");
    // Adding answers is idempotent: a report that already holds a Request section comes back
    // unchanged.
    EXPECT_EQ(reportWithUsersAnswers(answered, options, "clerk@bank.example.cn"), answered)
        << "a report that has its request already gets no second one";
    // The answers touch only the General part, so the call-stack and CPU sections stay byte for
    // byte the same.
    const ReportSections before = splitReportSections(built);
    const ReportSections after = splitReportSections(answered);
    EXPECT_EQ(after.callStack, before.callStack);
    EXPECT_EQ(after.cpu, before.cpu);
    const std::size_t custom = after.general.find("Custom Information:\r\n-");
    const std::size_t request = after.general.find("Request:\r\n-");
    ASSERT_NE(custom, std::string::npos);
    ASSERT_NE(request, std::string::npos);
    EXPECT_LT(custom, request);
    // storedReportText gives the form the log keeps. The XML labels the answers' group 9
    // "Request".
    const std::string xml = reportsToXml({storedReportText(answered)});
    EXPECT_NE(xml.find("<Group ID=\"9\" Label=\"Request\">"), std::string::npos) << xml;

    // Without the custom-data field no section; megabytes and thousands of lines are cut.
    options.setReportFields(options.ReportFields() & ~(1ull << 47));
    // Bit 47 governs the custom-data section; with it cleared the heading is absent.
    EXPECT_EQ(buildReportText(in, options).text.find("Custom Information"), std::string::npos);
    // All field bits are set, so the bounded text holds every section.
    options.setReportFields(~0ull);
    // 5000 lines of 105 bytes (about 525 000 bytes) plus one value of 4 << 20 = 4 194 304 bytes,
    // both far past a section's limit.
    in.customData.assign(5000, "Line=" + std::string(100, 'y'));
    in.customData.push_back("Large=" + std::string(4 << 20, 'x'));
    const std::string bounded = buildReportText(in, options).text;
    // The text may grow by less than two kMaxSectionBytes over the plain fixture's report, a note
    // counts the cut lines, and the call stack is untouched.
    EXPECT_LT(bounded.size(), buildReportText(fixtureInput(), options).text.size() + 2 * kMaxSectionBytes);
    EXPECT_NE(bounded.find("more lines left out)"), std::string::npos);
    EXPECT_EQ(splitReportSections(bounded).callStack, before.callStack);
}

TEST(ReportText, ExceptionIdIgnoresAddressesAndFollowsThePlaces) {
    ReportInput in = fixtureInput();
    const std::string id = exceptionIdText(in);
    // Another load address (the program is position independent) gives the same ID.
    for (ReportThread& t : in.threads) {
        for (ReportStackEntry& e : t.entries) {
            // Locations are stored beside the addresses, so shifting every frame and the exception
            // address by 0x1000 leaves all names as they were.
            e.address += 0x1000;
        }
    }
    in.exception.address += 0x1000;
    EXPECT_EQ(exceptionIdText(in), id);
    // The text the ID is made of: names, module, type, then unit, class, procedure and
    // line offset of each entry named down to its line.
    const std::string made =
        "Brevanta - (衡笺通用票据打印软件)Brevanta - (衡笺通用票据打印软件)"
        "hj::capture::AccessViolationChequePage.cppChequePageBtnChkPrnClick2main.cppmain4";
    // Four hex digits plus the terminating NUL. %04X pads, so 0x3F would print as "003F".
    char expected[5];
    std::snprintf(expected, sizeof expected, "%04X", hj::digest::crc16OfBytes(made));
    EXPECT_EQ(id, expected);
    // Line offset 2 becomes 3, turning "BtnChkPrnClick2" into "BtnChkPrnClick3" in the hashed text
    // and so changing the ID.
    in.threads[0].entries[0].location.lineOffset = 3; // another line of the same procedure
    EXPECT_NE(exceptionIdText(in), id);
}

TEST(ReportText, UnreadableStackKeepsTheRegisters) {
    ChinaTime china;
    ReportInput in = fixtureInput();
    in.memory.pop_back(); // the stack copy could not be taken
    hj::capture::TrapModuleOptions options;
    const std::string text = buildReportText(in, options).text;
    const std::string cpu = splitReportSections(text).cpu;
    // Registers print two per row, RAX beside RDI and RDX beside RIP, even without any stack
    // memory.
    EXPECT_NE(cpu.find("RAX: 0000000000000000   RDI: 00007FFFFFFFE010"), std::string::npos) << cpu;
    EXPECT_NE(cpu.find("RDX: 0000000000000002   RIP: 0000555555556A2C"), std::string::npos) << cpu;
    // No dump row starts at kStack once its copy is gone.
    EXPECT_EQ(cpu.find("00007FFFFFFFDF00:"), std::string::npos) << "no dump without the stack";
    EXPECT_NE(splitReportSections(text).assembler.find("<-- EXCEPTION"), std::string::npos);

    // Without a saved context every register is unknown, and the XML leaves them out.
    in.registers = {};
    // An empty register block prints every value as sixteen '?' characters, and the XML leaves out
    // the attributes.
    const std::string unknown = buildReportText(in, options).text;
    EXPECT_NE(unknown.find("RAX: ????????????????   RDI: ????????????????"), std::string::npos);
    const std::string xml = reportsToXml({storedReportText(unknown)});
    EXPECT_EQ(xml.find("RAX=\""), std::string::npos) << xml;
}

// Every frame has its row: one that nothing names shows its module and the offset in it;
// the frames of a deep recursion that are not listed are counted in one row.
TEST(ReportText, UnnamedFramesAndRepeatedFramesHaveRows) {
    ChinaTime china;
    ReportInput in = fixtureInput();
    ReportLocation libc;
    libc.kind = LocationKind::Module;
    libc.module = "libc.so.6";
    libc.moduleBase = 0x7FFFF7A00000;
    // A repeat entry carries no address. repeats counts the frames not listed, and repeatRows
    // counts how many rows above repeat; inserting at position 1 places it right after the fault
    // frame.
    ReportStackEntry repeated;
    repeated.repeats = 15882;
    repeated.repeatRows = 1;
    ReportStackEntry pair;
    pair.repeats = 7;
    pair.repeatRows = 2;
    in.threads[0].entries.insert(in.threads[0].entries.begin() + 1, repeated);
    in.threads[0].entries.push_back(pair);
    // A module-only location: 0x7FFFF7A2724A - 0x7FFFF7A00000 = 0x2724A, shown in the procedure
    // column as +0x2724A.
    in.threads[0].entries.push_back({0x7FFFF7A2724A, libc});
    hj::capture::TrapModuleOptions options;
    const std::string stack = splitReportSections(buildReportText(in, options).text).callStack;
    // Columns are padded to fixed widths, and main has no class, so that column is blank.
    EXPECT_NE(stack.find("|0000555555557000|Brevanta |main.cpp      |          |main"), std::string::npos)
        << stack;
    EXPECT_NE(stack.find("|                |         |              |          |<the frame above repeats "
                         "15882 more times>"),
              std::string::npos)
        << stack;
    EXPECT_NE(stack.find("|<the 2 frames above repeat 7 more times>"), std::string::npos) << stack;
    EXPECT_NE(stack.find("|00007FFFF7A2724A|libc.so.6|              |          |+0x2724A"), std::string::npos)
        << stack;
}

// The time the program was linked, as its map records it, shown in local time like the
// other dates of the report.
TEST(ReportText, CompilationDateIsTheLinkTime) {
    ChinaTime china;
    ReportInput in = fixtureInput();
    // One day (86400 s) before start, so field 1.5 prints the previous day at the same +0800 local
    // time.
    in.application.compiled = kStart - 86400;
    hj::capture::TrapModuleOptions options;
    EXPECT_EQ(reportFieldValue(buildReportText(in, options).text, "1.5"), "Mon, 4 Mar 2024 14:03:09 +0800");
}

TEST(ReportText, SensitiveFieldsAreMaskedInTheActiveControlRow) {
    // Each case holds a control's name, caption, echo flag and the value expected in 4.4. Masked
    // cases get a secret digit string as their text, and the others get their own value.
    struct Case {
        const char* name;
        const char* caption;
        bool echo;
        const char* shown;
    };
    // "m_edit" is masked through its echo flag alone, while "EdtJzdPwd" has neither the flag nor a
    // caption.
    const Case cases[] = {
        {"EdtChkPassWord", "支付密码", false, "********"}, // the payment password of a page
        {"EdtSSTPassword", "密码", false, "********"},     // the real-time form's password
        {"m_edit", "", true, "********"},                  // any edit that hides its input
        {"EdtJzdPwd", "", false, "********"},
        {"EdtChkSkr", "收款人", false, "上海衡笺有限公司"}, // an ordinary field is shown
    };
    ChinaTime china;
    hj::capture::TrapModuleOptions options;
    for (const Case& c : cases) {
        ReportInput in = fixtureInput();
        in.controls.controlName = c.name;
        in.controls.caption = c.caption;
        in.controls.passwordEcho = c.echo;
        in.controls.controlText = c.shown == std::string("********") ? "739201" : c.shown;
        const std::string text = buildReportText(in, options).text;
        EXPECT_EQ(reportFieldValue(text, "4.4"), c.shown) << c.name;
        // The secret must be absent from the whole text, not only from row 4.4.
        if (std::string(c.shown) == "********") {
            EXPECT_EQ(text.find("739201"), std::string::npos) << c.name;
        }
    }
}

TEST(ReportText, ConsoleProgramsHaveNoActiveControlRows) {
    ReportInput in = fixtureInput();
    // A console program loses the Active Controls rows, but the groups after them keep their
    // numbers in both the text and the XML.
    in.windowed = false;
    hj::capture::TrapModuleOptions options;
    const std::string text = buildReportText(in, options).text;
    EXPECT_EQ(text.find("Active Controls:"), std::string::npos);
    EXPECT_EQ(reportFieldValue(text, "5.1"), "caiwu-01") << "the next group keeps its number";
    // So does its XML group.
    const std::string xml = reportsToXml({storedReportText(text)});
    EXPECT_NE(xml.find("<Group ID=\"5\" Label=\"Computer\">"), std::string::npos) << xml;
}

TEST(ReportText, SizesAndReaders) {
    EXPECT_EQ(megabytesText(0), "0 Mb");
    // 1572864 bytes is 1.5 MiB, rounded up to 2.
    EXPECT_EQ(megabytesText(1572864), "2 Mb"); // 1.5 rounds up
    EXPECT_EQ(gigabytesText(250ull << 30), "250 Gb");
    EXPECT_EQ(gigabytesText((123ull << 30) + (512ull << 20)), "123.5 Gb");
    // 1 GiB plus 7 % of it prints with two decimals.
    EXPECT_EQ(gigabytesText((1ull << 30) + (1ull << 30) / 100 * 7), "1.07 Gb");

    // The model name of the first processor block wins; later blocks are ignored.
    EXPECT_EQ(processorFrom("processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R)\n\n"
                            "processor\t: 1\nmodel name\t: other\n"),
              "Intel(R) Xeon(R)");
    // Without a model name, vendor, family, model and stepping are joined instead.
    EXPECT_EQ(
        processorFrom("processor : 0\nvendor_id : AuthenticAMD\ncpu family : 23\nmodel : 49\nstepping : 0\n"),
        "AuthenticAMD - Family 23 Model 49 Stepping 0");
    EXPECT_EQ(processorFrom(""), "");
    // Only lines whose keyword is exactly "nameserver" count, with either a space or a tab after
    // it and any trailing comment dropped.
    EXPECT_EQ(dnsServersFrom("# by NetworkManager\nsearch lan\nnameserver 10.0.0.1\nnameserver\t::1 # v6\n"
                             "nameservers 9.9.9.9\n"),
              (std::vector<std::string>{"10.0.0.1", "::1"}));
    const char* route = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
                        "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n"
                        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\n";
    // The gateway comes from the default-route row (Destination 00000000) of the requested
    // interface, with its hex read low byte first; an interface with no row gives an empty string.
    EXPECT_EQ(gatewayFrom(route, "eth0"), "192.168.1.1");
    EXPECT_EQ(gatewayFrom(route, "wlan0"), "");
    // CapPrm permits bits 5 and 13, CAP_KILL and CAP_NET_RAW. Each is ON only when also set in
    // CapEff, which here holds bit 5 alone.
    EXPECT_EQ(capabilitiesFrom("Name:\tx\nCapPrm:\t0000000000002020\nCapEff:\t0000000000000020\n"),
              (std::vector<std::pair<std::string, bool>>{{"CAP_KILL", true}, {"CAP_NET_RAW", false}}));
    EXPECT_TRUE(capabilitiesFrom("CapPrm:\t0000000000000000\n").empty());
    // A bit without a known name prints as CAP_ followed by its number.
    EXPECT_EQ(capabilityName(63), "CAP_63");
    EXPECT_EQ(charsetOfCodeset("GBK"), 134);
    EXPECT_EQ(charsetOfCodeset("GB18030"), 134);
    EXPECT_EQ(charsetOfCodeset("BIG5-HKSCS"), 136);
    EXPECT_EQ(charsetOfCodeset("ANSI_X3.4-1968"), 0);
    EXPECT_EQ(charsetOfCodeset("UTF-8"), 1);
}

TEST(ReportText, LiveSystemFactsAreFilled) {
    // Reads the running machine, so only filled and plausible values are checked.
    const SystemFacts s = gatherSystemFacts("/proc/self/exe");
    EXPECT_FALSE(s.computerName.empty());
    EXPECT_GT(s.totalMemory, s.freeMemory);
    EXPECT_GT(s.systemUpTime, 0);
    EXPECT_FALSE(s.osType.empty());
    EXPECT_FALSE(s.osBuild.empty());
    EXPECT_TRUE(s.diskKnown);
}
