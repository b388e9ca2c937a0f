#pragma once

#include "capture/ModuleList.h"
#include "capture/TrapModuleOptions.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hj::capture {

// The options of every module of the process that takes part in capture, by module
// handle. Entries are made by a loader the installation supplies (the default gives the
// library defaults); an entry marked not loaded is made again on its next look-up.
// Thread safety: guarded by its own lock; the options objects themselves are not.
// Not for fault handlers.
class ModuleOptionsList {
public:
    using Loader =
        std::function<std::unique_ptr<TrapModuleOptions>(ModuleHandle handle, const std::string& path)>;

    explicit ModuleOptionsList(Loader loader = {});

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

private:
    struct Entry {
        ModuleHandle handle;
        bool loaded;
        std::unique_ptr<TrapModuleOptions> options;
    };
    TrapModuleOptions* load(ModuleHandle handle, const std::string& path);

    mutable std::mutex m_lock;
    Loader m_loader;
    std::vector<Entry> m_entries;
    bool m_shuttingDown = false;
};

} // namespace hj::capture
