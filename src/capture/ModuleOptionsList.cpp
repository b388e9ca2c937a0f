#include "capture/ModuleOptionsList.h"

#include <algorithm>

namespace hj::capture {

ModuleOptionsList::ModuleOptionsList(Loader loader) : m_loader(std::move(loader)) {
    if (!m_loader) {
        m_loader = [](ModuleHandle, const std::string& path) {
            return std::make_unique<TrapModuleOptions>(path);
        };
    }
}

TrapModuleOptions* ModuleOptionsList::load(ModuleHandle handle, const std::string& path) {
    std::unique_ptr<TrapModuleOptions> options = m_loader(handle, path);
    if (!options) {
        return nullptr;
    }
    m_entries.push_back({handle, true, std::move(options)});
    return m_entries.back().options.get();
}

TrapModuleOptions* ModuleOptionsList::GetModuleOptionsByHandle(ModuleHandle handle) {
    if (handle == 0) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.handle == handle; });
    if (found != m_entries.end()) {
        if (found->loaded || m_shuttingDown) {
            return found->options.get();
        }
        m_entries.erase(found);
    }
    const std::string path = GetModuleName(handle);
    if (path.empty()) {
        return nullptr;
    }
    return load(handle, path);
}

TrapModuleOptions* ModuleOptionsList::GetModuleOptionsByAddress(const void* address) {
    return GetModuleOptionsByHandle(FindModuleOfAddress(address));
}

void ModuleOptionsList::LoadAllModulesOptions() {
    const auto modules = enumerateModules();
    std::lock_guard<std::mutex> lock(m_lock);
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
            load(m.handle, m.path);
        }
    }
    std::sort(m_entries.begin(), m_entries.end(),
              [](const Entry& a, const Entry& b) { return a.handle < b.handle; });
}

void ModuleOptionsList::setLoaded(ModuleHandle handle, bool loaded) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& e : m_entries) {
        if (e.handle == handle) {
            e.loaded = loaded;
        }
    }
}

void ModuleOptionsList::setShuttingDown(bool shuttingDown) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_shuttingDown = shuttingDown;
}

std::vector<ModuleHandle> ModuleOptionsList::handles() const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<ModuleHandle> result;
    for (const auto& e : m_entries) {
        result.push_back(e.handle);
    }
    return result;
}

} // namespace hj::capture
