#include "capture/SourceInfo.h"

#include "capture/DwarfTables.h"
#include "capture/ElfImage.h"
#include "capture/ProcedureName.h"
#include "capture/TrapSupport.h"

#include <algorithm>

namespace hj::capture {

struct DebugInfoRegistry::Module {
    ModuleHandle handle = 0;
    std::uintptr_t end = 0;
    std::string name;
    DebugModule debug;
    std::unique_ptr<ELDebugInfoSource> source;
    SymbolTables exports; // only when no source answers for the module
};

namespace {

// Inlined calls named for one address; deeper nesting keeps the innermost calls.
constexpr std::size_t kMaxFrames = 32;

std::string_view baseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Fills the name parts of an entry from a procedure text; kind Split when the text
// gives a class or unit, else Procedure. A debug source has named the unit already and
// took it off its names: there "TForm1.FormCreate" is class and method.
void setNameParts(SourceInfo& entry, std::string_view text, bool unitKnown) {
    ProcedureNameParts parts = splitProcedureName(text);
    if (unitKnown && !parts.unit.empty() && parts.className.empty()) {
        parts.className = parts.unit;
        parts.unit = {};
    }
    entry.className = parts.className;
    entry.procedureName = parts.procedure;
    if (!parts.unit.empty()) {
        entry.unitName = parts.unit;
    }
    entry.kind =
        !parts.className.empty() || !parts.unit.empty() ? LocationKind::Split : LocationKind::Procedure;
}

bool resolveForText(std::uintptr_t address, SourceLocation& location) {
    SourceInfo entry;
    if (DebugInfoRegistry::instance().GetSourceInfo(address, &entry, 1) == 0 ||
        entry.kind < LocationKind::Procedure) {
        return false;
    }
    location.unitName = entry.unitName;
    location.className = entry.className;
    location.procedureName = entry.procedureName;
    location.line = static_cast<int>(entry.line);
    location.lineOffset = entry.lineOffset;
    return true;
}

} // namespace

DebugInfoRegistry& DebugInfoRegistry::instance() {
    static DebugInfoRegistry* registry = new DebugInfoRegistry;
    return *registry;
}

void DebugInfoRegistry::loadModules() {
    for (const LoadedModule& m : enumerateModules()) {
        loadModule(m.handle);
    }
    setSourceLocationResolver(&resolveForText);
}

bool DebugInfoRegistry::loadModulesWithin(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool complete = true;
    for (const LoadedModule& m : enumerateModules()) {
        if (hasModule(m.handle)) {
            continue;
        }
        std::unique_lock<std::timed_mutex> lock(m_loadLock, std::defer_lock);
        if (!lock.try_lock_until(deadline)) {
            complete = false;
            break;
        }
        loadModuleLocked(m.handle);
    }
    setSourceLocationResolver(&resolveForText);
    return complete;
}

bool DebugInfoRegistry::hasModule(ModuleHandle handle) const {
    const std::size_t count = m_count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        if (m_modules[i].load(std::memory_order_acquire)->handle == handle) {
            return true;
        }
    }
    return false;
}

bool DebugInfoRegistry::loadModule(ModuleHandle handle) {
    const std::lock_guard<std::timed_mutex> lock(m_loadLock);
    return loadModuleLocked(handle);
}

bool DebugInfoRegistry::loadModuleLocked(ModuleHandle handle) {
    if (hasModule(handle)) {
        return true;
    }
    const std::size_t count = m_count.load(std::memory_order_acquire);
    if (count >= kMaxModules) {
        return false;
    }
    auto module = std::make_unique<Module>();
    ModuleCodeFacts facts;
    if (!DebugModule::ofLoaded(handle, module->debug) || !readModuleCodeFacts(handle, facts)) {
        return false;
    }
    module->handle = handle;
    module->end = facts.imageEnd;
    module->name = std::string(baseName(module->debug.path));
    CreateDebugInfoSource(module->debug, module->source);
    if (!module->source) {
        ElfCodeFacts fileFacts;
        std::string error;
        if (!readElfSymbolTables(module->debug.path, module->exports, fileFacts, error) ||
            (!module->debug.buildId.empty() && fileFacts.buildId != module->debug.buildId)) {
            module->exports = SymbolTables(); // another build on disk than the one loaded
        }
    }
    // Published complete: readers see either nothing or the whole record.
    m_modules[count].store(module.release(), std::memory_order_release);
    m_count.store(count + 1, std::memory_order_release);
    return true;
}

const DebugInfoRegistry::Module* DebugInfoRegistry::moduleAt(std::uintptr_t address) const {
    const std::size_t count = m_count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        const Module* m = m_modules[i].load(std::memory_order_acquire);
        if (address >= m->handle && address < m->end) {
            return m;
        }
    }
    return nullptr;
}

const ELDebugInfoSource* DebugInfoRegistry::sourceOf(ModuleHandle handle) const {
    const Module* m = moduleAt(handle);
    return m != nullptr && m->handle == handle ? m->source.get() : nullptr;
}

std::int64_t DebugInfoRegistry::compiledTime(ModuleHandle handle) const {
    const ELDebugInfoSource* source = sourceOf(handle);
    return source != nullptr ? source->compiled() : 0;
}

std::size_t DebugInfoRegistry::GetSourceInfo(std::uintptr_t address, SourceInfo* entries,
                                             std::size_t capacity) const {
    if (capacity == 0) {
        return 0;
    }
    SourceInfo& first = entries[0];
    first = SourceInfo();
    first.address = address;
    const Module* m = moduleAt(address);
    if (m == nullptr) {
        return 1;
    }
    first.kind = LocationKind::Module;
    first.module = m->handle;
    first.moduleName = m->name;
    first.unitName = m->name;

    // The module's debug information: with a line it names every inlined call too.
    SourceFrame frames[kMaxFrames];
    const std::size_t found =
        m->source ? m->source->locate(address, frames, std::min(capacity, kMaxFrames)) : 0;
    if (found > 0 && frames[found - 1].line > 0) {
        const std::uintptr_t procedure = m->debug.codeStart + frames[found - 1].procedureStart;
        for (std::size_t i = 0; i < found; ++i) {
            const SourceFrame& f = frames[i];
            SourceInfo& e = entries[i];
            e = first;
            e.unitName = !f.unit.empty() ? f.unit : !f.file.empty() ? baseName(f.file) : m->name;
            setNameParts(e, f.procedure, !f.unit.empty());
            e.kind = LocationKind::Line;
            e.address = f.procedure.empty() ? address : procedure;
            e.fileName = f.file;
            e.line = f.line;
            e.lineOffset = f.lineOffset;
            e.inlined = f.inlined;
        }
        return found;
    }
    if (found > 0 && !frames[found - 1].procedure.empty()) {
        if (!frames[found - 1].unit.empty()) {
            first.unitName = frames[found - 1].unit;
        }
        setNameParts(first, frames[found - 1].procedure, !frames[found - 1].unit.empty());
        return 1;
    }

    // Exported names: the symbol that holds the address.
    std::uint64_t offset;
    if (!m->exports.empty() && address >= m->debug.codeStart &&
        (offset = address - m->debug.codeStart, m->exports.locate(offset, frames, 1) == 1) &&
        !frames[0].procedure.empty()) {
        setNameParts(first, frames[0].procedure, false);
    }
    return 1;
}

} // namespace hj::capture
