/*
 * Gathers the facts for a report made while the process is still running: start time, command
 * line, version, source locations of addresses, saved registers, and memory copies around the
 * stack pointer and the faulting code. liveReportInput ties them together. It adds the system
 * facts and the optional display, window, module and process parts that the log options select.
 * Any part that fails to read is recorded in the exception's note. programStartTime prefers the
 * time markProgramStart stored and otherwise falls back to /proc.
 */
#include "reports/LiveReport.h"

#include "capture/MemoryProbe.h"
#include "capture/ModuleList.h"
#include "capture/SourceInfo.h"
#include "capture/SystemInfo.h"
#include "capture/TrapCore.h"
#include "capture/TrapSupport.h"
#include "files/AtomicSave.h"
#include "reports/SystemFacts.h"
#include "reports/WebErrorPage.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <unistd.h>

namespace hj::reports {

namespace {

// Zero means no start has been marked.
std::atomic<std::time_t> g_start{0};

// The process's start from /proc: ticks after boot in field 22 of stat, boot time in
// /proc/stat.
std::time_t processStartFromProc() {
    std::string stat, system;
    if (!files::readWholeFile("/proc/self/stat", stat) || !files::readWholeFile("/proc/stat", system)) {
        return 0;
    }
    // Fields after the command name, which ends with the last ")".
    std::size_t at = stat.rfind(')');
    if (at == std::string::npos) {
        return 0;
    }
    unsigned long long ticks = 0;
    // Each token after the ')' advances field from 3 upward; the token reached as field 22 is the
    // start in clock ticks since boot.
    int field = 2;
    const char* p = stat.c_str() + at + 1;
    while (*p != '\0' && field < 22) {
        while (*p == ' ') {
            ++p;
        }
        ++field;
        if (field == 22) {
            ticks = std::strtoull(p, nullptr, 10);
            break;
        }
        while (*p != '\0' && *p != ' ') {
            ++p;
        }
    }
    const std::size_t btime = system.find("btime ");
    if (btime == std::string::npos) {
        return 0;
    }
    const long long boot = std::strtoll(system.c_str() + btime + 6, nullptr, 10);
    const long hz = ::sysconf(_SC_CLK_TCK);
    // Example: btime 1000 and 2500 ticks at 100 ticks per second give 1025.
    return static_cast<std::time_t>(boot +
                                    static_cast<long long>(ticks / static_cast<unsigned long long>(hz)));
}

std::string fileNameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

std::string joinArguments(const std::vector<std::string>& args) {
    std::string out;
    // Starts at 1 so the program path in args[0] is left out. Arguments holding a space or tab,
    // and empty ones, are quoted: prog, a b, x and an empty argument give "a b" x "".
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!out.empty()) {
            out += ' ';
        }
        const bool quote = args[i].find_first_of(" \t") != std::string::npos || args[i].empty();
        out += quote ? "\"" + args[i] + "\"" : args[i];
    }
    return out;
}

// Reads [from, to) in 16-byte steps and keeps the readable run that holds `around`.
MemoryCopy readRun(std::uintptr_t from, std::uintptr_t to, std::uintptr_t around) {
    MemoryCopy copy;
    std::vector<std::uint8_t> chunk(16);
    // A failed step at or before around discards what was read so far, and the next readable step
    // starts a new run. A failed step past around ends the read.
    for (std::uintptr_t at = from; at < to; at += 16) {
        if (capture::safeRead(reinterpret_cast<const void*>(at), chunk.data(), chunk.size())) {
            if (copy.bytes.empty()) {
                copy.address = at;
            }
            copy.bytes.insert(copy.bytes.end(), chunk.begin(), chunk.end());
        } else if (at <= around) {
            copy.bytes.clear();
        } else {
            break;
        }
    }
    // The run is kept only if around lies inside it, for example not when the run restarted after
    // around's own block failed.
    if (!copy.bytes.empty() && (around < copy.address || around - copy.address >= copy.bytes.size())) {
        copy.bytes.clear();
    }
    return copy;
}

} // namespace

void markProgramStart() {
    std::time_t expected = 0;
    // Only the first call stores a time, because the exchange succeeds only while g_start is still
    // 0.
    g_start.compare_exchange_strong(expected, std::time(nullptr));
}

