/*
 * Lists the modules of the running process through dl_iterate_phdr and answers queries about them
 * by handle, name and address. rawModules records each module whose file-offset-0 segment is
 * loaded, keyed by that segment's address. enumerateModules names the first module, the program,
 * from /proc/self/exe and drops later unnamed or slash-less entries. Lookups rebuild these lists
 * on every call. GetModuleKind combines header facts with a version note, and IsModuleLibrary
 * falls back to the current module when a header cannot be read.
 */
#include "capture/ElfImage.h"
#include "capture/ModuleList.h"
#include "capture/TrapCore.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace hj::capture {

namespace {

struct RawModule {
    ModuleHandle handle;
    std::string name;
};

int collect(dl_phdr_info* info, std::size_t, void* data) {
    auto& list = *static_cast<std::vector<RawModule>*>(data);
    ModuleHandle handle = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && ph.p_offset == 0) {
            // The handle is the load address of the segment holding file offset 0; modules without
            // one are left out.
            handle = info->dlpi_addr + ph.p_vaddr;
            break;
        }
    }
    if (handle != 0) {
        list.push_back({handle, info->dlpi_name ? info->dlpi_name : ""});
    }
    // Returning 0 keeps dl_iterate_phdr going over the remaining modules.
    return 0;
}

std::vector<RawModule> rawModules() {
    std::vector<RawModule> list;
    dl_iterate_phdr(collect, &list);
    return list;
}

std::string baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

std::string GetApplicationExeName() {
    char buffer[4096];
    // readlink does not terminate the text, so only n bytes are used; failure or an empty link
    // gives an empty name.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return {};
    }
    std::string path(buffer, static_cast<std::size_t>(n));
    // A program file replaced while running (an update) still names its old path.
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        // E.g. "/opt/app (deleted)" becomes "/opt/app".
        path.resize(path.size() - deleted.size());
    }
    return path;
}

std::vector<LoadedModule> enumerateModules() {
    std::vector<LoadedModule> modules;
    bool first = true;
    for (auto& raw : rawModules()) {
        if (first) {
            first = false;
            // The first module reported is the program itself, which may have an empty name.
            modules.push_back({raw.handle, raw.name.empty() ? GetApplicationExeName() : raw.name});
            continue;
        }
        // The vDSO has a name but no file (and no "/").
        if (raw.name.empty() || raw.name.find('/') == std::string::npos) {
            continue;
        }
        modules.push_back({raw.handle, raw.name});
    }
    return modules;
}

ModuleHandle FindModuleOfAddress(const void* address) {
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0) {
        return 0;
    }
    // dladdr's base address of the file that contains address.
    return reinterpret_cast<ModuleHandle>(info.dli_fbase);
}

std::string GetModuleName(ModuleHandle handle) {
    if (handle == 0) {
        return {};
    }
    // Linear scan over a fresh enumeration, so the program's handle yields its /proc/self/exe
    // path.
    for (const auto& m : enumerateModules()) {
        if (m.handle == handle) {
            return m.path;
        }
    }
    return {};
}

bool IsValidModule(ModuleHandle handle) {
    if (handle == 0) {
        return false;
    }
    // Checks against the unfiltered list, so an unnamed or slash-less module's handle counts as
    // valid too.
    for (const auto& raw : rawModules()) {
        if (raw.handle == handle) {
            return true;
        }
    }
    return false;
}

ModuleHandle currentModuleHandle() {
    // Computed once, on the first call, from the address of this function.
    static const ModuleHandle handle =
        FindModuleOfAddress(reinterpret_cast<const void*>(&currentModuleHandle));
    return handle;
}

std::string GetCurrentModuleName() {
    return GetModuleName(currentModuleHandle());
}

ModuleHandle mainModuleHandle() {
    const auto list = rawModules();
    // 0 only when dl_iterate_phdr reported nothing.
    return list.empty() ? 0 : list.front().handle;
}

// An exact path match wins first. For a bare name such as "libfoo.so", the first module whose file
// name matches is taken next, while a name containing '/' must match exactly.
ModuleHandle moduleHandleOfName(std::string_view name) {
    if (name.empty()) {
        return 0;
    }
    const auto modules = enumerateModules();
    for (const auto& m : modules) {
        if (m.path == name) {
            return m.handle;
        }
    }
    if (name.find('/') == std::string_view::npos) {
        for (const auto& m : modules) {
            if (baseName(m.path) == name) {
                return m.handle;
            }
        }
    }
    return 0;
}

ModuleKind GetModuleKind(ModuleHandle handle) {
    const ModuleHeaderFacts facts = readModuleHeaderFacts(handle);
    if (!facts.readable) {
        return ModuleKind::Unreadable;
    }
    // The main module counts as a program even when its header facts do not mark it executable.
    if (facts.executable || handle == mainModuleHandle()) {
        return ModuleKind::Program;
    }
    VersionNoteTexts note;
    return readModuleVersionNote(handle, note) ? ModuleKind::Package : ModuleKind::Library;
}

bool IsModuleLibrary(ModuleHandle handle) {
    switch (GetModuleKind(handle)) {
    case ModuleKind::Program:
        return false;
    case ModuleKind::Package:
    case ModuleKind::Library:
        return true;
    case ModuleKind::Unreadable:
        break;
    }
    // An unreadable module takes the answer for the current module; own != handle stops the
    // recursion after one step.
    const ModuleHandle own = currentModuleHandle();
    return own != handle && own != 0 && IsModuleLibrary(own);
}

} // namespace hj::capture
