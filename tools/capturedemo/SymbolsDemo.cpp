// capturedemo stack: the symbolised stack of a function three calls deep.
// capturedemo disasm --32|--64 HEXBYTES: one line per instruction, LENGTH<TAB>TEXT.

#include "SymbolsDemo.h"

#include "capture/DisAsm.h"
#include "capture/ModuleList.h"
#include "capture/SourceInfo.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unwind.h>
#include <vector>

using namespace hj::capture;

namespace {

struct Trace {
    std::uintptr_t addresses[64];
    std::size_t count = 0;
};

_Unwind_Reason_Code collect(_Unwind_Context* context, void* data) {
    auto* trace = static_cast<Trace*>(data);
    if (trace->count >= std::size(trace->addresses)) {
        return _URC_END_OF_STACK;
    }
    trace->addresses[trace->count++] = _Unwind_GetIP(context);
    return _URC_NO_REASON;
}

void printStack() {
    Trace trace;
    _Unwind_Backtrace(&collect, &trace);
    const DebugInfoRegistry& registry = DebugInfoRegistry::instance();
    // The first address is where the walk was asked for; the others are return
    // addresses, named by the call before them. The walk ends where the program's own
    // code does (the C library's start-up is below it).
    bool inProgram = false;
    for (std::size_t i = 0; i < trace.count; ++i) {
        const std::uintptr_t address = trace.addresses[i] - (i > 0 ? 1 : 0);
        SourceInfo entries[16];
        const std::size_t n = registry.GetSourceInfo(address, entries, std::size(entries));
        if (entries[0].module != mainModuleHandle()) {
            if (inProgram) {
                break;
            }
            continue;
        }
        inProgram = true;
        for (std::size_t k = 0; k < n; ++k) {
            const SourceInfo& e = entries[k];
            char text[17];
            std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(trace.addresses[i]));
            std::string procedure = std::string(e.className);
            if (!procedure.empty()) {
                procedure += "::";
            }
            procedure += e.procedureName;
            std::cout << text << "  " << e.moduleName << "  " << e.unitName << "  " << procedure << "  "
                      << e.fileName << ":" << e.line << (e.inlined ? "  (inlined)" : "") << "\n";
        }
    }
}

void* volatile g_keep;

__attribute__((noinline)) void demoLevel3() {
    printStack();
    g_keep = nullptr; // no tail call: each level keeps its frame
}

__attribute__((noinline)) void demoLevel2() {
    demoLevel3();
    g_keep = nullptr;
}

__attribute__((noinline)) void demoLevel1() {
    demoLevel2();
    g_keep = nullptr;
}

bool parseHex(const char* text, std::vector<std::uint8_t>& bytes) {
    std::string digits;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == ' ' || *p == ':') {
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(*p))) {
            return false;
        }
        digits += *p;
    }
    if (digits.empty() || digits.size() % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return true;
}

} // namespace

int runStackDemo() {
    // Only the program's own frames are shown: only its names are read.
    DebugInfoRegistry::instance().loadModule(mainModuleHandle());
    demoLevel1();
    return 0;
}

int runDisasmDemo(int argc, char** argv) {
    const bool mode32 = argc == 4 && std::strcmp(argv[2], "--32") == 0;
    const bool mode64 = argc == 4 && std::strcmp(argv[2], "--64") == 0;
    std::vector<std::uint8_t> bytes;
    if ((!mode32 && !mode64) || !parseHex(argv[3], bytes)) {
        std::cerr << "usage: capturedemo disasm --32|--64 HEXBYTES\n";
        return 2;
    }
    const DisAsm disasm(mode32 ? CpuMode::Bits32 : CpuMode::Bits64);
    for (std::size_t at = 0; at < bytes.size();) {
        char text[DisAsm::kLineCapacity];
        const std::size_t length =
            disasm.DisassembleLine(bytes.data() + at, bytes.size() - at, at, text, sizeof text);
        std::cout << length << "\t" << text << "\n";
        at += length;
    }
    return 0;
}
