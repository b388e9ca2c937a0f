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
    // The source after it, when the source (a map) proves damaged as its parts are read.
    std::unique_ptr<ELDebugInfoSource> replacement;
    std::atomic<const ELDebugInfoSource*> answering{nullptr};
    // A reading of it was cut short for lack of address space.
    std::atomic<bool> shortOfRoom{false};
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

namespace {

// The layers' source files from the project's folder, sorted.
constexpr std::string_view kLayerSourceFiles[] = {
#include "LayerSourceFiles.inc"
};

} // namespace

bool isLayerSourceFile(std::string_view file) {
    // The debug information names a file from wherever it was built: the path ends with the
    // file's path from the project's folder. A bare name is compared with the names.
    const bool bare = file.find('/') == std::string_view::npos;
    for (const std::string_view own : kLayerSourceFiles) {
        const std::string_view compared = bare ? own.substr(own.rfind('/') + 1) : own;
        if (file.size() >= compared.size() && file.substr(file.size() - compared.size()) == compared &&
            (file.size() == compared.size() || file[file.size() - compared.size() - 1] == '/')) {
            return true;
        }
    }
    return false;
}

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

// What a reader thread takes of the address space: its stack, and the arena the allocator
// reserves for a thread's first allocation (twice its 64 MiB while it aligns one). A thread
// the space cannot hold an arena for tries to reserve one again at every allocation, fails,
// and maps a page of its own for each: the reading would crawl and use up what is left.
constexpr std::uint64_t kReaderAddressSpace = std::uint64_t(136) << 20;
// Kept free for the reading itself: a map file mapped whole, the tables read from it.
constexpr std::uint64_t kReadingAddressSpace = std::uint64_t(256) << 20;

std::size_t readersTheAddressSpaceHolds() {
    const std::uint64_t room = addressSpaceRoom();
    return room <= kReadingAddressSpace ? 0
                                        : static_cast<std::size_t>(std::min<std::uint64_t>(
                                              (room - kReadingAddressSpace) / kReaderAddressSpace, 64));
}

} // namespace

void DebugInfoRegistry::loadModules() {
    const ModuleHandle own = mainModuleHandle();
    std::vector<Want> wants{{own, {kEverything}}};
    for (const LoadedModule& m : enumerateModules()) {
        if (m.handle != own) {
            wants.push_back({m.handle, {kEverything}});
        }
    }
    loadBatch(wants, std::chrono::steady_clock::now() + kNoLimit);
    setSourceLocationResolver(&resolveForText);
}

bool DebugInfoRegistry::loadModule(ModuleHandle handle) {
    loadBatch({{handle, {kEverything}}}, std::chrono::steady_clock::now() + kNoLimit);
    return findModule(handle) != nullptr;
}

bool DebugInfoRegistry::loadModulesOf(const std::uintptr_t* addresses, std::size_t count,
                                      std::chrono::steady_clock::time_point deadline) {
    std::vector<Want> wants;
    const auto ask = [&wants](ModuleHandle handle, const std::uintptr_t* address) {
        auto it =
            std::find_if(wants.begin(), wants.end(), [handle](const Want& w) { return w.handle == handle; });
        if (it == wants.end()) {
            wants.push_back({handle, {}});
            it = wants.end() - 1;
        }
        if (address != nullptr) {
            it->addresses.push_back(*address);
        }
    };
    // The program's own index first: a report names its code most.
    if (const ModuleHandle own = mainModuleHandle(); findModule(own) == nullptr) {
        ask(own, nullptr);
    }
    for (std::size_t i = 0; i < count; ++i) {
        // A return address is named by the call before it, which may lie in another unit.
        for (const std::uintptr_t address : {addresses[i], addresses[i] - 1}) {
            if (address == 0) {
                continue;
            }
            if (const Module* m = moduleAt(address)) {
                const ELDebugInfoSource* source = m->answering.load(std::memory_order_acquire);
                if (source != nullptr && source->needs(address)) {
                    ask(m->handle, &address);
                }
                continue;
            }
            // From the snapshot of the module list first: a fault may have come with the
            // loader's lock held. A library loaded since is asked of the loader.
            const auto* at = reinterpret_cast<const void*>(address);
            ModuleHandle handle = 0;
            char path[4096];
            if (!snapshotModuleOf(at, handle, path, sizeof path) || handle == 0) {
                handle = FindModuleOfAddress(at);
            }
            if (handle != 0) {
                ask(handle, &address);
            }
        }
    }
    const bool complete = wants.empty() || loadBatch(wants, deadline);
    setSourceLocationResolver(&resolveForText);
    return complete;
}

DebugInfoRegistry::Module* DebugInfoRegistry::findModule(ModuleHandle handle) const {
    const std::size_t count = m_count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        Module* m = m_modules[i].load(std::memory_order_acquire);
        if (m->handle == handle) {
            return m;
        }
    }
    return nullptr;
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
    CreateDebugInfoSource(module->debug, module->source, SourceReading::InParts);
    if (!module->source) {
        // No debug information: its symbols name its code, where it is the build loaded.
        auto symbols = std::make_unique<ELDebugInfoSymbols>(module->debug);
        std::string error;
        if (symbols->openIndex(error)) {
            module->source = std::move(symbols);
        }
    }
    module->answering.store(module->source.get(), std::memory_order_release);
    return module;
}