std::time_t programStartTime() {
    const std::time_t marked = g_start.load();
    return marked != 0 ? marked : processStartFromProc();
}

ReportLocation locateAddress(std::uintptr_t address) {
    ReportLocation l;
    capture::SourceInfo entries[8];
    const std::size_t n =
        capture::DebugInfoRegistry::instance().GetSourceInfo(address, entries, std::size(entries));
    if (n == 0) {
        return l;
    }
    // The first entry gives the names and line; the last one, when of kind Line, gives
    // procedureStart. No entries leave every field at its default.
    const capture::SourceInfo& inner = entries[0];
    const capture::SourceInfo& holder = entries[n - 1];
    l.kind = inner.kind;
    l.module = std::string(inner.moduleName);
    l.unit = std::string(inner.unitName);
    l.className = std::string(inner.className);
    l.procedure = std::string(inner.procedureName);
    l.line = static_cast<int>(inner.line);
    l.lineOffset = inner.lineOffset;
    if (holder.kind == capture::LocationKind::Line) {
        l.procedureStart = holder.address;
    }
    if (l.module.empty() && inner.module != 0) {
        l.module = fileNameOf(capture::GetModuleName(inner.module));
    }
    return l;
}

ReportStackEntry stackEntryAt(std::uintptr_t address) {
    return {address, locateAddress(address)};
}

ApplicationFacts gatherApplicationFacts() {
    ApplicationFacts app;
    app.startTime = programStartTime();
    const std::string exe = capture::GetApplicationExeName();
    app.fileName = fileNameOf(capture::RemoveVSHost(exe));
    capture::GetApplicationVersionInfo(app.description, app.version);
    app.parameters = joinArguments(capture::GetCommandLine());
    app.compiled = static_cast<std::time_t>(
        capture::DebugInfoRegistry::instance().compiledTime(capture::mainModuleHandle()));
    return app;
}

void describeExceptionModule(ExceptionFacts& facts) {
    const capture::ModuleHandle module =
        capture::FindModuleOfAddress(reinterpret_cast<const void*>(facts.address));
    if (module == 0) {
        return;
    }
    const std::string path = capture::GetModuleName(module);
    facts.moduleName = fileNameOf(path);
    capture::GetFileVersionInfo(path, facts.moduleDescription, facts.moduleVersion);
}

SavedRegisters registersOf(const ucontext_t& context) {
    const auto* g = context.uc_mcontext.gregs;
    const auto at = [&](int index) { return static_cast<std::uint64_t>(g[index]); };
    SavedRegisters r;
    r.rax = at(REG_RAX);
    r.rbx = at(REG_RBX);
    r.rcx = at(REG_RCX);
    r.rdx = at(REG_RDX);
    r.rsi = at(REG_RSI);
    r.rdi = at(REG_RDI);
    r.rsp = at(REG_RSP);
    r.rip = at(REG_RIP);
    r.rbp = at(REG_RBP);
    r.r8 = at(REG_R8);
    r.r9 = at(REG_R9);
    r.r10 = at(REG_R10);
    r.r11 = at(REG_R11);
    r.r12 = at(REG_R12);
    r.r13 = at(REG_R13);
    r.r14 = at(REG_R14);
    r.r15 = at(REG_R15);
    r.eflags = at(REG_EFL);
    return r;
}

SavedRegisters registersOf(const capture::CpuRegisters& saved) {
    using capture::CpuRegister;
    SavedRegisters r;
    const std::pair<CpuRegister, std::optional<std::uint64_t>*> slots[] = {
        {CpuRegister::Rax, &r.rax}, {CpuRegister::Rbx, &r.rbx}, {CpuRegister::Rcx, &r.rcx},
        {CpuRegister::Rdx, &r.rdx}, {CpuRegister::Rsi, &r.rsi}, {CpuRegister::Rdi, &r.rdi},
        {CpuRegister::Rbp, &r.rbp}, {CpuRegister::Rsp, &r.rsp}, {CpuRegister::R8, &r.r8},
        {CpuRegister::R9, &r.r9},   {CpuRegister::R10, &r.r10}, {CpuRegister::R11, &r.r11},
        {CpuRegister::R12, &r.r12}, {CpuRegister::R13, &r.r13}, {CpuRegister::R14, &r.r14},
        {CpuRegister::R15, &r.r15}, {CpuRegister::Rip, &r.rip}, {CpuRegister::Eflags, &r.eflags},
    };
    // Only registers the capture side saved are filled; the others stay empty.
    for (const auto& [reg, slot] : slots) {
        if (saved.has(reg)) {
            *slot = saved.get(reg);
        }
    }
    return r;
}

