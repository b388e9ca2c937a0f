/*
 * Tests that turn the live state of this test process, or of the crash demo run as a child
 * process, into reports and check what reaches the report text, the log, the dialogs' details and
 * XML. liveInput builds a ReportInput from this thread's getcontext registers, with the fault
 * address set to readThrough's entry. The first tests format that input as text or store it twice
 * in a log. Other tests pass hand-made ExceptionInfo and ExceptionReport values through
 * formatFixedReport or FullReportSink::inputOf, then read the results back through LogFile,
 * DetailsOfReport and splitReportSections. Tests that run the demo rely on its exit status and on
 * the log files it writes into a ScratchDir.
 */
#include "reports/LiveReport.h"
#include "capture/CrashPath.h"
#include "capture/Dispatcher.h"
#include "capture/FixedReport.h"
#include "capture/ModuleSnapshot.h"
#include "capture/Sanitizer.h"
#include "reports/FullReportSink.h"
#include "reports/ReportDetailsText.h"
#include "reports/ReportLog.h"
#include "reports/ReportSink.h"
#include "reports/SystemFacts.h"

#include "capture/ModuleList.h"
#include "capture/SourceInfo.h"
#include "capture/TrapSupport.h"
#include "support/Processes.h"
#include "support/ScratchDir.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <unistd.h>

using namespace hj::reports;

namespace {

// noinline keeps readThrough a real function with its own address and code. A fault address at its
// entry can then be named in the call stack and marked in the disassembly.
__attribute__((noinline)) int readThrough(const volatile int* p) {
    return *p + 1;
}

// A report of this process as the handler would make it for a fault in readThrough.
ReportInput liveInput() {
    // Debug information of the loaded modules is loaded first, so the stack entry built for
    // readThrough can carry the procedure and source file that the first test looks for.
    hj::capture::DebugInfoRegistry::instance().loadModules();
    ucontext_t context{};
    // getcontext fills the saved registers from this point, so the stack pointer points into this
    // thread's readable stack. Only rip is then overwritten with the chosen fault address.
    getcontext(&context);
    ExceptionFacts e;
    e.time = std::time(nullptr);
    e.address = reinterpret_cast<std::uintptr_t>(&readThrough);
    e.typeName = "hj::capture::AccessViolation";
    e.message = "Access violation at address 0000000000000000";
    ReportThread thread;
    thread.threadId = static_cast<std::uint64_t>(::gettid());
    thread.name = "ReportsTest";
    thread.priority = "Normal";
    thread.mainThread = true;
    // The thread gets one stack entry: the fault address itself.
    thread.entries = {stackEntryAt(e.address)};
    SavedRegisters registers = registersOf(context);
    registers.rip = e.address;
    return liveReportInput(e, {thread}, registers, 0x30);
}

} // namespace

TEST(LiveReport, NamesThisProgramsCodeAndLists) {
    const ReportInput in = liveInput();
    EXPECT_EQ(in.exception.moduleName, "ReportsTest");
    EXPECT_EQ(in.application.fileName, "ReportsTest");
    EXPECT_GT(in.application.startTime, 0);
    // The program's start time must be set and must not lie after the exception's time.
    EXPECT_LE(in.application.startTime, in.exception.time);
    hj::capture::TrapModuleOptions options;
    const std::string text = buildReportText(in, options).text;
    const ReportSections s = splitReportSections(text);
    EXPECT_NE(s.callStack.find("readThrough"), std::string::npos) << s.callStack;
    EXPECT_NE(s.callStack.find("LiveReportTest.cpp"), std::string::npos) << s.callStack;
    EXPECT_NE(s.modules.find("|ReportsTest "), std::string::npos);
    // The processes table lists this process's id as a cell that follows a '|' separator.
    EXPECT_NE(s.processes.find("|" + std::to_string(::getpid()) + " "), std::string::npos);
    EXPECT_NE(s.assembler.find("<-- EXCEPTION"), std::string::npos) << s.assembler;
    EXPECT_NE(s.assembler.find("LiveReportTest.cpp"), std::string::npos) << "the place of the code";
    // getcontext's stack is readable: the dump has its 16 lines.
    std::size_t dumpLines = 0;
    // Each search starts just after a CRLF, so only lines that begin with 00007F are counted. at +
    // 2 steps past the break so the next search moves on.
    for (std::size_t at = s.cpu.find("\r\n"); at != std::string::npos; at = s.cpu.find("\r\n", at + 2)) {
        dumpLines += s.cpu.compare(at + 2, 6, "00007F") == 0 ? 1 : 0;
    }
    EXPECT_EQ(dumpLines, 16u) << s.cpu;
}

