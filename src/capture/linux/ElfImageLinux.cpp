/*
 * Reads facts out of 64-bit ELF images, either from a file on disk through pread or from a module
 * already loaded into this process through the probe's safe reads: version and description notes,
 * the soname, whether a module is an executable or a shared object, its first executable segment,
 * its image end and its GNU build id. Each entry point first reads and checks the ELF header and
 * the program headers, then walks those headers for note, dynamic or loadable segments. For a
 * loaded module a load bias is worked out from the handle, so that segment virtual addresses
 * become process addresses. Size caps on notes, program headers and dynamic entries bound the
 * allocations and loops that image data can drive, and a failed step gives false, an empty string
 * or default facts.
 */
#include "capture/ElfImage.h"

#include "capture/MemoryProbe.h"
#include "capture/VersionNote.h"
#include "files/RegularFile.h"

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace hj::capture {

namespace {

// Caps on the size of one note segment, the program header count and the dynamic entries walked;
// they bound the buffers and loops that values read from a possibly damaged image can ask for.
constexpr std::size_t kMaxNoteBytes = 64 * 1024;
constexpr std::size_t kMaxProgramHeaders = 512;
constexpr std::size_t kMaxDynamicEntries = 1024;

// Calls f(name, nameSize, type, desc, descSize) for each note of one note area; `align`
// is 4 or 8 (the segment's alignment). Stops at a damaged note, or when f returns false.
template <class F> void forEachNote(const unsigned char* data, std::size_t size, std::size_t align, F&& f) {
    // Rounds up to a multiple of align with a mask, so it is only right for powers of two, which
    // both callers ensure by passing 4 or 8; with align 4 a name size of 5 becomes 8.
    const auto roundUp = [align](std::size_t n) { return (n + align - 1) & ~(align - 1); };
    std::size_t at = 0;
    // A note starts with a 12-byte header of three 32-bit words (name size, descriptor size,
    // type). `at` never passes `size`, because each advance is checked first, so the subtraction
    // cannot wrap.
    while (size - at >= 12) {
        std::uint32_t nameSize, descSize, type;
        // memcpy rather than a pointer cast, since the area is a plain byte buffer with no
        // alignment promise.
        std::memcpy(&nameSize, data + at, 4);
        std::memcpy(&descSize, data + at + 4, 4);
        std::memcpy(&type, data + at + 8, 4);
        at += 12;
        const std::size_t namePadded = roundUp(nameSize);
        const std::size_t descPadded = roundUp(descSize);
        // Both checks subtract from what is left instead of adding to `at`, so huge sizes cannot
        // overflow; e.g. size 44, at 12, name padded 8 and desc padded 24 leave exactly 0 and
        // pass, while desc padded 28 stops the walk.
        if (namePadded > size - at || descPadded > size - at - namePadded) {
            break; // damaged: stop rather than read past the area
        }
        // The callback gets the unpadded sizes; the padded ones only move the position to the next
        // note.
        if (!f(reinterpret_cast<const char*>(data + at), nameSize, type, data + at + namePadded, descSize)) {
            break;
        }
        at += namePadded + descPadded;
    }
}

// Keeps the notes whose name size equals sizeof kVersionNoteOwner and whose name bytes match it,
// and files their text by type. True once either text was set; a later note of the same type
// overwrites an earlier one.
bool parseNotes(const unsigned char* data, std::size_t size, std::size_t align, VersionNoteTexts& note) {
    bool found = false;
    forEachNote(data, size, align,
                [&](const char* name, std::uint32_t nameSize, std::uint32_t type,
                    const unsigned char* descBytes, std::uint32_t descSize) {
                    const char* desc = reinterpret_cast<const char*>(descBytes);
                    if (nameSize == sizeof kVersionNoteOwner &&
                        std::memcmp(name, kVersionNoteOwner, nameSize) == 0 && descSize > 0) {
                        // The descriptor need not be terminated: strnlen stops at descSize, so the
                        // text ends at the first zero byte or at the descriptor's end.
                        const std::string text(desc, strnlen(desc, descSize));
                        if (type == kVersionNoteType) {
                            note.version = text;
                            found = true;
                        } else if (type == kDescriptionNoteType) {
                            note.description = text;
                            found = true;
                        }
                    }
                    // Always true, so every note of the area is looked at.
                    return true;
                });
    return found;
}

// Owns one descriptor from openRegularFile; copying is deleted so it is closed exactly once, and a
// negative descriptor from a failed open makes ok() false and is never closed.
class File {
public:
    // A FIFO in a module's place is refused, not waited on.
    explicit File(const std::string& path) : m_fd(files::openRegularFile(path.c_str())) {}
    ~File() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool ok() const { return m_fd >= 0; }
    // Reads exactly `size` bytes at `offset`, looping over short preads; end of file (0) or an
    // error (-1) gives false, possibly after part of `out` was filled.
    bool readAt(std::uint64_t offset, void* out, std::size_t size) const {
        auto* p = static_cast<char*>(out);
        while (size > 0) {
            const ssize_t n = ::pread(m_fd, p, size, static_cast<off_t>(offset));
            if (n <= 0) {
                return false;
            }
            p += n;
            offset += static_cast<std::uint64_t>(n);
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
};

// Accepts only 64-bit ELF whose program header entries have the expected size and count at most
// kMaxProgramHeaders; byte order and machine are not checked.
bool validHeader(const Elf64_Ehdr& h) {
    return std::memcmp(h.e_ident, ELFMAG, SELFMAG) == 0 && h.e_ident[EI_CLASS] == ELFCLASS64 &&
           h.e_phentsize == sizeof(Elf64_Phdr) && h.e_phnum <= kMaxProgramHeaders;
}

bool readFileHeaders(const File& file, Elf64_Ehdr& header, std::vector<Elf64_Phdr>& phdrs) {
    if (!file.ok() || !file.readAt(0, &header, sizeof header) || !validHeader(header)) {
        return false;
    }
    // An e_phnum of 0 is allowed and gives an empty list without a read.
    phdrs.resize(header.e_phnum);
    return header.e_phnum == 0 ||
           file.readAt(header.e_phoff, phdrs.data(), phdrs.size() * sizeof(Elf64_Phdr));
}

// Load base and program headers of a loaded module, through safe reads.
bool readModuleHeaders(std::uintptr_t handle, Elf64_Ehdr& header, std::vector<Elf64_Phdr>& phdrs,
                       std::uintptr_t& bias) {
    // The handle is taken as the address of the mapped ELF header, and the header and program
    // headers are copied out through safeReadValue and safeRead.
    if (handle == 0 || !safeReadValue(reinterpret_cast<const void*>(handle), header) ||
        !validHeader(header)) {
        return false;
    }
    phdrs.resize(header.e_phnum);
    if (header.e_phnum > 0 && !safeRead(reinterpret_cast<const void*>(handle + header.e_phoff), phdrs.data(),
                                        phdrs.size() * sizeof(Elf64_Phdr))) {
        return false;
    }
    // The handle is where the segment holding file offset 0 was loaded.
    bias = handle;
    // Bias turns a p_vaddr into a process address: a shared object whose offset-0 segment has
    // p_vaddr 0 and is mapped at 0x7f0000 gets bias 0x7f0000, while an executable linked at
    // 0x400000 and mapped there gets bias 0.
    for (const auto& ph : phdrs) {
        if (ph.p_type == PT_LOAD && ph.p_offset == 0) {
            bias = handle - ph.p_vaddr;
            break;
        }
    }
    return true;
}

} // namespace

// Reads each PT_NOTE segment at its file offset; empty ones or ones above kMaxNoteBytes are
// skipped, and a failed read skips only that segment.
bool readFileVersionNote(const std::string& path, VersionNoteTexts& note) {
    File file(path);
    Elf64_Ehdr header;
    std::vector<Elf64_Phdr> phdrs;
    if (!readFileHeaders(file, header, phdrs)) {
        return false;
    }
    bool found = false;
    for (const auto& ph : phdrs) {
        if (ph.p_type != PT_NOTE || ph.p_filesz == 0 || ph.p_filesz > kMaxNoteBytes) {
            continue;
        }
        std::vector<unsigned char> data(ph.p_filesz);
        if (file.readAt(ph.p_offset, data.data(), data.size())) {
            // Any alignment other than 8 is treated as 4. The call comes before `|| found` so that
            // every segment is still parsed after a note was found.
            found = parseNotes(data.data(), data.size(), ph.p_align == 8 ? 8 : 4, note) || found;
        }
    }
    return found;
}

// Takes the soname from the file's dynamic section: collects DT_STRTAB and DT_SONAME up to
// DT_NULL, then turns the string table's address into a file offset. Any failed step, or no
// DT_SONAME, gives an empty string.
std::string readFileSoname(const std::string& path) {
    File file(path);
    Elf64_Ehdr header;
    std::vector<Elf64_Phdr> phdrs;
    if (!readFileHeaders(file, header, phdrs)) {
        return {};
    }
    const Elf64_Phdr* dynamic = nullptr;
    // With several PT_DYNAMIC headers the last one wins.
    for (const auto& ph : phdrs) {
        if (ph.p_type == PT_DYNAMIC) {
            dynamic = &ph;
        }
    }
    if (dynamic == nullptr) {
        return {};
    }
    // The count is truncated to whole entries; e.g. p_filesz 0x1f8 with 16-byte entries gives 31.
    const std::size_t count = dynamic->p_filesz / sizeof(Elf64_Dyn);
    if (count == 0 || count > kMaxDynamicEntries) {
        return {};
    }
    std::vector<Elf64_Dyn> entries(count);
    if (!file.readAt(dynamic->p_offset, entries.data(), count * sizeof(Elf64_Dyn))) {
        return {};
    }
    std::uint64_t strtab = 0;
    std::uint64_t soname = 0;
    bool hasSoname = false;
    for (const auto& d : entries) {
        if (d.d_tag == DT_NULL) {
            break;
        }
        if (d.d_tag == DT_STRTAB) {
            strtab = d.d_un.d_ptr;
        } else if (d.d_tag == DT_SONAME) {
            soname = d.d_un.d_val;
            hasSoname = true;
        }
    }
    if (!hasSoname || strtab == 0) {
        return {};
    }
    // The string table's address is a virtual one: find the file offset through the
    // loadable segment that holds it.
    for (const auto& ph : phdrs) {
        // E.g. DT_STRTAB 0x3c8 inside a segment with p_vaddr 0 and p_offset 0 gives file offset
        // 0x3c8 plus the soname index. The name is read byte by byte, capped at 255 characters,
        // and a failed read ends it where it stands.
        if (ph.p_type == PT_LOAD && strtab >= ph.p_vaddr && strtab < ph.p_vaddr + ph.p_filesz) {
            const std::uint64_t offset = strtab - ph.p_vaddr + ph.p_offset + soname;
            std::string name;
            char c;
            while (name.size() < 255 && file.readAt(offset + name.size(), &c, 1) && c != '\0') {
                name += c;
            }
            return name;
        }
    }
    return {};
}

// Calls f(data, size, align) for each note segment of a loaded module, read through
// safe reads.
template <class F>
void forEachModuleNoteArea(const std::vector<Elf64_Phdr>& phdrs, std::uintptr_t bias, F&& f) {
    // Uses p_memsz and the mapped address bias + p_vaddr instead of file offsets, since the bytes
    // come from the loaded image; the callback only ever sees a copied buffer.
    for (const auto& ph : phdrs) {
        if (ph.p_type != PT_NOTE || ph.p_memsz == 0 || ph.p_memsz > kMaxNoteBytes) {
            continue;
        }
        std::vector<unsigned char> data(ph.p_memsz);
        if (safeRead(reinterpret_cast<const void*>(bias + ph.p_vaddr), data.data(), data.size())) {
            f(data.data(), data.size(), std::size_t(ph.p_align == 8 ? 8 : 4));
        }
    }
}

// The same note parsing as readFileVersionNote, on a loaded module given by the address of its ELF
// header.
bool readModuleVersionNote(std::uintptr_t handle, VersionNoteTexts& note) {
    Elf64_Ehdr header;
    std::vector<Elf64_Phdr> phdrs;
    std::uintptr_t bias = 0;
    if (!readModuleHeaders(handle, header, phdrs, bias)) {
        return false;
    }
    bool found = false;
    forEachModuleNoteArea(phdrs, bias, [&](const unsigned char* data, std::size_t size, std::size_t align) {
        found = parseNotes(data, size, align, note) || found;
    });
    return found;
}

// readable means the headers read and checked out. ET_EXEC is an executable; ET_DYN is an
// executable only when DT_FLAGS_1 carries DF_1_PIE and a shared object otherwise; any other type
// clears readable again.
ModuleHeaderFacts readModuleHeaderFacts(std::uintptr_t handle) {
    ModuleHeaderFacts facts;
    Elf64_Ehdr header;
    std::vector<Elf64_Phdr> phdrs;
    std::uintptr_t bias = 0;
    if (!readModuleHeaders(handle, header, phdrs, bias)) {
        return facts;
    }
    facts.readable = true;
    if (header.e_type == ET_EXEC) {
        facts.executable = true;
        return facts;
    }
    if (header.e_type != ET_DYN) {
        facts.readable = false;
        return facts;
    }
    for (const auto& ph : phdrs) {
        if (ph.p_type != PT_DYNAMIC) {
            continue;
        }
        // The dynamic section is read in place, one entry per safeReadValue, until DT_NULL, a
        // failed read or kMaxDynamicEntries entries.
        const auto* at = reinterpret_cast<const Elf64_Dyn*>(bias + ph.p_vaddr);
        for (std::size_t i = 0; i < kMaxDynamicEntries; ++i) {
            Elf64_Dyn d;
            if (!safeReadValue(at + i, d) || d.d_tag == DT_NULL) {
                break;
            }
            if (d.d_tag == DT_FLAGS_1 && (d.d_un.d_val & DF_1_PIE) != 0) {
                facts.executable = true;
            }
        }
    }
    // Only reached for ET_DYN, so a PIE counts as an executable and never as a shared object.
    facts.sharedObject = !facts.executable;
    return facts;
}

// Resets facts, then sets imageEnd to the highest end of any PT_LOAD in memory, the code range to
// the first executable PT_LOAD in header order, and the build id as hex. The result is true only
// when an executable segment was found; the build id is filled either way.
bool readModuleCodeFacts(std::uintptr_t handle, ModuleCodeFacts& facts) {
    facts = ModuleCodeFacts();
    Elf64_Ehdr header;
    std::vector<Elf64_Phdr> phdrs;
    std::uintptr_t bias = 0;
    if (!readModuleHeaders(handle, header, phdrs, bias)) {
        return false;
    }
    bool found = false;
    for (const auto& ph : phdrs) {
        if (ph.p_type == PT_LOAD) {
            facts.imageEnd = std::max<std::uintptr_t>(facts.imageEnd, bias + ph.p_vaddr + ph.p_memsz);
        }
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0 && !found) {
            facts.codeStart = bias + ph.p_vaddr;
            facts.codeSize = ph.p_memsz;
            found = true;
        }
    }
    forEachModuleNoteArea(phdrs, bias, [&](const unsigned char* data, std::size_t size, std::size_t align) {
        forEachNote(data, size, align,
                    [&](const char* name, std::uint32_t nameSize, std::uint32_t type,
                        const unsigned char* desc, std::uint32_t descSize) {
                        // Only the first GNU build-id note counts: name "GNU" with its terminating
                        // zero (4 bytes), and the buildId check keeps a note in a later note area
                        // from appending to it.
                        if (type != NT_GNU_BUILD_ID || nameSize != 4 || std::memcmp(name, "GNU", 4) != 0 ||
                            !facts.buildId.empty()) {
                            return true;
                        }
                        static constexpr char kHex[] = "0123456789abcdef";
                        for (std::uint32_t i = 0; i < descSize; ++i) {
                            // Two lowercase hex digits per byte, high nibble first; e.g. bytes
                            // 0x1f 0xa0 give "1fa0". Returning false then ends the walk of this
                            // note area.
                            facts.buildId += kHex[desc[i] >> 4];
                            facts.buildId += kHex[desc[i] & 15];
                        }
                        return false;
                    });
    });
    return found;
}

} // namespace hj::capture
