/*
 * Installs a leak and overrun catcher behind the program's replaced operator new and turns what it
 * finds into reports. Once installProgramLeakCatcher has published the catcher, programAllocate
 * and programRelease route blocks through it, with a thread-local flag keeping the catcher's own
 * work out. onBlockFault raises a write past a block or a second release as an exception;
 * reportProgramLeaks groups the blocks still held, names their stacks, prints them and dispatches
 * an EMemoryLeak. formatLeakFile and parseLeakFile carry a named report and its text through a
 * key=value file.
 */
#include "capture/ProgramLeaks.h"

#include "capture/CentralHandler.h"
#include "capture/Dispatcher.h"
#include "capture/ModuleList.h"
#include "capture/ReporterStart.h"
#include "capture/SourceInfo.h"
#include "capture/TrapConsts.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <unistd.h>

// Defined by the replacements' object library; absent (null) elsewhere.
extern "C" {
// Weak: without the replacements' library the symbol's address is null, so the address is tested
// before the value is read.
extern const bool hj_operator_new_replaced __attribute__((weak));
}

namespace hj::capture {

namespace {

std::atomic<LeakCatcher*> g_catcher{nullptr};
// While set, this thread's allocations go to the system allocator untracked.
thread_local bool t_bypass = false;
// Storage for the one catcher, so it does not come from the heap it watches and is never
// destroyed.
alignas(LeakCatcher) unsigned char g_storage[sizeof(LeakCatcher)];

void writeStderr(const std::string& text) {
    std::size_t done = 0;
    // ::write may write only part; the loop resumes where it stopped and gives up on an error or
    // zero.
    while (done < text.size()) {
        const ssize_t n = ::write(2, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Until when names are read for these reports: as long as for the handling of an exception
// the program lives on after.
std::chrono::steady_clock::time_point namesReadBy() {
    // Example: a handling limit of 3 s still gives 10 s; 30 s gives 30 s.
    return std::chrono::steady_clock::now() +
           std::max(std::chrono::milliseconds(10000), fatalHandlingLimit());
}

// Where the program released the block being released on this thread.
constinit thread_local const void* t_releaseCaller = nullptr;

// The named error of a write past the end or a second release, raised where the program
// released the block; stderr gets the block's allocation stack, which the report lacks.
void onBlockFault(const BlockFaultInfo& info, void*) {
    // Allocations made while building this report bypass the catcher.
    const LeakCatcherBypass bypass;
    const int textIndex = info.fault == BlockFault::Overrun ? text::MemoryOverrunLeak : text::MultiFreeLeak;
    const TrapModuleOptions* options = handlerOptions();
    // The customised text is preferred; with no options or an empty text the default is used.
    std::string message = options != nullptr ? options->GetCustomizedExpandedText(textIndex) : std::string();
    if (message.empty()) {
        message = defaultCustomText(textIndex);
    }

    ExceptionInfo raised;
    raised.source = ExceptionSource::Raise;
    std::snprintf(raised.className, sizeof raised.className, "%s",
                  info.fault == BlockFault::Overrun ? "EMemoryOverrun" : "EMultiFree");
    std::snprintf(raised.message, sizeof raised.message, "%s", message.c_str());
    auto stack = std::make_unique<RawStack>();
    walkStackHere(*stack, 0);
    // The stack starts in the code that released the block, not in the catcher.
    const auto caller = reinterpret_cast<std::uintptr_t>(t_releaseCaller);
    std::size_t first = 0;
    // The stack is shifted so it starts at the recorded caller; when the caller is not among the
    // frames, the whole stack is kept.
    while (caller != 0 && first < stack->count && stack->addresses[first] != caller) {
        ++first;
    }
    if (first < stack->count) {
        std::copy(stack->addresses + first, stack->addresses + stack->count, stack->addresses);
        stack->count -= first;
    }
    raised.address = caller != 0 ? caller : stack->count > 0 ? stack->addresses[0] : 0;
    raised.stack = stack.get();
    // `raised` only points at `stack`, which lives until this returns.
    DispatchException(raised);

    // After the handling, which has loaded the names. The catcher's own frames (the
    // allocation's capture, operator new) are no part of where the program allocated.
    std::string text = message;
    char line[96];
    std::snprintf(line, sizeof line, " Block %p, size %zu, allocated at:\n", info.block, info.size);
    text += line;
    // The handling named the release's stack; the allocation's may pass through other units.
    DebugInfoRegistry::instance().loadModulesOf(info.stack, info.depth, namesReadBy());
    // Each return address is looked up one byte earlier, inside the call; frames flagged as layer
    // are the catcher's and are skipped.
    for (std::size_t i = 0; i < info.depth; ++i) {
        SourceInfo entry;
        DebugInfoRegistry::instance().GetSourceInfo(info.stack[i] - 1, &entry, 1);
        if (entry.layer) {
            continue;
        }
        std::snprintf(line, sizeof line, "  %016zX ", static_cast<std::size_t>(info.stack[i]));
        text += line;
        text += std::string(entry.procedureName);
        if (entry.line) {
            text += " (" + std::string(entry.fileName) + ":" + std::to_string(entry.line) + ")";
        }
        text += "\n";
    }
    writeStderr(text);
}

} // namespace

bool operatorNewReplaced() {
    return &hj_operator_new_replaced != nullptr && hj_operator_new_replaced;
}

bool installProgramLeakCatcher() {
    if (!operatorNewReplaced()) {
        return false;
    }
    if (g_catcher.load()) {
        return true;
    }
    // Never destroyed: blocks are still released after the last destructor of ours.
    auto* catcher = new (g_storage) LeakCatcher(systemBlockAllocator());
    // Handlers are set before the pointer is stored, so a thread that loads it gets a configured
    // catcher.
    catcher->setFaultHandler(&onBlockFault, nullptr);
    catcher->registerForkHandlers();
    g_catcher.store(catcher);
    return true;
}

bool programLeakCatcherActive() {
    return g_catcher.load() != nullptr;
}

LeakCatcher* programLeakCatcher() {
    return g_catcher.load();
}

// Restoring the saved value lets bypasses nest without clearing the flag early.
LeakCatcherBypass::LeakCatcherBypass() : m_previous(t_bypass) {
    t_bypass = true;
}

LeakCatcherBypass::~LeakCatcherBypass() {
    t_bypass = m_previous;
}

namespace detail {

void* programAllocate(std::size_t size, std::size_t alignment) noexcept {
    // A zero-size request still gets a one-byte block.
    if (size == 0) {
        size = 1;
    }
    LeakCatcher* catcher = g_catcher.load(std::memory_order_acquire);
    if (catcher && !t_bypass) {
        t_bypass = true; // the stack walk and a fault report must not come back here
        void* p = catcher->allocate(size, alignment);
        t_bypass = false;
        return p;
    }
    return systemBlockAllocator().allocate(size, alignment);
}

void programRelease(void* block, const void* caller) noexcept {
    if (LeakCatcher* catcher = g_catcher.load(std::memory_order_acquire)) {
        // The outer caller is restored so a release nested inside another keeps each caller for
        // its own fault report.
        const void* outer = t_releaseCaller;
        t_releaseCaller = caller;
        catcher->release(block);
        t_releaseCaller = outer;
    } else {
        std::free(block);
    }
}

} // namespace detail

std::string LeakReport::message() const {
    // Built from the default texts, not customised ones, with the totals of the kept groups.
    return std::string(defaultCustomText(105)) + ": " + std::string(defaultCustomText(108)) + "=" +
           std::to_string(totalSize) + " - " + std::string(defaultCustomText(109)) + "=" +
           std::to_string(totalCount);
}

LeakReport nameLeakGroups(const std::vector<LeakGroup>& groups, std::uintptr_t ownModule) {
    if (ownModule == 0) {
        ownModule = mainModuleHandle();
    }
    auto& registry = DebugInfoRegistry::instance();
    LeakReport report;
    for (const LeakGroup& group : groups) {
        NamedLeakGroup named;
        named.count = group.count;
        named.totalSize = group.totalSize;
        bool decided = false;
        bool ours = false;
        for (std::uintptr_t address : group.stack) {
            SourceInfo entry;
            // A return address: the call lies one byte before it.
            registry.GetSourceInfo(address - 1, &entry, 1);
            if (entry.layer) {
                continue; // the catcher's own frames
            }
            // The first frame resolved to at least a procedure decides the group: it is kept only
            // when that frame lies in `ownModule`. Earlier frames are dropped, and a group with no
            // such frame is dropped.
            if (!decided && entry.kind >= LocationKind::Procedure) {
                decided = true;
                ours = entry.module == ownModule;
            }
            if (!decided) {
                continue; // the allocator's frames in the C++ library
            }
            LeakFrame frame;
            frame.address = address;
            frame.module = std::string(entry.moduleName);
            frame.unit = std::string(entry.unitName);
            frame.className = std::string(entry.className);
            frame.procedure = std::string(entry.procedureName);
            frame.line = entry.line;
            named.frames.push_back(std::move(frame));
        }
        // Only kept groups add to the totals.
        if (ours) {
            report.totalCount += named.count;
            report.totalSize += named.totalSize;
            report.groups.push_back(std::move(named));
        }
    }
    return report;
}

std::string LeakReport::text(const std::string& programName) const {
    std::string out = programName + ": " + message() + "\n";
    for (const NamedLeakGroup& g : groups) {
        out += std::string(defaultCustomText(105)) + ": " + std::string(defaultCustomText(107)) + "=" +
               std::string(defaultCustomText(106)) + "; " + std::string(defaultCustomText(108)) + "=" +
               std::to_string(g.totalSize) + "; " + std::string(defaultCustomText(109)) + "=" +
               std::to_string(g.count) + "\n";
        for (const LeakFrame& f : g.frames) {
            char address[24];
            std::snprintf(address, sizeof address, "  %016zX ", static_cast<std::size_t>(f.address));
            std::string place = f.unit;
            // Example: unit "", class "A", procedure "f" gives "A.f"; empty parts get no dot.
            for (const std::string* name : {&f.className, &f.procedure}) {
                if (!name->empty()) {
                    place += (place.empty() ? "" : ".") + *name;
                }
            }
            out += address + f.module + " " + place;
            if (f.line != 0) {
                out += " (Line=" + std::to_string(f.line) + ")";
            }
            out += "\n";
        }
    }
    return out;
}

namespace {

bool handleLeaks(const std::vector<LeakGroup>& groups, LeakReportSink sink) {
    // What names the leaks' stacks, as a fault's report reads what names its stack: only the
    // compilation units they pass through (bounded as the handling of a program that lives on).
    std::vector<std::uintptr_t> addresses;
    // All stacks are gathered so names are loaded in one bounded call before nameLeakGroups reads
    // them.
    for (const LeakGroup& group : groups) {
        addresses.insert(addresses.end(), group.stack.begin(), group.stack.end());
    }
    DebugInfoRegistry::instance().loadModulesOf(addresses.data(), addresses.size(), namesReadBy());
    const LeakReport report = nameLeakGroups(groups);
    if (report.groups.empty()) {
        return false;
    }
    std::string name = GetModuleName(mainModuleHandle());
    // With no '/', rfind gives npos and npos + 1 wraps to 0, keeping the whole name;
    // "/usr/bin/app" gives "app".
    name = name.substr(name.rfind('/') + 1);
    writeStderr(report.text(name));
    // The report itself, of the full form, from the central handler in this thread: an
    // EMemoryLeak whose call stack lists each group of leaks with its allocation stack.
    std::vector<std::unique_ptr<RawStack>> stacks;
    // `stacks` owns the RawStack objects that `leaks` points at; both must outlive
    // DispatchException.
    std::vector<LeakStack> leaks;
    for (const NamedLeakGroup& group : report.groups) {
        auto stack = std::make_unique<RawStack>();
        for (const LeakFrame& frame : group.frames) {
            stack->push(frame.address);
        }
        leaks.push_back({stack.get(), group.count, group.totalSize});
        stacks.push_back(std::move(stack));
    }
    ExceptionInfo leak;
    leak.source = ExceptionSource::Leak;
    std::snprintf(leak.className, sizeof leak.className, "%s", "EMemoryLeak");
    std::snprintf(leak.message, sizeof leak.message, "%s", report.message().c_str());
    // Where the first leak was allocated.
    leak.address =
        report.groups.front().frames.empty() ? 0 : report.groups.front().frames.front().address - 1;
    leak.leaks = leaks.data();
    leak.leakGroups = leaks.size();
    // Emptied first so the sink gets only what this dispatch stored, not a value left from an
    // earlier report.
    messageVariables().set("_BugReport", {});
    DispatchException(leak);
    if (sink) {
        sink(messageVariables().get("_BugReport"), report);
    }
    return true;
}

} // namespace

bool reportProgramLeaks(LeakReportSink sink) {
    LeakCatcher* catcher = programLeakCatcher();
    if (!catcher) {
        return false;
    }
    // Vectors built by groupLeaks and the report step bypass the catcher, so reporting adds no
    // tracked blocks.
    const LeakCatcherBypass bypass;
    const std::vector<LeakGroup> groups = catcher->groupLeaks();
    if (groups.empty()) {
        return false; // a clean end reads no names
    }
    return runLeakReportStep("HandleAnyLeak", [&] { return handleLeaks(groups, sink); });
}

namespace {

// Tabs and line breaks become spaces so a value can neither split the tab-separated fields nor
// start a new line.
std::string oneField(std::string s) {
    for (char& c : s) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return s;
}

// Always at least one field; "a\t\tb" gives "a", "" and "b", and a trailing tab gives an empty
// last field.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (true) {
        const std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) {
            return fields;
        }
        at = tab + 1;
    }
}

} // namespace

std::string formatLeakFile(const LeakReport& report, const std::string& reportText) {
    std::string out;
    for (const NamedLeakGroup& g : report.groups) {
        // "group=<size>\t<count>", then one "frame=" line per frame (hex address, module, unit,
        // class, procedure, line), and last "[report]" with the report text.
        out += "group=" + std::to_string(g.totalSize) + "\t" + std::to_string(g.count) + "\n";
        for (const LeakFrame& f : g.frames) {
            char address[24];
            std::snprintf(address, sizeof address, "%016zX", static_cast<std::size_t>(f.address));
            out += std::string("frame=") + address + "\t" + oneField(f.module) + "\t" + oneField(f.unit) +
                   "\t" + oneField(f.className) + "\t" + oneField(f.procedure) + "\t" +
                   std::to_string(f.line) + "\n";
        }
    }
    return out + "[report]\n" + reportText;
}

bool parseLeakFile(const std::string& text, LeakReport& report, std::string& reportText) {
    report = {};
    reportText.clear();
    // The result is used as the offset where the report text starts; npos means failure.
    const std::size_t body = readReporterFile(text, [&report](std::string_view key, std::string_view value) {
        if (key == "group") {
            // A missing count reads as 0; the totals are summed again from the groups.
            const auto fields = splitTabs(std::string(value));
            NamedLeakGroup group;
            group.totalSize = std::strtoull(fields[0].c_str(), nullptr, 10);
            group.count = fields.size() > 1 ? std::strtoull(fields[1].c_str(), nullptr, 10) : 0;
            report.totalSize += group.totalSize;
            report.totalCount += group.count;
            report.groups.push_back(std::move(group));
        } else if (key == "frame" && !report.groups.empty()) {
            const auto fields = splitTabs(std::string(value));
            if (fields.size() != 6) {
                return false;
            }
            LeakFrame frame;
            frame.address = static_cast<std::uintptr_t>(std::strtoull(fields[0].c_str(), nullptr, 16));
            frame.module = fields[1];
            frame.unit = fields[2];
            frame.className = fields[3];
            frame.procedure = fields[4];
            frame.line = static_cast<std::uint32_t>(std::strtoul(fields[5].c_str(), nullptr, 10));
            report.groups.back().frames.push_back(std::move(frame));
        }
        return true;
    });
    if (body == std::string::npos) {
        return false;
    }
    reportText = text.substr(body);
    // A file without any group counts as failed.
    return !report.groups.empty();
}

} // namespace hj::capture