TEST(LiveReport, TheSameFaultTwiceIsCountedOnce) {
    hj::test::ScratchDir dir;
    const std::string log = dir.file("ReportsTest.elf");
    hj::capture::TrapModuleOptions options;
    // Bit 0 of the log options turns on duplicate suppression; it is cleared again further down.
    options.setLogOptions(options.LogOptions() | 1u); // no duplicates
    const ReportInput in = liveInput();
    const StoredReport first = reportToLog(in, options, log);
    ASSERT_TRUE(first.stored) << first.error;
    // Storing the same input a second time writes nothing new and reports it as a duplicate.
    const StoredReport second = reportToLog(in, options, log);
    EXPECT_FALSE(second.stored);
    EXPECT_TRUE(second.duplicate);
    const LogFile file(log, true);
    ASSERT_EQ(file.GetCount(), 1);
    // Row 2.8 is the occurrence count, raised to 2 by the duplicate. Row 2.7 keeps the exception
    // id of the first stored report.
    EXPECT_EQ(file.GetFieldValue("2.8", 0), "2");
    EXPECT_EQ(file.GetFieldValue("2.7", 0), first.report.exceptionId);

    // Without the option every report is kept.
    options.setLogOptions(options.LogOptions() & ~1u);
    // With bit 0 cleared, the same input is appended as a second report.
    ASSERT_TRUE(reportToLog(in, options, log).stored);
    EXPECT_EQ(LogFile(log, true).GetCount(), 2);
}

TEST(LiveReport, CrashDemoWritesFullReportsIntoItsLog) {
#if defined(HJ_ASAN)
    GTEST_SKIP() << "under the sanitizers a fault signal is the sanitizer's, not ours";
#endif
    hj::test::ScratchDir dir;
    const std::string folder = dir.path().string();
    // The demo faults on a null access and writes into the scratch folder. Its exit status is
    // nonzero because the fault ends the process.
    const auto crash =
        hj::test::runCommand(std::string(HJ_CAPTUREDEMO) + " crash null --log '" + folder + "'");
    EXPECT_NE(crash.exitCode, 0);
    const std::string log = dir.file("capturedemo.elf");
    {
        const LogFile file(log, true);
        ASSERT_EQ(file.GetCount(), 1) << crash.output;
        // Row 2.5 holds the signal name, and row 2.6 must begin with the access-violation text.
        EXPECT_EQ(file.GetFieldValue("2.5", 0), "SIGSEGV");
        EXPECT_EQ(file.GetFieldValue("2.6", 0).find("Access violation at address "), 0u);
        const ReportSections s = splitReportSections(file.reports()[0]);
        EXPECT_NE(s.callStack.find("|crashNull()"), std::string::npos) << s.callStack;
        EXPECT_NE(s.callStack.find("|CrashDemo.cpp"), std::string::npos) << s.callStack;
        EXPECT_NE(s.modules.find("|capturedemo "), std::string::npos);
        EXPECT_NE(s.assembler.find("<-- EXCEPTION"), std::string::npos) << s.assembler;
        // The RIP line in the CPU section must show the same value as row 2.2 of the stored
        // report.
        EXPECT_NE(s.cpu.find("RIP: " + file.GetFieldValue("2.2", 0)), std::string::npos) << s.cpu;
    }
    // The same fault again is a second report (the program's options keep duplicates),
    // and the log goes through XML.
    hj::test::runCommand(std::string(HJ_CAPTUREDEMO) + " crash null --log '" + folder + "'");
    // The demo's own options keep duplicates, so the second run appends instead of counting.
    EXPECT_EQ(LogFile(log, true).GetCount(), 2);
    const std::string xml = dir.file("capturedemo.xml");
    // The demo's report xml command converts the log, and xmllint --noout then fails on any XML
    // that is not well formed.
    ASSERT_EQ(hj::test::runCommand(std::string(HJ_CAPTUREDEMO) + " report xml '" + log + "' '" + xml + "'")
                  .exitCode,
              0);
    EXPECT_EQ(hj::test::runCommand("xmllint --noout '" + xml + "'").exitCode, 0);
    // A fault the program catches itself reports nothing.
    hj::test::ScratchDir quiet;
    // A fault the demo handles itself exits with status 0 and creates no log file.
    EXPECT_EQ(hj::test::runCommand(std::string(HJ_CAPTUREDEMO) + " crash caught --log '" +
                                   quiet.path().string() + "'")
                  .exitCode,
              0);
    EXPECT_FALSE(std::filesystem::exists(quiet.file("capturedemo.elf")));
}

