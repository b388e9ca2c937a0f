#pragma once

#include "capture/ModuleList.h"
#include "capture/TrapModuleOptions.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hj::capture {

// The options of every module of the process that takes part in capture, by module
// handle. Entries are made by a loader the installation supplies (the default gives the
// library defaults); an entry marked not loaded is made again on its next look-up.
//
// Look-ups of modules whose options are made already take no lock and allocate nothing
// (a fixed table published beside the list, and the module snapshot of
// ModuleSnapshot.h for addresses), so a raise hook may use them. A look-up that has to
// make the options calls the loader without holding the list's lock; while the calling
// thread is inside such work (ReentryGuard, Published.h) a nested look-up never loads
// and gives nullptr for a module it does not find. Call LoadAllModulesOptions at
// installation so that every loaded module is found that way.
// Options objects live as long as the list (a reloaded entry keeps the old object
// alive for readers that still hold it). Thread safety: any thread; the options objects
// themselves are not guarded. Not for fault handlers beyond the look-ups.
class ModuleOptionsList {
public:
    using Loader =
        std::function<std::unique_ptr<TrapModuleOptions>(ModuleHandle handle, const std::string& path)>;

    explicit ModuleOptionsList(Loader loader = {});
    ModuleOptionsList(const ModuleOptionsList&) = delete;
    ModuleOptionsList& operator=(const ModuleOptionsList&) = delete;

    // The module's options, made when missing; nullptr for handle 0 or when the loader
    // gives none.
    TrapModuleOptions* GetModuleOptionsByHandle(ModuleHandle handle);
    TrapModuleOptions* GetModuleOptionsByAddress(const void* address);
    // Drops the entries of modules no longer loaded, makes those of every loaded module
    // that has none, and sorts the list by handle.
    void LoadAllModulesOptions();

    void setLoaded(ModuleHandle handle, bool loaded);
    // While shutting down, entries marked not loaded are kept as they are.
    void setShuttingDown(bool shuttingDown);
    std::vector<ModuleHandle> handles() const;

    // Most modules the lock-free table holds; the list itself has no limit.
    static constexpr std::size_t kTableCapacity = 1024;

private:
    struct Entry {
        ModuleHandle handle;
        bool loaded;
        TrapModuleOptions* options;
    };
    // One slot per module handle, never given to another handle.
    struct Slot {
        std::atomic<ModuleHandle> handle{0};
        std::atomic<TrapModuleOptions*> options{nullptr};
        std::atomic<bool> loaded{false};
    };
    TrapModuleOptions* findPublished(ModuleHandle handle) const;
    // Adds (or replaces) the entry under the lock; returns the options in force.
    TrapModuleOptions* insert(ModuleHandle handle, std::unique_ptr<TrapModuleOptions> options);
    void publish(ModuleHandle handle, TrapModuleOptions* options, bool loaded);

    mutable std::mutex m_lock;
    Loader m_loader;
    std::vector<Entry> m_entries;
    std::vector<std::unique_ptr<TrapModuleOptions>> m_owned;
    std::atomic<bool> m_shuttingDown{false};
    Slot m_table[kTableCapacity];
    std::atomic<std::size_t> m_tableCount{0};
};

} // namespace hj::capture