std::vector<MemoryCopy> copyMemoryAround(std::uintptr_t stackPointer, std::uintptr_t address) {
    std::vector<MemoryCopy> copies;
    // The 128 bytes at the stack pointer are kept only if the whole read succeeds.
    if (stackPointer != 0) {
        MemoryCopy stack;
        stack.address = stackPointer;
        stack.bytes.resize(128);
        if (capture::safeRead(reinterpret_cast<const void*>(stackPointer), stack.bytes.data(),
                              stack.bytes.size())) {
            copies.push_back(std::move(stack));
        }
    }
    // The address must be above 256 so that block - 256 cannot wrap below zero. Example: address
    // 0x401237 gives block 0x401230 and a read from 0x401130 up to 0x401330, trimmed to the
    // readable run around the address.
    if (address > 256) {
        const std::uintptr_t block = address & ~std::uintptr_t(15);
        MemoryCopy code = readRun(block - 256, block + 256, address);
        if (!code.bytes.empty()) {
            copies.push_back(std::move(code));
        }
    }
    return copies;
}

ReportInput liveReportInput(ExceptionFacts exception, std::vector<ReportThread> threads,
                            const SavedRegisters& registers, std::uint8_t logOptions,
                            const std::vector<capture::TrapProcessInfo>* processes,
                            std::vector<std::string> leftOut) {
    ReportInput in;
    // An optional part that cannot be read (out of memory, most likely) costs the report
    // nothing else.
    const auto optional = [&leftOut](const char* part, const auto& read) {
        try {
            read();
        } catch (const std::exception& e) {
            leftOut.push_back(std::string(part) + " (" + e.what() + ")");
        }
    };
    in.application = gatherApplicationFacts();
    describeExceptionModule(exception);
    in.exception = std::move(exception);
    // gatherSystemFacts may add to leftOut as well, so the note is built only after every optional
    // part has run.
    in.system = gatherSystemFacts(capture::GetApplicationExeName(), &leftOut);
    if (ProgramFacts* program = installedProgramFacts()) {
        optional("the screen and printer", [&] { in.display = program->display(); });
        optional("the active window", [&] { in.controls = program->activeControls(); });
    }
    in.windowed = CanShowDialogs();
    in.threads = std::move(threads);
    // Bit 4 of the log options adds the modules and the process list. A list the caller passed is
    // used as it is; otherwise the list is built now.
    if ((logOptions & (1u << 4)) != 0) {
        in.modules = capture::describeModules();
        optional("the process list",
                 [&] { in.processes = processes != nullptr ? *processes : capture::BuildProcessesList(); });
    }
    if (!leftOut.empty()) {
        // Example: leftOut holding a and b, with an existing note N, turns the note into N Left
        // out: a; b.
        std::string note = "Left out: ";
        for (std::size_t i = 0; i < leftOut.size(); ++i) {
            note += (i > 0 ? "; " : "") + leftOut[i];
        }
        in.exception.note += (in.exception.note.empty() ? "" : " ") + note + ".";
    }
    in.registers = registers;
    if ((logOptions & (1u << 5)) != 0) {
        // Bit 5 adds the memory copies; a missing rsp passes 0, which skips the stack copy.
        in.memory = copyMemoryAround(registers.rsp.value_or(0), in.exception.address);
    }
    // Calls through the import table are named by the routine they reach.
    in.locate = [](std::uintptr_t address) {
        return locateAddress(reinterpret_cast<std::uintptr_t>(
            capture::ResolveImportThunk(reinterpret_cast<const void*>(address))));
    };
    return in;
}

} // namespace hj::reports