// The report's first form, made by the crash path in fixed storage, is a stored report
// like any other: the log reads its rows and tables, the dialogs its call stack and
// modules, and it goes through XML; every frame shows its module and offset, and the
// modules table gives each module's folder and build id.
TEST(LiveReport, TheCrashPathsFirstFormIsAReportTheLogTheDialogsAndTheXmlRead) {
    namespace cap = hj::capture;
    // Either the refresh succeeds or the snapshot already holds modules. The frame and module
    // checks below read module data only through this snapshot.
    ASSERT_TRUE(cap::RefreshCrashPathSnapshots() || cap::snapshotModuleCount() > 0);
    cap::RawStack stack;
    // The walk starts in this test function, so at least it and its caller are expected.
    cap::walkStackHere(stack);
    ASSERT_GE(stack.count, 2u);
    cap::ExceptionInfo info;
    info.threadId = ::gettid();
    info.mainThread = true;
    info.address = reinterpret_cast<std::uintptr_t>(&readThrough);
    info.stack = &stack;
    std::snprintf(info.className, sizeof info.className, "SIGSEGV");
    std::snprintf(info.message, sizeof info.message, "Access violation at address 0000000000000000");
    std::vector<char> text(128 * 1024);
    // The result is the number of characters written into the 128 KiB buffer; the test treats 0 as
    // no report.
    const std::size_t length = cap::formatFixedReport(info, text.data(), text.size());
    ASSERT_GT(length, 0u);
    const std::string report(text.data(), length);

    hj::test::ScratchDir dir;
    const std::string log = dir.file("ReportsTest.elf");
    // The raw text is written as the whole log file, so LogFile parses it like any other stored
    // report.
    std::ofstream(log, std::ios::binary) << report;
    const LogFile file(log, true);
    ASSERT_EQ(file.GetCount(), 1) << report;
    EXPECT_EQ(file.GetFieldValue("2.5", 0), "SIGSEGV");
    // The stored message gains a final period that the ExceptionInfo text did not have.
    EXPECT_EQ(file.GetFieldValue("2.6", 0), "Access violation at address 0000000000000000.");
    EXPECT_EQ(file.GetFieldValue("2.3", 0), "ReportsTest");
    EXPECT_EQ(file.GetFieldValue("2.10", 0), "The report could not be completed.");

    const ReportDetails details = DetailsOfReport(file.reports()[0]);
    ASSERT_EQ(details.callStack.size(), 1u) << report;
    EXPECT_EQ(details.callStack[0].threadId, static_cast<std::uint64_t>(::gettid()));
    EXPECT_TRUE(details.callStack[0].mainThread);
    // There is one call-stack row per walked frame, in the order of stack.addresses.
    ASSERT_EQ(details.callStack[0].rows.size(), stack.count) << report;
    for (std::size_t i = 0; i < stack.count; ++i) {
        const auto& cells = details.callStack[0].rows[i].cells;
        char address[17];
        // The address cell is 16 uppercase hex digits, zero padded.
        std::snprintf(address, sizeof address, "%016llX",
                      static_cast<unsigned long long>(stack.addresses[i]));
        EXPECT_EQ(cells[0], address);
        cap::ModuleHandle module = 0;
        char path[4096];
        ASSERT_TRUE(cap::snapshotModuleOf(reinterpret_cast<const void*>(stack.addresses[i]), module, path,
                                          sizeof path));
        char offset[24];
        // The offset is measured from the module's base. For example, frame 0x401234 in a module
        // at base 0x400000 gives "+0x1234".
        std::snprintf(offset, sizeof offset, "+0x%llX",
                      static_cast<unsigned long long>(stack.addresses[i] - module));
        EXPECT_EQ(cells[1], std::filesystem::path(path).filename().string());
        EXPECT_EQ(cells[4], offset);
    }
    // The modules table has exactly one row for each module in the snapshot.
    ASSERT_EQ(details.modules.size(), cap::snapshotModuleCount()) << report;
    char buildId[80];
    ASSERT_TRUE(cap::snapshotModuleBuildId(0, buildId, sizeof buildId));
    // 40 characters is a 20-byte build id written as hex.
    EXPECT_EQ(std::strlen(buildId), 40u) << "the test program carries a build id";
    const ReportSections sections = splitReportSections(file.reports()[0]);
    EXPECT_NE(sections.modules.find("|" + std::string(buildId)), std::string::npos) << sections.modules;
    // Snapshot module 0 is the test program itself.
    EXPECT_EQ(details.modules[0].cells[1], "ReportsTest");

    const std::string xml = dir.file("ReportsTest.xml");
    ASSERT_TRUE(file.SaveXMLToFile(xml));
    EXPECT_EQ(hj::test::runCommand("xmllint --noout '" + xml + "'").exitCode, 0);
    // The module offsets of the frames survive the conversion to XML.
    EXPECT_NE(hj::test::readFile(xml).find("+0x"), std::string::npos);
}

