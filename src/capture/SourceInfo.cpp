#include "capture/SourceInfo.h"

#include "capture/DwarfTables.h"
#include "capture/ElfImage.h"
#include "capture/ModuleSnapshot.h"
#include "capture/ProcedureName.h"
#include "capture/RaiseHooks.h"
#include "capture/TrapSupport.h"

#include <algorithm>
#include <pthread.h>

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

// The modules one load has taken on; its reader threads share it with the load.
struct DebugInfoRegistry::Batch {
    DebugInfoRegistry* registry = nullptr;
    std::vector<ModuleHandle> handles; // the program's own first
    std::atomic<std::size_t> next{0};
};

namespace {

// A load that must wait for no report (the leak report at the end, a test): a day.
constexpr auto kNoLimit = std::chrono::hours(24);

} // namespace

void DebugInfoRegistry::loadModules() {
    const ModuleHandle own = mainModuleHandle();
    std::vector<ModuleHandle> modules{own};
    for (const LoadedModule& m : enumerateModules()) {
        if (m.handle != own) {
            modules.push_back(m.handle);
        }
    }
    loadBatch(modules, std::chrono::steady_clock::now() + kNoLimit);
    setSourceLocationResolver(&resolveForText);
}

bool DebugInfoRegistry::loadModulesOf(const std::uintptr_t* addresses, std::size_t count,
                                      std::chrono::steady_clock::time_point deadline) {
    std::vector<ModuleHandle> modules{mainModuleHandle()};
    for (std::size_t i = 0; i < count; ++i) {
        if (moduleAt(addresses[i]) != nullptr) {
            continue;
        }
        // From the snapshot of the module list first: a fault may have come with the
        // loader's lock held. A library loaded since is asked of the loader.
        const auto* at = reinterpret_cast<const void*>(addresses[i]);
        ModuleHandle handle = 0;
        char path[4096];
        if (!snapshotModuleOf(at, handle, path, sizeof path) || handle == 0) {
            handle = FindModuleOfAddress(at);
        }
        if (handle != 0 && std::find(modules.begin(), modules.end(), handle) == modules.end()) {
            modules.push_back(handle);
        }
    }
    const bool complete = loadBatch(modules, deadline);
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
    std::unique_lock lock(m_loadLock);
    const auto reading = [this, handle] {
        return std::find(m_reading.begin(), m_reading.end(), handle) != m_reading.end();
    };
    m_loaded.wait(lock, [&] { return !reading(); });
    if (hasModule(handle)) {
        return true;
    }
    m_reading.push_back(handle);
    lock.unlock();
    return publish(handle, readModule(handle));
}

std::unique_ptr<DebugInfoRegistry::Module> DebugInfoRegistry::readModule(ModuleHandle handle) {
    auto module = std::make_unique<Module>();
    ModuleCodeFacts facts;
    if (!DebugModule::ofLoaded(handle, module->debug) || !readModuleCodeFacts(handle, facts)) {
        return nullptr;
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
    return module;
}

// Ends the reading of a module and adds what was read; false when it could not be read
// or the registry is full.
bool DebugInfoRegistry::publish(ModuleHandle handle, std::unique_ptr<Module> module) {
    const std::lock_guard lock(m_loadLock);
    std::erase(m_reading, handle);
    m_loaded.notify_all();
    const std::size_t count = m_count.load(std::memory_order_acquire);
    if (!module || count >= kMaxModules || hasModule(handle)) {
        return module && count < kMaxModules;
    }
    // Published complete: readers see either nothing or the whole record.
    m_modules[count].store(module.release(), std::memory_order_release);
    m_count.store(count + 1, std::memory_order_release);
    return true;
}

void DebugInfoRegistry::readBatch(Batch& batch) {
    for (std::size_t i; (i = batch.next.fetch_add(1)) < batch.handles.size();) {
        batch.registry->publish(batch.handles[i], readModule(batch.handles[i]));
    }
}

bool DebugInfoRegistry::loadBatch(const std::vector<ModuleHandle>& modules,
                                  std::chrono::steady_clock::time_point deadline) {
    auto batch = std::make_shared<Batch>();
    batch->registry = this;
    std::vector<ModuleHandle> wanted;
    {
        const std::lock_guard lock(m_loadLock);
        for (const ModuleHandle handle : modules) {
            if (hasModule(handle)) {
                continue;
            }
            wanted.push_back(handle);
            if (std::find(m_reading.begin(), m_reading.end(), handle) == m_reading.end()) {
                m_reading.push_back(handle);
                batch->handles.push_back(handle);
            }
        }
    }
    // The readers are threads of their own: this one (a report's) gives up at the
    // deadline even when one module takes longer.
    std::size_t started = 0;
    for (; started < std::min(kLoaders, batch->handles.size()); ++started) {
        auto* arg = new std::shared_ptr<Batch>(batch);
        pthread_t reader;
        const auto run = [](void* p) -> void* {
            const std::unique_ptr<std::shared_ptr<Batch>> b(static_cast<std::shared_ptr<Batch>*>(p));
            readBatch(**b);
            return nullptr;
        };
        if (createUnregisteredThread(&reader, run, arg) != 0) {
            delete arg;
            break;
        }
        pthread_detach(reader);
    }
    if (started == 0) {
        readBatch(*batch);
    }
    std::unique_lock lock(m_loadLock);
    return m_loaded.wait_until(lock, deadline, [this, &wanted] {
        return std::none_of(wanted.begin(), wanted.end(), [this](ModuleHandle h) {
            return std::find(m_reading.begin(), m_reading.end(), h) != m_reading.end();
        });
    });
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
            // The unit is the file the line lies in: a procedure inlined from a header
            // is in that header, whatever compilation unit holds its code.
            e.unitName = !f.file.empty() ? baseName(f.file) : !f.unit.empty() ? f.unit : m->name;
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
