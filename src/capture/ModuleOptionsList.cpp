/*
 * Keeps module options in two places: a vector of entries under m_lock, which decides what is
 * loaded, and a fixed table of atomic slots that publish mirrors from it for look-ups that take no
 * lock. GetModuleOptionsByHandle tries the table, then the locked list, then calls the loader
 * without the lock and records the result through insert, where a result made by a racing thread
 * is dropped. Every options object made is kept in m_owned until the list is destroyed, so a
 * pointer handed out stays valid even after its entry is replaced or erased. publish is called
 * only with m_lock held.
 */
#include "capture/ModuleOptionsList.h"

#include "capture/ModuleSnapshot.h"
#include "capture/Published.h"

#include <algorithm>

namespace hj::capture {

ModuleOptionsList::ModuleOptionsList(Loader loader) : m_loader(std::move(loader)) {
    if (!m_loader) {
        m_loader = [](ModuleHandle, const std::string& path) {
            return std::make_unique<TrapModuleOptions>(path);
        };
    }
}

TrapModuleOptions* ModuleOptionsList::findPublished(ModuleHandle handle) const {
    const std::size_t count = m_tableCount.load();
    for (std::size_t i = 0; i < count; ++i) {
        const Slot& slot = m_table[i];
        if (slot.handle.load() != handle) {
            continue;
        }
        // A slot marked not loaded gives nullptr, so the caller goes on to load the module again;
        // during shutdown the old options are returned instead.
        if (slot.loaded.load() || m_shuttingDown.load()) {
            return slot.options.load();
        }
        return nullptr;
    }
    return nullptr;
}

void ModuleOptionsList::publish(ModuleHandle handle, TrapModuleOptions* options, bool loaded) {
    // Under m_lock. The options are stored before the handle, so a reader that finds
    // the handle finds its options too.
    const std::size_t count = m_tableCount.load();
    for (std::size_t i = 0; i < count; ++i) {
        if (m_table[i].handle.load() == handle) {
            m_table[i].options.store(options);
            m_table[i].loaded.store(loaded);
            return;
        }
    }
    // Slots are never freed, not even when an entry is erased, so after kTableCapacity distinct
    // handles no new handle gets a slot.
    if (count == kTableCapacity) {
        return; // only the locked look-up finds it
    }
    m_table[count].options.store(options);
    m_table[count].loaded.store(loaded);
    m_table[count].handle.store(handle);
    // The count grows only after the slot is complete, so findPublished never reads a slot that is
    // still being filled.
    m_tableCount.store(count + 1);
}

TrapModuleOptions* ModuleOptionsList::insert(ModuleHandle handle,
                                             std::unique_ptr<TrapModuleOptions> options) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.handle == handle; });
    if (found != m_entries.end() && (found->loaded || m_shuttingDown.load())) {
        return found->options; // made by another thread meanwhile; ours is dropped
    }
    TrapModuleOptions* made = options.get();
    m_owned.push_back(std::move(options));
    // A found entry here was marked not loaded; it is overwritten, and its old object stays alive
    // in m_owned for readers that still hold it.
    if (found != m_entries.end()) {
        *found = Entry{handle, true, made};
    } else {
        m_entries.push_back({handle, true, made});
    }
    publish(handle, made, true);
    return made;
}

TrapModuleOptions* ModuleOptionsList::GetModuleOptionsByHandle(ModuleHandle handle) {
    if (handle == 0) {
        return nullptr;
    }
    if (TrapModuleOptions* options = findPublished(handle)) {
        return options;
    }
    const ReentryGuard guard;
    if (guard.nested()) {
        return nullptr; // no loading inside the layer's own work
    }
    {
        // A second look-up under the lock is needed because an entry beyond the table's capacity
        // is found only in the locked list.
        std::lock_guard<std::mutex> lock(m_lock);
        const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                        [&](const Entry& e) { return e.handle == handle; });
        if (found != m_entries.end() && (found->loaded || m_shuttingDown.load())) {
            return found->options;
        }
    }
    const std::string path = GetModuleName(handle);
    // An empty name means the handle is no loaded module, and the loader is not called.
    if (path.empty()) {
        return nullptr;
    }
    std::unique_ptr<TrapModuleOptions> options = m_loader(handle, path);
    // When the loader gives nothing, nothing is recorded, so the next look-up of this module calls
    // the loader again.
    return options ? insert(handle, std::move(options)) : nullptr;
}

TrapModuleOptions* ModuleOptionsList::GetModuleOptionsByAddress(const void* address) {
    ModuleHandle handle = 0;
    // The snapshot needs neither lock nor allocation; the dynamic loader's list is used only when
    // the snapshot has no such module.
    if (!snapshotModuleOf(address, handle, nullptr, 0)) {
        if (ReentryGuard::active()) {
            return nullptr; // the loader's list is not for nested work
        }
        handle = FindModuleOfAddress(address);
    }
    return GetModuleOptionsByHandle(handle);
}

void ModuleOptionsList::LoadAllModulesOptions() {
    const ReentryGuard guard;
    if (guard.nested()) {
        return;
    }
    const auto modules = enumerateModules();
    std::vector<LoadedModule> missing;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto& e : m_entries) {
            const bool present = std::any_of(modules.begin(), modules.end(),
                                             [&](const LoadedModule& m) { return m.handle == e.handle; });
            if (!present) {
                // Marking the slot not loaded before the entry is erased stops lock-free readers
                // from returning options of a module that is gone; the slot keeps its handle and
                // is used again if that handle returns.
                publish(e.handle, e.options, false);
            }
        }
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [&](const Entry& e) {
                                           return std::none_of(
                                               modules.begin(), modules.end(),
                                               [&](const LoadedModule& m) { return m.handle == e.handle; });
                                       }),
                        m_entries.end());
        for (const auto& m : modules) {
            const bool known = std::any_of(m_entries.begin(), m_entries.end(),
                                           [&](const Entry& e) { return e.handle == m.handle; });
            if (!known) {
                missing.push_back(m);
            }
        }
    }
    // The loader runs without the lock: it may allocate, fail and come back here.
    for (const auto& m : missing) {
        if (auto options = m_loader(m.handle, m.path)) {
            insert(m.handle, std::move(options));
        }
    }
    // insert appends, so sorting has to wait until after the loader loop, and the lock is taken
    // again for it.
    std::lock_guard<std::mutex> lock(m_lock);
    std::sort(m_entries.begin(), m_entries.end(),
              [](const Entry& a, const Entry& b) { return a.handle < b.handle; });
}

void ModuleOptionsList::setLoaded(ModuleHandle handle, bool loaded) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& e : m_entries) {
        if (e.handle == handle) {
            // A handle the list has no entry for is ignored.
            e.loaded = loaded;
            publish(handle, e.options, loaded);
        }
    }
}

void ModuleOptionsList::setShuttingDown(bool shuttingDown) {
    m_shuttingDown.store(shuttingDown);
}

std::vector<ModuleHandle> ModuleOptionsList::handles() const {
    std::lock_guard<std::mutex> lock(m_lock);
    // The copy is made under the lock; the order is by handle right after LoadAllModulesOptions,
    // otherwise the order in which entries were added.
    std::vector<ModuleHandle> result;
    for (const auto& e : m_entries) {
        result.push_back(e.handle);
    }
    return result;
}

} // namespace hj::capture