namespace {

// The program's facts, of which the screen cannot be read (out of memory).
class ScreenOutOfMemory : public ProgramFacts {
public:
    // Reading the display throws std::bad_alloc, while activeControls still answers, so only that
    // part of the facts fails.
    DisplayFacts display() override { throw std::bad_alloc(); }
    ActiveControlFacts activeControls() override {
        ActiveControlFacts controls;
        controls.formClass = "hj::mainwindow::MainWindow";
        return controls;
    }
};

} // namespace

// An optional part that cannot be read is left out and named in the Note row; the rest of
// the report is made all the same, and a process list the handler could not read is not
// read a second time.
TEST(LiveReport, AnOptionalPartThatCannotBeReadIsLeftOutWithANote) {
    namespace cap = hj::capture;
    ScreenOutOfMemory facts;
    // The facts are installed globally for inputOf and removed right after it, so other tests
    // build reports without them.
    installProgramFacts(&facts);
    cap::ExceptionInfo info;
    info.threadId = ::gettid();
    cap::ExceptionReport report;
    report.info = &info;
    report.className = "SIGSEGV";
    // This is the part the handler had already failed to read; inputOf must pass it on instead of
    // reading the process list again.
    report.leftOut = {"the process list (std::bad_alloc)"};
    cap::TrapModuleOptions options;
    const ReportInput in = FullReportSink::inputOf(report, options);
    installProgramFacts(nullptr);
    // The note names the handler's parts first, then the part inputOf failed on itself, joined by
    // "; " and ending in a period.
    EXPECT_EQ(in.exception.note,
              "Left out: the process list (std::bad_alloc); the screen and printer (std::bad_alloc).");
    EXPECT_TRUE(in.processes.empty()) << "not read again";
    EXPECT_FALSE(in.modules.empty());
    // The unreadable display leaves its width at zero.
    EXPECT_EQ(in.display.width, 0);
    EXPECT_EQ(in.controls.formClass, "hj::mainwindow::MainWindow") << "the other facts are kept";
    EXPECT_FALSE(in.system.computerName.empty());
    const std::string text = buildReportText(in, options).text;
    // The note appears in the report text as row 2.10 of the exception group.
    EXPECT_NE(text.find("  2.10 Note         : Left out: the process list"), std::string::npos) << text;
}