void DebugInfoRegistry::readParts(Module& module, const std::vector<std::uintptr_t>& addresses) {
    const auto read = [&addresses](ELDebugInfoSource& source) {
        std::string error;
        const bool everything = std::find(addresses.begin(), addresses.end(), kEverything) != addresses.end();
        const bool read =
            everything ? source.readAll(error) : source.readFor(addresses.data(), addresses.size(), error);
        source.release();
        return read;
    };
    ELDebugInfoSource* source = module.replacement ? module.replacement.get() : module.source.get();
    if (source == nullptr || read(*source) || source != module.source.get() ||
        source->kind() != ELDebugInfoSource::Kind::Map) {
        return;
    }
    // A map damaged where it was read: the module's own DWARF information answers instead.
    CreateDebugInfoSourceAfter(ELDebugInfoSource::Kind::Map, module.debug, module.replacement,
                               SourceReading::InParts);
    if (module.replacement) {
        read(*module.replacement);
        module.answering.store(module.replacement.get(), std::memory_order_release);
    }
}

// Adds a module read for the first time; false when the registry is full.
bool DebugInfoRegistry::publish(std::unique_ptr<Module> module) {
    const std::lock_guard lock(m_loadLock);
    const std::size_t count = m_count.load(std::memory_order_acquire);
    if (count >= kMaxModules || findModule(module->handle) != nullptr) {
        return false;
    }
    // Published complete: readers see either nothing or the whole record.
    m_modules[count].store(module.release(), std::memory_order_release);
    m_count.store(count + 1, std::memory_order_release);
    return true;
}

void DebugInfoRegistry::readAsked(ModuleHandle handle) {
    for (bool first = true;; first = false) {
        std::vector<std::uintptr_t> addresses;
        {
            const std::lock_guard lock(m_loadLock);
            const auto asked = std::find_if(m_asked.begin(), m_asked.end(),
                                            [handle](const Want& w) { return w.handle == handle; });
            if (asked != m_asked.end()) {
                addresses = std::move(asked->addresses);
                m_asked.erase(asked);
            } else if (!first) {
                // Done: nothing more was asked meanwhile.
                std::erase(m_reading, handle);
                m_loaded.notify_all();
                return;
            }
        }
        // What the address space could not hold is not read later either: the module stays
        // short of its names.
        const std::uint64_t refusals = addressSpaceRefusals();
        if (Module* module = findModule(handle)) {
            readParts(*module, addresses);
            if (addressSpaceRefusals() != refusals) {
                module->shortOfRoom.store(true);
            }
        } else if (std::unique_ptr<Module> made = readModule(handle)) {
            readParts(*made, addresses);
            made->shortOfRoom.store(addressSpaceRefusals() != refusals);
            publish(std::move(made));
        }
    }
}

void DebugInfoRegistry::readBatch(Batch& batch) {
    for (std::size_t i; (i = batch.next.fetch_add(1)) < batch.handles.size();) {
        batch.registry->readAsked(batch.handles[i]);
    }
}

bool DebugInfoRegistry::loadBatch(const std::vector<Want>& wants,
                                  std::chrono::steady_clock::time_point deadline) {
    auto batch = std::make_shared<Batch>();
    batch->registry = this;
    {
        const std::lock_guard lock(m_loadLock);
        for (const Want& want : wants) {
            auto asked = std::find_if(m_asked.begin(), m_asked.end(),
                                      [&want](const Want& w) { return w.handle == want.handle; });
            if (asked == m_asked.end()) {
                m_asked.push_back({want.handle, {}});
                asked = m_asked.end() - 1;
            }
            asked->addresses.insert(asked->addresses.end(), want.addresses.begin(), want.addresses.end());
            // A module another load reads is read on by that load's reader.
            if (std::find(m_reading.begin(), m_reading.end(), want.handle) == m_reading.end()) {
                m_reading.push_back(want.handle);
                batch->handles.push_back(want.handle);
            }
        }
    }
    // The readers are threads of their own: this one (a report's) gives up at the
    // deadline even when one module takes longer. As many as the address space holds.
    std::size_t started = 0;
    for (; started < std::min({kLoaders, batch->handles.size(), readersTheAddressSpaceHolds()}); ++started) {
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
    return m_loaded.wait_until(lock, deadline, [this, &wants] {
        return std::none_of(wants.begin(), wants.end(), [this](const Want& w) {
            return std::find(m_reading.begin(), m_reading.end(), w.handle) != m_reading.end();
        });
    });
}

DebugInfoRegistry::Module* DebugInfoRegistry::moduleAt(std::uintptr_t address) const {
    const std::size_t count = m_count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        Module* m = m_modules[i].load(std::memory_order_acquire);
        if (address >= m->handle && address < m->end) {
            return m;
        }
    }
    return nullptr;
}

const ELDebugInfoSource* DebugInfoRegistry::sourceOf(ModuleHandle handle) const {
    const Module* m = moduleAt(handle);
    return m != nullptr && m->handle == handle ? m->answering.load(std::memory_order_acquire) : nullptr;
}

std::vector<std::string> DebugInfoRegistry::modulesShortOfRoom() const {
    std::vector<std::string> names;
    const std::size_t count = m_count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        const Module* m = m_modules[i].load(std::memory_order_acquire);
        if (m->shortOfRoom.load()) {
            names.push_back(m->name);
        }
    }
    return names;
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
    const ELDebugInfoSource* source = m->answering.load(std::memory_order_acquire);
    const std::size_t found =
        source != nullptr ? source->locate(address, frames, std::min(capacity, kMaxFrames)) : 0;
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
            e.layer = isLayerSourceFile(!f.file.empty() ? f.file : f.unit);
        }
        return found;
    }
    if (found > 0 && !frames[found - 1].procedure.empty()) {
        if (!frames[found - 1].unit.empty()) {
            first.unitName = frames[found - 1].unit;
        }
        setNameParts(first, frames[found - 1].procedure, !frames[found - 1].unit.empty());
        first.layer = isLayerSourceFile(frames[found - 1].file.empty() ? frames[found - 1].unit
                                                                       : frames[found - 1].file);
        return 1;
    }
    return 1;
}

} // namespace hj::capture
