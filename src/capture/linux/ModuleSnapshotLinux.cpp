/*
 * Keeps a fixed-size record of the loaded modules (address span, handle, path, build id), so
 * queries only read fixed arrays. takeModuleSnapshot rebuilds it with dl_iterate_phdr inside
 * g_snapshot.update. The query functions read it through a Published reader and copy paths and
 * build ids into caller buffers, truncating to fit. Indexes follow the order in which modules were
 * recorded, so snapshotModuleCount, snapshotModuleAt and snapshotModuleBuildId agree on one
 * snapshot.
 */
#include "capture/ModuleSnapshot.h"

#include "capture/Published.h"

#include <cstring>
#include <link.h>
#include <unistd.h>

namespace hj::capture {

namespace {

struct SnapshotData {
    // 32 bytes at two hex digits each, plus the terminator.
    static constexpr std::size_t kBuildIdText = 2 * 32 + 1;
    static constexpr std::size_t kModules = 1024;
    // Shared pool for all paths, each stored with its terminator.
    static constexpr std::size_t kPathBytes = 128 * 1024;
    struct Entry {
        ModuleHandle handle = 0;
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        // pathOffset indexes paths; pathLength excludes the terminator.
        std::uint32_t pathOffset = 0;
        std::uint32_t pathLength = 0;
        // The GNU build id of the loaded image, in lower-case hex (empty: none).
        char buildId[kBuildIdText] = {};
    };
    Entry entries[kModules]{};
    std::size_t count = 0;
    char paths[kPathBytes]{};
    std::size_t used = 0;
};

// constinit: set up at compile time, so it is usable before any dynamic initialisation.
constinit Published<SnapshotData> g_snapshot;

// State passed through dl_iterate_phdr; first marks the program, which dl_iterate_phdr reports
// first.
struct Fill {
    SnapshotData* data;
    const char* programPath;
    bool first = true;
};

// The build id from the image's notes as loaded (a note segment lies in a loaded one).
void readBuildId(const dl_phdr_info* info, char* out, std::size_t capacity) {
    out[0] = '\0';
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) {
            continue;
        }
        const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
        const unsigned char* const end = at + ph.p_memsz;
        // Each note is a header, then a name and a description, each padded to 4 bytes.
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) note;
            std::memcpy(&note, at, sizeof note);
            const unsigned char* name = at + sizeof note;
            // E.g. a 12-byte header with n_namesz 4 and n_descsz 20 puts name at +12, desc at +16
            // and the next note at +36.
            const unsigned char* desc = name + ((note.n_namesz + 3) & ~3u);
            const unsigned char* next = desc + ((note.n_descsz + 3) & ~3u);
            // A note running past the segment, or sizes that wrap the pointer back, ends the
            // search of this segment.
            if (next > end || next <= at) {
                break;
            }
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
                note.n_descsz * 2 < capacity) {
                static constexpr char kHex[] = "0123456789abcdef";
                for (std::size_t k = 0; k < note.n_descsz; ++k) {
                    // Each byte becomes two lower-case hex digits, high nibble first.
                    out[2 * k] = kHex[desc[k] >> 4];
                    out[2 * k + 1] = kHex[desc[k] & 15];
                }
                out[2 * note.n_descsz] = '\0';
                return;
            }
            at = next;
        }
    }
}

int collect(dl_phdr_info* info, std::size_t, void* context) {
    auto& fill = *static_cast<Fill*>(context);
    SnapshotData& data = *fill.data;
    const bool program = fill.first;
    fill.first = false;
    const char* name = info->dlpi_name ? info->dlpi_name : "";
    // Only the first module may take the program path; later names without '/' are skipped.
    if (program && name[0] == '\0') {
        name = fill.programPath;
    } else if (std::strchr(name, '/') == nullptr) {
        return 0; // the kernel's vDSO: no file
    }
    SnapshotData::Entry entry;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) {
            continue;
        }
        const std::uintptr_t from = info->dlpi_addr + ph.p_vaddr;
        const std::uintptr_t to = from + ph.p_memsz;
        // The handle is the segment at file offset 0, while start and end span all loadable
        // segments. E.g. segments at 0x1000-0x2000 and 0x5000-0x5800 give [0x1000, 0x5800).
        if (ph.p_offset == 0 && entry.handle == 0) {
            entry.handle = from;
        }
        if (entry.start == 0 || from < entry.start) {
            entry.start = from;
        }
        if (to > entry.end) {
            entry.end = to;
        }
    }
    const std::size_t length = std::strlen(name);
    // A full table or pool drops just this module; iteration goes on, so a later, shorter path may
    // still fit.
    if (entry.handle == 0 || data.count == SnapshotData::kModules ||
        data.used + length + 1 > SnapshotData::kPathBytes) {
        return 0;
    }
    readBuildId(info, entry.buildId, sizeof entry.buildId);
    entry.pathOffset = static_cast<std::uint32_t>(data.used);
    entry.pathLength = static_cast<std::uint32_t>(length);
    // Copies the terminator too, so each stored path is also a C string.
    std::memcpy(data.paths + data.used, name, length + 1);
    data.used += length + 1;
    data.entries[data.count++] = entry;
    return 0;
}