// The leak report at the end of a program is read back as any report: the dialogs show its
// group of leaks with the type, the total size and the count, and its allocation stack.
TEST(LiveReport, ALeakReportIsReadBackWithItsGroupOfLeaks) {
    // The sanitizer's own leak check is turned off, so only the demo's leak report is produced.
    // stderr is merged so it shows up in the failure message.
    hj::test::ScratchDir dir;
    const auto run = hj::test::runCommand("ASAN_OPTIONS=detect_leaks=0 '" HJ_CAPTUREDEMO "' leak --log '" +
                                          dir.path().string() + "' 2>&1");
    const LogFile file(dir.file("capturedemo.elf"), true);
    ASSERT_EQ(file.GetCount(), 1) << run.output;
    EXPECT_EQ(file.GetFieldValue("2.5", 0), "EMemoryLeak");
    const ReportDetails details = DetailsOfReport(file.reports()[0]);
    // The message carries the total size and count of the whole group of leaks.
    EXPECT_EQ(details.exceptionMessage, "Memory Leak: Total size=120 - Count=3.");
    ASSERT_EQ(details.callStack.size(), 1u) << file.reports()[0];
    const CallStackGroup& group = details.callStack[0];
    EXPECT_TRUE(group.leak);
    EXPECT_EQ(group.leakType, "Data");
    EXPECT_EQ(group.leakSize, 120u);
    EXPECT_EQ(group.leakCount, 3u);
    ASSERT_FALSE(group.rows.empty());
    // The first allocation frame names the demo's routine in cell 4.
    EXPECT_EQ(group.rows[0].cells[4], "leakPrintRecords()");
    EXPECT_FALSE(details.modules.empty());
}

TEST(LiveReport, TheHandlersListsAndRegistersReachTheReport) {
    namespace cap = hj::capture;
    const pid_t self = ::gettid();
    const auto code = reinterpret_cast<std::uintptr_t>(&readThrough);
    const cap::ModuleHandle module = cap::FindModuleOfAddress(reinterpret_cast<const void*>(code));
    cap::ExceptionInfo info;
    info.threadId = self;
    // The fault address lies 2 bytes inside readThrough.
    info.address = code + 2;
    info.registers.set(cap::CpuRegister::Rax, 0x1234);
    info.registers.set(cap::CpuRegister::Rip, code + 2);
    cap::ExceptionReport report;
    report.info = &info;
    report.when = std::time(nullptr);
    report.className = "SIGSEGV";
    // An entry no debug information named, in the faulting module: its export names it.
    cap::StackEntry entry;
    entry.kind = cap::LocationKind::Module;
    entry.module = module;
    entry.caller = true;
    entry.address = code + 2;
    entry.moduleName = "ReportsTest";
    report.stack.add(entry);
    report.exceptionModule = module;
    // The single export spans code to code+16, so the entry at code+2 falls inside it and becomes
    // a Procedure named exported_routine.
    report.exports = {{"exported_routine", code, 16}};
    cap::ThreadInfo thread;
    thread.threadId = self;
    thread.creatorId = self; // created by the thread the test runs on
    thread.creatorStack = {code + 4};
    report.threads = {thread};
    cap::TrapProcessInfo process;
    process.ProcessId = 4242;
    process.FileName = "/opt/fake/fakeproc";
    report.processes = {process};
    cap::TrapModuleOptions options;
    options.setLogOptions(options.LogOptions() | 0x10);
    options.setCallStackOptions(options.CallStackOptions() | 0x01); // bare procedure names too

    const ReportInput in = FullReportSink::inputOf(report, options);
    ASSERT_EQ(in.processes.size(), 1u) << "the handler's list, not a second reading";
    EXPECT_EQ(in.processes[0].ProcessId, 4242u);
    // There are two threads: the faulting one, and the calling thread added from the creatorId and
    // creatorStack of the handler's thread info.
    ASSERT_EQ(in.threads.size(), 2u);
    ASSERT_EQ(in.threads[0].entries.size(), 1u);
    EXPECT_EQ(in.threads[0].entries[0].location.kind, cap::LocationKind::Procedure);
    EXPECT_EQ(in.threads[0].entries[0].location.procedure, "exported_routine");
    EXPECT_EQ(in.threads[1].role, ThreadRole::Calling);
    EXPECT_EQ(in.threads[1].threadId, static_cast<std::uint64_t>(self));
    // The calling thread's name is looked up for this thread's id.
    EXPECT_EQ(in.threads[1].name, threadName(self));
    EXPECT_EQ(in.registers.rax, std::optional<std::uint64_t>(0x1234));
    EXPECT_EQ(in.registers.rip, std::optional<std::uint64_t>(code + 2));
    // rbx was never set in info.registers, so its optional stays empty.
    EXPECT_FALSE(in.registers.rbx.has_value()) << "not saved: shown as unknown";
}
