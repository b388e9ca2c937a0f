// Symbolising the call stack of a fault: 30 frames of this program, each named with
// unit, class, procedure, file and line (inlined calls included), from the tables loaded
// at installation. Target: at most 2 ms for the whole stack. Measured side by side with
// one addr2line process over the same addresses (what a report would cost without our
// own tables), and with the loading of the map files.

#include "capture/DwarfTables.h"
#include "capture/ELDebugInfoSource.h"
#include "capture/ELMapScanner.h"
#include "capture/ModuleList.h"
#include "capture/SourceInfo.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <unwind.h>
#include <vector>

extern char** environ;

using namespace hj::capture;

namespace {

constexpr std::size_t kFrames = 30;

struct Stack {
    std::uintptr_t addresses[64];
    std::size_t count = 0;
};

_Unwind_Reason_Code collect(_Unwind_Context* context, void* data) {
    auto* stack = static_cast<Stack*>(data);
    if (stack->count >= std::size(stack->addresses)) {
        return _URC_END_OF_STACK;
    }
    stack->addresses[stack->count++] = _Unwind_GetIP(context);
    return _URC_NO_REASON;
}

volatile int g_sink;

// 30 distinct functions, each calling the next: a stack of this program's own code.
template <int N> __attribute__((noinline)) void level(Stack& stack) {
    if constexpr (N == 0) {
        _Unwind_Backtrace(&collect, &stack);
    } else {
        level<N - 1>(stack);
    }
    g_sink = N; // no tail call: every level keeps its frame
}

// Return addresses of 30 frames of our own code (the call before each is named).
const std::vector<std::uintptr_t>& stackOfOwnCode() {
    static const std::vector<std::uintptr_t> addresses = [] {
        Stack stack;
        level<kFrames + 2>(stack);
        std::vector<std::uintptr_t> result;
        for (std::size_t i = 1; i < stack.count && result.size() < kFrames; ++i) {
            result.push_back(stack.addresses[i] - 1);
        }
        return result;
    }();
    return addresses;
}

void BM_SymboliseStack(benchmark::State& state) {
    DebugInfoRegistry& registry = DebugInfoRegistry::instance();
    registry.loadModules();
    const auto& addresses = stackOfOwnCode();
    std::size_t named = 0;
    for (auto _ : state) {
        named = 0;
        for (const std::uintptr_t address : addresses) {
            SourceInfo entries[16];
            const std::size_t n = registry.GetSourceInfo(address, entries, std::size(entries));
            named += entries[n - 1].kind == LocationKind::Line ? 1 : 0;
            benchmark::DoNotOptimize(entries);
        }
    }
    state.counters["frames"] = static_cast<double>(addresses.size());
    state.counters["with_line"] = static_cast<double>(named);
}
BENCHMARK(BM_SymboliseStack)->Unit(benchmark::kMicrosecond);

// One addr2line process over the same 30 addresses, its output read whole.
void BM_Addr2lineProcess(benchmark::State& state) {
    const std::string exe = GetModuleName(mainModuleHandle());
    DebugModule module;
    DebugModule::ofLoaded(mainModuleHandle(), module);
    ElfCodeFacts file;
    std::string error;
    readElfCodeFacts(exe, file, error);
    std::vector<std::string> args = {"addr2line", "-f", "-C", "-i", "-e", exe};
    for (const std::uintptr_t address : stackOfOwnCode()) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%llx",
                      static_cast<unsigned long long>(address - module.codeStart + file.codeStart));
        args.push_back(text);
    }
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::size_t lines = 0;
    for (auto _ : state) {
        int fds[2];
        if (::pipe(fds) != 0) {
            state.SkipWithError("pipe failed");
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "addr2line", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        char buffer[65536];
        lines = 0;
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
            lines += static_cast<std::size_t>(std::count(buffer, buffer + n, '\n'));
        }
        ::close(fds[0]);
        int status = 0;
        if (rc == 0) {
            ::waitpid(pid, &status, 0);
        } else {
            state.SkipWithError("addr2line cannot be started");
            break;
        }
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_Addr2lineProcess)->Unit(benchmark::kMicrosecond);

// Reading and parsing a map file into the look-up tables, as at installation.
void loadMap(benchmark::State& state, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    if (text.empty()) {
        state.SkipWithError(("no map file " + path).c_str());
        return;
    }
    for (auto _ : state) {
        SymbolTables tables;
        ELMapScanner::Facts facts;
        ELMapScanner::parse(text, tables, facts);
        benchmark::DoNotOptimize(tables);
        state.counters["procedures"] = static_cast<double>(tables.procedureCount());
        state.counters["lines"] = static_cast<double>(tables.lineCount());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_LoadOwnMap(benchmark::State& state) {
    loadMap(state, debugFileName(GetModuleName(mainModuleHandle()), ".map"));
}
BENCHMARK(BM_LoadOwnMap)->Unit(benchmark::kMillisecond);

void BM_LoadProgramMap(benchmark::State& state) {
    loadMap(state, HJ_BINARY_DIR "/bin/Brevanta.map");
}
BENCHMARK(BM_LoadProgramMap)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