void copyPath(const SnapshotData& data, const SnapshotData::Entry& entry, char* path, std::size_t capacity) {
    if (path == nullptr || capacity == 0) {
        return;
    }
    // E.g. pathLength 20 with capacity 8 copies 7 bytes plus the terminator.
    const std::size_t n = entry.pathLength < capacity - 1 ? entry.pathLength : capacity - 1;
    std::memcpy(path, data.paths + entry.pathOffset, n);
    path[n] = '\0';
}

} // namespace

bool takeModuleSnapshot() {
    char program[4096];
    const ssize_t n = ::readlink("/proc/self/exe", program, sizeof program - 1);
    // n <= 0 leaves an empty program path.
    program[n > 0 ? n : 0] = '\0';
    // A program file replaced while running (an update) still names its old path.
    constexpr const char deleted[] = " (deleted)";
    const std::size_t length = std::strlen(program);
    if (length > sizeof deleted - 1 && std::strcmp(program + length - (sizeof deleted - 1), deleted) == 0) {
        program[length - (sizeof deleted - 1)] = '\0';
    }
    // The fill starts from an empty table. The lambda reports success only when at least one
    // module was recorded, and its result is returned through update.
    return g_snapshot.update([&](SnapshotData& data) {
        data.count = 0;
        data.used = 0;
        Fill fill{&data, program};
        dl_iterate_phdr(collect, &fill);
        return data.count > 0;
    });
}

bool hasModuleSnapshot() {
    return !g_snapshot.empty();
}

// Takes the first entry whose [start, end) holds address. It returns false with no snapshot, a
// null address or no match, leaving handle and path untouched.
bool snapshotModuleOf(const void* address, ModuleHandle& handle, char* path, std::size_t pathCapacity) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    const Published<SnapshotData>::Reader reader(g_snapshot);
    const SnapshotData* data = reader.get();
    if (data == nullptr || at == 0) {
        return false;
    }
    for (std::size_t i = 0; i < data->count; ++i) {
        const SnapshotData::Entry& e = data->entries[i];
        if (at >= e.start && at < e.end) {
            handle = e.handle;
            copyPath(*data, e, path, pathCapacity);
            return true;
        }
    }
    return false;
}

bool snapshotModuleBuildId(std::size_t index, char* buildId, std::size_t capacity) {
    const Published<SnapshotData>::Reader reader(g_snapshot);
    const SnapshotData* data = reader.get();
    // A module without a build id still succeeds, with an empty string.
    if (data == nullptr || index >= data->count || capacity == 0) {
        return false;
    }
    const char* id = data->entries[index].buildId;
    const std::size_t length = std::strlen(id);
    const std::size_t n = length < capacity - 1 ? length : capacity - 1;
    std::memcpy(buildId, id, n);
    buildId[n] = '\0';
    return true;
}

std::size_t snapshotModuleCount() {
    const Published<SnapshotData>::Reader reader(g_snapshot);
    return reader.get() ? reader.get()->count : 0;
}

// Same indexing as snapshotModuleBuildId; path is left alone when it is null or has zero capacity.
bool snapshotModuleAt(std::size_t index, ModuleHandle& handle, char* path, std::size_t pathCapacity) {
    const Published<SnapshotData>::Reader reader(g_snapshot);
    const SnapshotData* data = reader.get();
    if (data == nullptr || index >= data->count) {
        return false;
    }
    handle = data->entries[index].handle;
    copyPath(*data, data->entries[index], path, pathCapacity);
    return true;
}

} // namespace hj::capture
