#include "capture/DwarfTables.h"

#include "capture/ByteReader.h"
#include "capture/DwarfLineProgram.h"
#include "capture/ProcedureName.h"
#include "capture/TrapSupport.h"
#include "dynload/SystemLibrary.h"
#include "files/RegularFile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwelf.h>
#include <fcntl.h>
#include <filesystem>
#include <gelf.h>
#include <libelf.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>
#include <zlib.h>

namespace hj::capture {

namespace {

// elfutils is opened when a module's tables are first read, not by the loader at start:
// it and the compression libraries it pulls in cost the start several milliseconds.
namespace eu {

decltype(&::dwarf_attr) dwarf_attr = nullptr;
decltype(&::dwarf_attr_integrate) dwarf_attr_integrate = nullptr;
decltype(&::dwarf_begin_elf) dwarf_begin_elf = nullptr;
decltype(&::dwarf_child) dwarf_child = nullptr;
decltype(&::dwarf_dieoffset) dwarf_dieoffset = nullptr;
decltype(&::dwarf_diename) dwarf_diename = nullptr;
decltype(&::dwarf_end) dwarf_end = nullptr;
decltype(&::dwarf_filesrc) dwarf_filesrc = nullptr;
decltype(&::dwarf_formref_die) dwarf_formref_die = nullptr;
decltype(&::dwarf_formstring) dwarf_formstring = nullptr;
decltype(&::dwarf_formudata) dwarf_formudata = nullptr;
decltype(&::dwarf_get_units) dwarf_get_units = nullptr;
decltype(&::dwarf_getarangeinfo) dwarf_getarangeinfo = nullptr;
decltype(&::dwarf_getaranges) dwarf_getaranges = nullptr;
decltype(&::dwarf_getsrcfiles) dwarf_getsrcfiles = nullptr;
decltype(&::dwarf_haschildren) dwarf_haschildren = nullptr;
decltype(&::dwarf_offdie) dwarf_offdie = nullptr;
decltype(&::dwarf_onearange) dwarf_onearange = nullptr;
decltype(&::dwarf_ranges) dwarf_ranges = nullptr;
decltype(&::dwarf_siblingof) dwarf_siblingof = nullptr;
decltype(&::dwarf_tag) dwarf_tag = nullptr;
decltype(&::dwelf_elf_gnu_build_id) dwelf_elf_gnu_build_id = nullptr;
decltype(&::elf_begin) elf_begin = nullptr;
decltype(&::elf_compress) elf_compress = nullptr;
decltype(&::elf_end) elf_end = nullptr;
decltype(&::elf_getdata) elf_getdata = nullptr;
decltype(&::elf_getident) elf_getident = nullptr;
decltype(&::elf_memory) elf_memory = nullptr;
decltype(&::elf_rawdata) elf_rawdata = nullptr;
decltype(&::elf_getphdrnum) elf_getphdrnum = nullptr;
decltype(&::elf_getshdrstrndx) elf_getshdrstrndx = nullptr;
decltype(&::elf_kind) elf_kind = nullptr;
decltype(&::elf_nextscn) elf_nextscn = nullptr;
decltype(&::elf_strptr) elf_strptr = nullptr;
decltype(&::elf_version) elf_version = nullptr;
decltype(&::gelf_getphdr) gelf_getphdr = nullptr;
decltype(&::gelf_getehdr) gelf_getehdr = nullptr;
decltype(&::gelf_getshdr) gelf_getshdr = nullptr;
decltype(&::gelf_getsym) gelf_getsym = nullptr;

hj::dynload::SystemLibrary& libelf() {
    static hj::dynload::SystemLibrary library("libelf.so.1", "libelf1");
    return library;
}

hj::dynload::SystemLibrary& libdw() {
    static hj::dynload::SystemLibrary library("libdw.so.1", "libdw1");
    return library;
}

// False with the message of the library that is missing.
bool open(std::string& error) {
    const bool elfOk = libelf().open([](hj::dynload::SystemLibrary& l) {
        l.bind(elf_begin, "elf_begin");
        l.bind(elf_compress, "elf_compress");
        l.bind(elf_end, "elf_end");
        l.bind(elf_getdata, "elf_getdata");
        l.bind(elf_getident, "elf_getident");
        l.bind(elf_memory, "elf_memory");
        l.bind(elf_rawdata, "elf_rawdata");
        l.bind(elf_getphdrnum, "elf_getphdrnum");
        l.bind(elf_getshdrstrndx, "elf_getshdrstrndx");
        l.bind(elf_kind, "elf_kind");
        l.bind(elf_nextscn, "elf_nextscn");
        l.bind(elf_strptr, "elf_strptr");
        l.bind(elf_version, "elf_version");
        l.bind(gelf_getphdr, "gelf_getphdr");
        l.bind(gelf_getehdr, "gelf_getehdr");
        l.bind(gelf_getshdr, "gelf_getshdr");
        l.bind(gelf_getsym, "gelf_getsym");
    });
    if (!elfOk) {
        error = libelf().errorText();
        return false;
    }
    const bool dwOk = libdw().open([](hj::dynload::SystemLibrary& l) {
        l.bind(dwarf_attr, "dwarf_attr");
        l.bind(dwarf_attr_integrate, "dwarf_attr_integrate");
        l.bind(dwarf_begin_elf, "dwarf_begin_elf");
        l.bind(dwarf_child, "dwarf_child");
        l.bind(dwarf_dieoffset, "dwarf_dieoffset");
        l.bind(dwarf_diename, "dwarf_diename");
        l.bind(dwarf_end, "dwarf_end");
        l.bind(dwarf_filesrc, "dwarf_filesrc");
        l.bind(dwarf_formref_die, "dwarf_formref_die");
        l.bind(dwarf_formstring, "dwarf_formstring");
        l.bind(dwarf_formudata, "dwarf_formudata");
        l.bind(dwarf_get_units, "dwarf_get_units");
        l.bind(dwarf_getarangeinfo, "dwarf_getarangeinfo");
        l.bind(dwarf_getaranges, "dwarf_getaranges");
        l.bind(dwarf_getsrcfiles, "dwarf_getsrcfiles");
        l.bind(dwarf_haschildren, "dwarf_haschildren");
        l.bind(dwarf_offdie, "dwarf_offdie");
        l.bind(dwarf_onearange, "dwarf_onearange");
        l.bind(dwarf_ranges, "dwarf_ranges");
        l.bind(dwarf_siblingof, "dwarf_siblingof");
        l.bind(dwarf_tag, "dwarf_tag");
        l.bind(dwelf_elf_gnu_build_id, "dwelf_elf_gnu_build_id");
    });
    if (!dwOk) {
        error = libdw().errorText();
        return false;
    }
    return true;
}

} // namespace eu

// zlib, for the compressed debug sections of the system's debug files: opened when such a
// file is first read (libelf's own decompression would inflate every section whole).
namespace zl {

decltype(&::inflateInit2_) inflateInit2_ = nullptr;
decltype(&::inflate) inflate = nullptr;
decltype(&::inflateEnd) inflateEnd = nullptr;

bool open() {
    static hj::dynload::SystemLibrary library("libz.so.1", "zlib1g");
    return library.open([](hj::dynload::SystemLibrary& l) {
        l.bind(inflateInit2_, "inflateInit2_");
        l.bind(inflate, "inflate");
        l.bind(inflateEnd, "inflateEnd");
    });
}

} // namespace zl

// The largest debug section read (decompressed).
constexpr std::uint64_t kMaxSectionSize = std::uint64_t(1) << 30;

// One debug section of an ELF file, read only as far as it is asked for: a section
// compressed with zlib is decompressed up to the end asked for, never further, into the
// place the image of the file's units gives it (DebugImage).
class DebugSection {
public:
    DebugSection() = default;
    DebugSection(const DebugSection&) = delete;
    DebugSection& operator=(const DebugSection&) = delete;
    ~DebugSection() {
        if (m_inflating) {
            zl::inflateEnd(&m_stream);
        }
    }

    // False for a section without data or compressed some other way.
    bool open(Elf* elf, Elf_Scn* scn) {
        GElf_Shdr shdr;
        Elf_Data* data = eu::gelf_getshdr(scn, &shdr) != nullptr && shdr.sh_type != SHT_NOBITS
                             ? eu::elf_rawdata(scn, nullptr)
                             : nullptr;
        if (data == nullptr || data->d_buf == nullptr) {
            return false;
        }
        const auto* raw = static_cast<const std::uint8_t*>(data->d_buf);
        if ((shdr.sh_flags & SHF_COMPRESSED) == 0) {
            m_raw = raw;
            m_size = data->d_size;
            return true;
        }
        const char* ident = eu::elf_getident(elf, nullptr);
        Elf64_Chdr header;
        if (ident == nullptr || ident[EI_CLASS] != ELFCLASS64 || data->d_size < sizeof header) {
            return false;
        }
        std::memcpy(&header, raw, sizeof header);
        if (header.ch_type != ELFCOMPRESS_ZLIB || header.ch_size > kMaxSectionSize ||
            data->d_size - sizeof header > 0xFFFFFFFFu || !zl::open()) {
            return false;
        }
        m_compressed = true;
        m_size = header.ch_size;
        m_stream.next_in = const_cast<Bytef*>(raw + sizeof header);
        m_stream.avail_in = static_cast<uInt>(data->d_size - sizeof header);
        m_inflating =
            zl::inflateInit2_(&m_stream, 15, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) == Z_OK;
        return m_inflating;
    }

    std::size_t size() const { return m_size; }
    bool compressed() const { return m_compressed; }
    // Where a compressed section is decompressed to: room for its whole size, given before
    // the first upTo (without one, the section takes room of its own).
    void decompressInto(std::uint8_t* out) {
        if (m_done == 0) {
            m_own.reset();
            m_out = out;
        }
    }

    // The section's bytes up to `end` (fewer when it is shorter or cannot be decompressed).
    std::basic_string_view<std::uint8_t> upTo(std::uint64_t end) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(end, m_size));
        if (!m_compressed) {
            return {m_raw, wanted};
        }
        if (m_out == nullptr) {
            // Not filled in: what is never decompressed is never touched.
            m_own.reset(new (std::nothrow) std::uint8_t[m_size + 1]);
            m_out = m_own.get();
            if (m_out == nullptr) {
                return {};
            }
        }
        // In steps of at least 64 KiB: the callers ask for a little more at a time.
        const std::size_t target = std::min(m_size, std::max(wanted, m_done + (std::size_t(1) << 16)));
        while (m_done < wanted && !m_failed) {
            m_stream.next_out = m_out + m_done;
            m_stream.avail_out = static_cast<uInt>(std::min<std::size_t>(target - m_done, 0x40000000));
            const int result = zl::inflate(&m_stream, Z_SYNC_FLUSH);
            m_done = static_cast<std::size_t>(m_stream.next_out - m_out);
            if (result == Z_STREAM_END) {
                m_failed = m_done < m_size;
                break;
            }
            m_failed = result != Z_OK;
        }
        return {m_out, std::min(m_done, wanted)};
    }

private:
    const std::uint8_t* m_raw = nullptr;
    std::size_t m_size = 0;
    bool m_compressed = false;
    std::uint8_t* m_out = nullptr;
    std::unique_ptr<std::uint8_t[]> m_own;
    std::size_t m_done = 0;
    z_stream m_stream{};
    bool m_inflating = false;
    bool m_failed = false;
};

// The DWARF sections a unit is read with.
constexpr const char* kUnitSections[] = {
    ".debug_info",        ".debug_abbrev", ".debug_line",     ".debug_str",    ".debug_line_str",
    ".debug_str_offsets", ".debug_addr",   ".debug_rnglists", ".debug_ranges", ".debug_aranges"};

// A unit's header in .debug_info: where it ends, where its first DIE and its abbreviations lie.
struct UnitHeader {
    std::uint64_t end = 0;
    std::uint64_t die = 0;
    std::uint64_t abbreviations = 0;
    bool wide = false;                          // 64-bit DWARF: offsets of 8 bytes
    std::basic_string_view<std::uint8_t> bytes; // the image's .debug_info, once made
};

// The length field of a DWARF block at the reader's position (32- or 64-bit DWARF): the
// block's end, and whether offsets in it are 64-bit. False when it does not read.
bool blockLength(ByteReader& r, std::uint64_t& end, bool& wide) {
    const std::uint64_t start = r.position();
    std::uint64_t length = r.u32();
    wide = length == 0xFFFFFFFFu;
    if (wide) {
        length = r.u64();
    } else if (length >= 0xFFFFFFF0u) {
        return false;
    }
    end = r.position() + length;
    return r.ok() && end >= start && length <= kMaxSectionSize;
}

bool readUnitHeader(DebugSection& info, std::uint64_t at, UnitHeader& header) {
    const auto bytes = info.upTo(at + 32);
    ByteReader r(bytes.data(), bytes.size());
    bool& wide = header.wide;
    if (!r.seek(at) || !blockLength(r, header.end, wide)) {
        return false;
    }
    const std::uint16_t version = r.u16();
    if (version >= 5) {
        const std::uint8_t type = r.u8();
        if (type != DW_UT_compile && type != DW_UT_partial) {
            return false;
        }
        r.u8(); // address size
        header.abbreviations = wide ? r.u64() : r.u32();
    } else if (version >= 2) {
        header.abbreviations = wide ? r.u64() : r.u32();
        r.u8(); // address size
    } else {
        return false;
    }
    header.die = r.position();
    return r.ok() && header.end <= info.size();
}

// A unit's DW_AT_stmt_list, read from the attribute's bytes: libdw would check the offset
// against a .debug_line that is not read yet.
bool statementList(const Dwarf_Attribute& attr, const UnitHeader& header, std::uint64_t& offset) {
    if (attr.valp == nullptr) {
        return false;
    }
    std::size_t size = 0;
    switch (attr.form) {
    case DW_FORM_data4:
        size = 4;
        break;
    case DW_FORM_data8:
        size = 8;
        break;
    case DW_FORM_sec_offset:
        size = header.wide ? 8 : 4;
        break;
    default:
        return false;
    }
    if (attr.valp + size > header.bytes.data() + header.bytes.size() || attr.valp < header.bytes.data()) {
        return false;
    }
    offset = 0;
    std::memcpy(&offset, attr.valp, size); // little-endian, as the image is only made for this machine
    return true;
}

// The end of the abbreviation table at `at` (its last entry ends with a code of 0).
bool abbreviationsEnd(DebugSection& abbrev, std::uint64_t at, std::uint64_t& end) {
    for (std::uint64_t window = 4096;; window *= 2) {
        const auto bytes = abbrev.upTo(at + window);
        ByteReader r(bytes.data(), bytes.size());
        r.seek(at);
        while (r.ok()) {
            if (uleb(r) == 0) {
                break;
            }
            uleb(r); // tag
            r.u8();  // children
            for (std::uint64_t name = 1, form = 1; r.ok() && (name != 0 || form != 0);) {
                name = uleb(r);
                form = uleb(r);
                if (form == DW_FORM_implicit_const) {
                    sleb(r);
                }
            }
        }
        if (r.ok()) {
            end = r.position();
            return true;
        }
        if (bytes.size() < at + window || window > kMaxSectionSize) {
            return false; // the section (or what decompresses of it) ends inside the table
        }
    }
}

// The code ranges .debug_aranges gives each unit: (address, length, the unit's offset).
struct Arange {
    std::uint64_t address, length, unit;
};
bool readAranges(std::basic_string_view<std::uint8_t> data, std::vector<Arange>& ranges) {
    ByteReader r(data.data(), data.size());
    while (r.ok() && r.remaining() > 0) {
        const std::uint64_t start = r.position();
        std::uint64_t end = 0;
        bool wide = false;
        if (!blockLength(r, end, wide) || end > data.size()) {
            return false;
        }
        const std::uint16_t version = r.u16();
        const std::uint64_t unit = wide ? r.u64() : r.u32();
        const std::uint8_t addressSize = r.u8();
        const std::uint8_t segmentSize = r.u8();
        const std::uint64_t tuple = 2u * addressSize + segmentSize;
        if (version == 2 && (addressSize == 4 || addressSize == 8) && r.ok()) {
            // The tuples start at a multiple of their size from the set's start.
            r.seek(start + (r.position() - start + tuple - 1) / tuple * tuple);
            while (r.ok() && r.position() + tuple <= end) {
                r.skip(segmentSize);
                const std::uint64_t address = addressSize == 8 ? r.u64() : r.u32();
                const std::uint64_t length = addressSize == 8 ? r.u64() : r.u32();
                if (address == 0 && length == 0) {
                    break;
                }
                ranges.push_back({address, length, unit});
            }
        }
        r.seek(end);
    }
    return r.ok();
}

// Gives back pages mapped for an image.
struct Unmap {
    std::size_t size = 0;
    void operator()(char* p) const { ::munmap(p, size); }
};

// An ELF image in memory of a file's unit sections, uncompressed as far as they are read,
// and nothing else: libdw reads only what was decompressed of a system debug file. Each
// section has room for its whole size (compressed ones are decompressed in place; pages
// never reached are never touched); the headers name only the part read so far.
class DebugImage {
public:
    // False for a file that is not a 64-bit ELF file of this machine's byte order.
    bool lay(Elf* original, const std::vector<std::pair<std::string, DebugSection*>>& sections) {
        GElf_Ehdr from;
        const char* ident = eu::elf_getident(original, nullptr);
        if (eu::gelf_getehdr(original, &from) == nullptr || ident == nullptr ||
            ident[EI_CLASS] != ELFCLASS64 ||
            ident[EI_DATA] != (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB)) {
            return false;
        }
        m_header = Elf64_Ehdr{};
        std::memcpy(m_header.e_ident, ident, EI_NIDENT);
        m_header.e_type = from.e_type;
        m_header.e_machine = from.e_machine;
        m_header.e_version = static_cast<Elf64_Word>(from.e_version);
        m_header.e_flags = static_cast<Elf64_Word>(from.e_flags);
        m_header.e_ehsize = sizeof(Elf64_Ehdr);
        m_header.e_shentsize = sizeof(Elf64_Shdr);
        std::size_t at = sizeof(Elf64_Ehdr);
        m_names.assign(1, '\0');
        for (const auto& [name, section] : sections) {
            m_slots.push_back({name, section, at, static_cast<Elf64_Word>(m_names.size())});
            m_names += name;
            m_names += '\0';
            at = align(at + section->size());
        }
        m_namesName = static_cast<Elf64_Word>(m_names.size());
        m_names += ".shstrtab";
        m_names += '\0';
        m_namesAt = at;
        m_headersAt = align(at + m_names.size());
        m_size = m_headersAt + (m_slots.size() + 2) * sizeof(Elf64_Shdr);
        // Pages of the system's own: what is never decompressed is never touched, and
        // large pages spare a fault for every 4 KiB that is.
        if (!mappingFits(m_size)) {
            return false;
        }
        void* image = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (image == MAP_FAILED) {
            return false;
        }
        ::madvise(image, m_size, MADV_HUGEPAGE);
        m_image.reset(static_cast<char*>(image));
        m_image.get_deleter().size = m_size;
        for (Slot& slot : m_slots) {
            if (slot.section->compressed()) {
                slot.section->decompressInto(reinterpret_cast<std::uint8_t*>(m_image.get() + slot.at));
            }
        }
        return true;
    }

    // The image with these parts of the sections (name, bytes read); the others left out.
    // Valid until the next call.
    std::string_view
    with(const std::vector<std::pair<std::string, std::basic_string_view<std::uint8_t>>>& parts) {
        std::vector<Elf64_Shdr> headers(1); // [0]: none
        for (const auto& part : parts) {
            const std::basic_string_view<std::uint8_t> bytes = part.second;
            const auto slot = std::find_if(m_slots.begin(), m_slots.end(),
                                           [&part](const Slot& s) { return s.name == part.first; });
            if (slot == m_slots.end()) {
                continue;
            }
            char* place = m_image.get() + slot->at;
            if (!bytes.empty() && reinterpret_cast<const char*>(bytes.data()) != place) {
                std::memmove(place, bytes.data(), bytes.size()); // a section stored uncompressed
            }
            Elf64_Shdr h{};
            h.sh_name = slot->name_offset;
            h.sh_type = SHT_PROGBITS;
            h.sh_offset = slot->at;
            h.sh_size = bytes.size();
            h.sh_addralign = 1;
            headers.push_back(h);
        }
        Elf64_Shdr names{};
        names.sh_name = m_namesName;
        names.sh_type = SHT_STRTAB;
        names.sh_offset = m_namesAt;
        names.sh_size = m_names.size();
        names.sh_addralign = 1;
        headers.push_back(names);
        std::memcpy(m_image.get() + m_namesAt, m_names.data(), m_names.size());
        std::memcpy(m_image.get() + m_headersAt, headers.data(), headers.size() * sizeof(Elf64_Shdr));
        Elf64_Ehdr header = m_header;
        header.e_shoff = m_headersAt;
        header.e_shnum = static_cast<Elf64_Half>(headers.size());
        header.e_shstrndx = static_cast<Elf64_Half>(headers.size() - 1);
        std::memcpy(m_image.get(), &header, sizeof header);
        return {m_image.get(), m_headersAt + headers.size() * sizeof(Elf64_Shdr)};
    }

private:
    static std::size_t align(std::size_t n) { return (n + 7) & ~std::size_t(7); }
    struct Slot {
        std::string name;
        DebugSection* section;
        std::size_t at;
        Elf64_Word name_offset;
    };
    Elf64_Ehdr m_header{};
    std::vector<Slot> m_slots;
    std::string m_names;
    Elf64_Word m_namesName = 0;
    std::size_t m_namesAt = 0, m_headersAt = 0, m_size = 0;
    std::unique_ptr<char, Unmap> m_image;
};

// Depth of nested DIEs followed (functions in classes in functions in namespaces...).
constexpr std::size_t kMaxDieDepth = 256;

// An ELF file opened for reading; closes on destruction. Mapped whole where the address
// space holds it; else its headers and small sections are read as needed, and its DWARF
// information (sections of tens of megabytes, read whole) is not read.
class ElfFile {
public:
    explicit ElfFile(const std::string& path) {
        eu::elf_version(EV_CURRENT);
        m_fd = files::openRegularFile(path.c_str()); // a FIFO in its place is not waited on
        struct stat st {};
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0) {
            m_size = static_cast<std::uint64_t>(st.st_size);
            m_mapped = addressSpaceHolds(m_size);
            m_elf = eu::elf_begin(m_fd, m_mapped ? ELF_C_READ_MMAP : ELF_C_READ, nullptr);
        }
    }
    ~ElfFile() {
        if (m_dwarf != nullptr) {
            eu::dwarf_end(m_dwarf);
        }
        if (m_elf != nullptr) {
            eu::elf_end(m_elf);
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    Elf* elf() const { return m_elf; }
    // Whether its DWARF information can be read: the file is mapped. A file that has some
    // and is not mapped leaves its names out, a refusal counted by mappingFits.
    bool dwarfReadable() const { return m_mapped || !hasDebugInfo() || mappingFits(m_size); }
    Dwarf* dwarf() {
        if (m_dwarf == nullptr && m_elf != nullptr && dwarfReadable()) {
            m_dwarf = eu::dwarf_begin_elf(m_elf, DWARF_C_READ, nullptr);
        }
        return m_dwarf;
    }

private:
    bool hasDebugInfo() const {
        std::size_t names = 0;
        if (m_elf == nullptr || eu::elf_getshdrstrndx(m_elf, &names) != 0) {
            return false;
        }
        for (Elf_Scn* scn = eu::elf_nextscn(m_elf, nullptr); scn != nullptr;
             scn = eu::elf_nextscn(m_elf, scn)) {
            GElf_Shdr shdr;
            const char* name = eu::gelf_getshdr(scn, &shdr) != nullptr
                                   ? eu::elf_strptr(m_elf, names, shdr.sh_name)
                                   : nullptr;
            if (name != nullptr && std::strcmp(name, ".debug_info") == 0) {
                return true;
            }
        }
        return false;
    }

    int m_fd = -1;
    Elf* m_elf = nullptr;
    Dwarf* m_dwarf = nullptr;
    std::uint64_t m_size = 0;
    bool m_mapped = false;
};

constexpr const char* kNoRoomForDwarf = ": too little address space left to read its DWARF information";

bool codeFacts(ElfFile& file, const std::string& path, ElfCodeFacts& facts, std::string& error) {
    facts = ElfCodeFacts();
    Elf* elf = file.elf();
    if (elf == nullptr || eu::elf_kind(elf) != ELF_K_ELF) {
        error = path + ": not an ELF file";
        return false;
    }
    std::size_t count = 0;
    if (eu::elf_getphdrnum(elf, &count) != 0) {
        error = path + ": no program headers";
        return false;
    }
    bool found = false;
    for (std::size_t i = 0; i < count && !found; ++i) {
        GElf_Phdr phdr;
        if (eu::gelf_getphdr(elf, static_cast<int>(i), &phdr) != nullptr && phdr.p_type == PT_LOAD &&
            (phdr.p_flags & PF_X) != 0) {
            facts.codeStart = phdr.p_vaddr;
            facts.codeSize = phdr.p_memsz;
            found = true;
        }
    }
    if (!found) {
        error = path + ": no code segment";
        return false;
    }
    const void* id = nullptr;
    const ssize_t size = eu::dwelf_elf_gnu_build_id(elf, &id);
    static constexpr char kHex[] = "0123456789abcdef";
    for (ssize_t i = 0; id != nullptr && i < size; ++i) {
        const auto byte = static_cast<const unsigned char*>(id)[i];
        facts.buildId += kHex[byte >> 4];
        facts.buildId += kHex[byte & 15];
    }
    return true;
}

std::string_view baseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The linkage name, looked up through abstract origins and specifications; nullptr
// when the function has none (constructors, destructors, C functions).
const char* linkageName(Dwarf_Die* die) {
    Dwarf_Attribute attr;
    if (eu::dwarf_attr_integrate(die, DW_AT_linkage_name, &attr) != nullptr ||
        eu::dwarf_attr_integrate(die, DW_AT_MIPS_linkage_name, &attr) != nullptr) {
        return eu::dwarf_formstring(&attr);
    }
    return nullptr;
}

std::string plainName(Dwarf_Die* die) {
    Dwarf_Attribute attr;
    if (eu::dwarf_attr_integrate(die, DW_AT_name, &attr) != nullptr) {
        if (const char* name = eu::dwarf_formstring(&attr)) {
            return name;
        }
    }
    return {};
}

// Function symbols of the file by address (the first name at an address wins).
using SymbolNames = std::unordered_map<std::uint64_t, const char*>;

struct CodeRange {
    std::uint64_t start, end;
};

class DwarfWalker {
public:
    DwarfWalker(SymbolTables& tables, const ElfCodeFacts& facts, const SymbolNames& symbols,
                std::basic_string_view<std::uint8_t> lineSection)
        : m_tables(tables), m_facts(facts), m_symbols(symbols), m_lineSection(lineSection) {}

    void readUnit(Dwarf_Die* cu) {
        const char* cuName = eu::dwarf_diename(cu);
        m_unit = cuName != nullptr ? baseName(cuName) : std::string_view();
        Dwarf_Attribute attr;
        const char* dir =
            eu::dwarf_attr(cu, DW_AT_comp_dir, &attr) != nullptr ? eu::dwarf_formstring(&attr) : nullptr;
        m_compDir = dir != nullptr ? dir : "";
        m_fileIds.clear();
        m_files = nullptr;
        m_fileCount = 0;
        eu::dwarf_getsrcfiles(cu, &m_files, &m_fileCount);
        readLines(cu);
        walk(cu);
        addProcedures();
    }

    std::vector<CodeRange>& covered() { return m_covered; }

private:
    // The unit's functions, into the tables. Of several at one start in one unit (the
    // aliases an assembler source declares: "__clone3", "__GI___clone3", "clone3") the
    // last one names the code, as a debugger shows it; across units the first stays, as
    // addr2line has it.
    void addProcedures() {
        for (const Procedure& p : m_procedures) {
            m_tables.addProcedure(p.start, p.length, p.name);
        }
        m_procedures.clear();
        m_procedureAt.clear();
    }

    bool toOffset(Dwarf_Addr address, std::uint64_t& offset) const {
        if (address < m_facts.codeStart || address - m_facts.codeStart >= m_facts.codeSize) {
            return false;
        }
        offset = address - m_facts.codeStart;
        return true;
    }

    // Relative names are taken from the compilation folder, as debuggers and addr2line
    // show them (without the ".." steps).
    std::uint32_t fileId(const char* path) {
        if (path == nullptr) {
            return 0;
        }
        const auto [it, added] = m_fileIds.try_emplace(path, 0);
        if (added) {
            const std::filesystem::path full = path[0] == '/' || m_compDir.empty()
                                                   ? std::filesystem::path(path)
                                                   : std::filesystem::path(m_compDir + "/" + path);
            it->second = m_tables.addFile(m_unit, full.lexically_normal().string());
        }
        return it->second;
    }

    // The name addr2line and a debugger show: the linkage name demangled; without one
    // (constructors, destructors), a C++ symbol at the function's entry; else the plain
    // name (a C function: its symbol at the entry may be any of its aliases), else any
    // symbol there.
    std::string functionName(Dwarf_Die* die, std::uint64_t entry) {
        if (const char* linkage = linkageName(die)) {
            return demangledName(linkage);
        }
        const auto symbol = m_symbols.find(entry);
        const bool mangled =
            symbol != m_symbols.end() && std::string_view(symbol->second).rfind("_Z", 0) == 0;
        std::string plain = mangled ? std::string() : plainName(die);
        if (!plain.empty()) {
            return plain;
        }
        return symbol != m_symbols.end() ? readableExportName(symbol->second) : std::string();
    }

    // The unit's line program, decoded by sequence (libdw's sorted table mixes the rows
    // of two sequences that meet at one address).
    void readLines(Dwarf_Die* cu) {
        Dwarf_Attribute attr;
        Dwarf_Word offset = 0;
        if (m_lineSection.empty() || eu::dwarf_attr(cu, DW_AT_stmt_list, &attr) == nullptr ||
            eu::dwarf_formudata(&attr, &offset) != 0) {
            return;
        }
        m_rows.clear();
        decodeLineProgram(m_lineSection.data(), m_lineSection.size(), offset, m_rows);
        for (const LineRow& row : m_rows) {
            std::uint64_t at;
            if (!toOffset(row.address, at)) {
                continue;
            }
            const char* path = m_files != nullptr && row.file < m_fileCount
                                   ? eu::dwarf_filesrc(m_files, row.file, nullptr, nullptr)
                                   : nullptr;
            m_tables.addLine(at, row.line, fileId(path));
        }
    }

    template <class F> void eachRange(Dwarf_Die* die, F&& f) {
        Dwarf_Addr base, start, end;
        ptrdiff_t at = 0;
        for (int n = 0; n < 100000 && (at = eu::dwarf_ranges(die, at, &base, &start, &end)) > 0; ++n) {
            std::uint64_t offset;
            if (end > start && toOffset(start, offset)) {
                f(offset, std::min<std::uint64_t>(end - start, m_facts.codeSize - offset));
            }
        }
    }

    // Every DIE below `root`: functions start a fresh chain of inlined calls, inlined
    // calls add to the chain they sit in.
    void walk(Dwarf_Die* root) {
        struct Level {
            Dwarf_Die die;
            std::uint32_t inlineId;
        };
        std::vector<Level> stack;
        Dwarf_Die child;
        if (eu::dwarf_child(root, &child) == 0) {
            stack.push_back({child, 0});
        }
        while (!stack.empty()) {
            Level level = stack.back();
            stack.pop_back();
            Dwarf_Die die = level.die;
            Dwarf_Die next;
            if (eu::dwarf_siblingof(&die, &next) == 0) {
                stack.push_back({next, level.inlineId});
            }
            std::uint32_t inlineId = level.inlineId;
            const int tag = eu::dwarf_tag(&die);
            if (tag == DW_TAG_subprogram) {
                inlineId = 0;
                bool named = false;
                std::string name;
                eachRange(&die, [&](std::uint64_t offset, std::uint64_t length) {
                    if (!named) {
                        name = functionName(&die, offset + m_facts.codeStart);
                        named = true;
                    }
                    addProcedure(offset, length, name);
                    m_tables.addUnit(offset, length, m_unit);
                    m_covered.push_back({offset, offset + length});
                });
            } else if (tag == DW_TAG_inlined_subroutine) {
                Dwarf_Attribute attr;
                Dwarf_Word callFile = 0, callLine = 0;
                if (eu::dwarf_attr(&die, DW_AT_call_file, &attr) != nullptr) {
                    eu::dwarf_formudata(&attr, &callFile);
                }
                if (eu::dwarf_attr(&die, DW_AT_call_line, &attr) != nullptr) {
                    eu::dwarf_formudata(&attr, &callLine);
                }
                const char* file = m_files != nullptr && callFile < m_fileCount
                                       ? eu::dwarf_filesrc(m_files, callFile, nullptr, nullptr)
                                       : nullptr;
                const char* linkage = linkageName(&die);
                inlineId = m_tables.addInline(
                    level.inlineId, linkage ? demangledName(linkage) : plainName(&die), fileId(file),
                    static_cast<std::uint32_t>(std::min<Dwarf_Word>(callLine, 0xFFFFFFFFu)));
                eachRange(&die, [&](std::uint64_t offset, std::uint64_t length) {
                    m_tables.addInlineRange(offset, length, inlineId);
                });
            }
            if (stack.size() < kMaxDieDepth && eu::dwarf_haschildren(&die) > 0 &&
                eu::dwarf_child(&die, &child) == 0) {
                stack.push_back({child, inlineId});
            }
        }
    }

    SymbolTables& m_tables;
    const ElfCodeFacts& m_facts;
    const SymbolNames& m_symbols;
    std::basic_string_view<std::uint8_t> m_lineSection;
    std::vector<LineRow> m_rows;
    std::string_view m_unit;
    std::string m_compDir;
    std::unordered_map<const char*, std::uint32_t> m_fileIds;
    Dwarf_Files* m_files = nullptr;
    std::size_t m_fileCount = 0;
    std::vector<CodeRange> m_covered;
    struct Procedure {
        std::uint64_t start, length;
        std::string name;
    };
    std::vector<Procedure> m_procedures;
    std::unordered_map<std::uint64_t, std::size_t> m_procedureAt;

    void addProcedure(std::uint64_t start, std::uint64_t length, std::string name) {
        const auto [at, added] = m_procedureAt.try_emplace(start, m_procedures.size());
        if (added) {
            m_procedures.push_back({start, length, std::move(name)});
        } else if (!name.empty()) {
            m_procedures[at->second].name = std::move(name);
        }
    }
};

// Calls f(address, size, name) for each function symbol in the code segment: the full
// .symtab when there is one (unless `exportsOnly`), else the exported .dynsym.
template <class F>
void forEachFunctionSymbol(Elf* elf, const ElfCodeFacts& facts, F&& f, bool exportsOnly = false) {
    Elf_Scn* wanted = nullptr;
    for (const Elf64_Word type : {SHT_SYMTAB, SHT_DYNSYM}) {
        if (exportsOnly && type == SHT_SYMTAB) {
            continue;
        }
        for (Elf_Scn* scn = eu::elf_nextscn(elf, nullptr); scn != nullptr && wanted == nullptr;
             scn = eu::elf_nextscn(elf, scn)) {
            GElf_Shdr shdr;
            if (eu::gelf_getshdr(scn, &shdr) != nullptr && shdr.sh_type == type) {
                wanted = scn;
            }
        }
    }
    GElf_Shdr shdr;
    Elf_Data* data = wanted != nullptr ? eu::elf_getdata(wanted, nullptr) : nullptr;
    if (data == nullptr || eu::gelf_getshdr(wanted, &shdr) == nullptr || shdr.sh_entsize == 0) {
        return;
    }
    const std::size_t count = shdr.sh_size / shdr.sh_entsize;
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Sym sym;
        if (eu::gelf_getsym(data, static_cast<int>(i), &sym) == nullptr ||
            GELF_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_shndx == SHN_UNDEF ||
            (exportsOnly && GELF_ST_BIND(sym.st_info) == STB_LOCAL) || sym.st_value < facts.codeStart ||
            sym.st_value - facts.codeStart >= facts.codeSize) {
            continue;
        }
        const char* name = eu::elf_strptr(elf, shdr.sh_link, sym.st_name);
        if (name != nullptr && *name != '\0') {
            f(sym.st_value, sym.st_size, name);
        }
    }
}

// Function symbols whose start no range of `covered` (sorted) holds. Of the names at one
// address (a routine and its aliases: "__clone3", "__GI___clone3", "clone3") the one a
// debugger shows is taken: the last in byte order, which puts the public name after
// the underscored internal ones.
bool inRanges(const std::vector<CodeRange>& ranges, std::uint64_t offset) {
    const auto it = std::upper_bound(ranges.begin(), ranges.end(), offset,
                                     [](std::uint64_t v, const CodeRange& r) { return v < r.start; });
    return it != ranges.begin() && offset < (it - 1)->end;
}

// `within` (sorted; empty: all the code) bounds the symbols taken.
struct ChosenSymbol {
    std::uint64_t offset;
    std::uint64_t size;
    const char* name;
};
std::vector<ChosenSymbol> chooseSymbols(Elf* elf, const ElfCodeFacts& facts,
                                        const std::vector<CodeRange>& covered,
                                        const std::vector<CodeRange>& within) {
    std::unordered_map<std::uint64_t, std::size_t> at; // offset -> index in chosen
    std::vector<ChosenSymbol> chosen;
    forEachFunctionSymbol(elf, facts, [&](std::uint64_t address, std::uint64_t size, const char* name) {
        const std::uint64_t offset = address - facts.codeStart;
        if (inRanges(covered, offset) || (!within.empty() && !inRanges(within, offset))) {
            return;
        }
        const auto [it, added] = at.try_emplace(offset, chosen.size());
        if (added) {
            chosen.push_back({offset, size, name});
        } else if (std::string_view(name) > std::string_view(chosen[it->second].name)) {
            chosen[it->second] = {offset, std::max(size, chosen[it->second].size), name};
        }
    });
    for (ChosenSymbol& symbol : chosen) {
        symbol.size = std::min<std::uint64_t>(symbol.size, facts.codeSize - symbol.offset);
    }
    return chosen;
}

void addSymbols(Elf* elf, const ElfCodeFacts& facts, const std::vector<CodeRange>& covered,
                SymbolTables& tables, const std::vector<CodeRange>& within = {}) {
    for (const ChosenSymbol& symbol : chooseSymbols(elf, facts, covered, within)) {
        tables.addProcedure(symbol.offset, symbol.size, readableExportName(symbol.name));
        tables.addUnit(symbol.offset, symbol.size, {});
    }
}

// The bytes of a section (uncompressed), empty when the file has none.
std::basic_string_view<std::uint8_t> sectionData(Elf* elf, const char* wanted) {
    std::size_t names = 0;
    if (eu::elf_getshdrstrndx(elf, &names) != 0) {
        return {};
    }
    for (Elf_Scn* scn = eu::elf_nextscn(elf, nullptr); scn != nullptr; scn = eu::elf_nextscn(elf, scn)) {
        GElf_Shdr shdr;
        const char* name =
            eu::gelf_getshdr(scn, &shdr) != nullptr ? eu::elf_strptr(elf, names, shdr.sh_name) : nullptr;
        if (name == nullptr || std::string_view(name) != wanted || shdr.sh_type == SHT_NOBITS) {
            continue;
        }
        if ((shdr.sh_flags & SHF_COMPRESSED) != 0 && eu::elf_compress(scn, 0, 0) < 0) {
            return {};
        }
        Elf_Data* data = eu::elf_getdata(scn, nullptr);
        if (data == nullptr || data->d_buf == nullptr) {
            return {};
        }
        return {static_cast<const std::uint8_t*>(data->d_buf), data->d_size};
    }
    return {};
}

} // namespace

bool readElfCodeFacts(const std::string& path, ElfCodeFacts& facts, std::string& error) {
    facts = ElfCodeFacts();
    if (!eu::open(error)) {
        return false;
    }
    ElfFile file(path);
    return codeFacts(file, path, facts, error);
}

bool readDwarfTables(const std::string& path, SymbolTables& tables, ElfCodeFacts& facts, std::string& error) {
    tables = SymbolTables();
    if (!eu::open(error)) {
        return false;
    }
    ElfFile file(path);
    if (!codeFacts(file, path, facts, error)) {
        return false;
    }
    tables.setCodeSize(facts.codeSize);
    if (file.dwarf() == nullptr) {
        error = path + (file.dwarfReadable() ? ": no DWARF information" : kNoRoomForDwarf);
        return false;
    }
    SymbolNames symbols;
    forEachFunctionSymbol(file.elf(), facts,
                          [&symbols](std::uint64_t address, std::uint64_t, const char* name) {
                              symbols.try_emplace(address, name);
                          });
    DwarfWalker walker(tables, facts, symbols, sectionData(file.elf(), ".debug_line"));
    {
        Dwarf* dwarf = file.dwarf();
        Dwarf_CU* cu = nullptr;
        Dwarf_Die cuDie;
        Dwarf_Half version;
        std::uint8_t unitType;
        while (eu::dwarf_get_units(dwarf, cu, &cu, &version, &unitType, &cuDie, nullptr) == 0) {
            if (unitType == DW_UT_compile || unitType == DW_UT_partial) {
                walker.readUnit(&cuDie);
            }
        }
    }
    auto& covered = walker.covered();
    std::sort(covered.begin(), covered.end(),
              [](const CodeRange& a, const CodeRange& b) { return a.start < b.start; });
    addSymbols(file.elf(), facts, covered, tables);
    tables.finish();
    return true;
}

// The file a DwarfUnits reads: its sections, and what libdw reads of them (the file
// itself, or an image of the parts decompressed).
struct DwarfUnits::File {
    explicit File(const std::string& path) : elf(path) {}
    ~File() { closeImage(); }

    // The unit sections the file has; false when it has no .debug_info or one does not read.
    bool openSections() {
        Elf* e = elf.elf();
        std::size_t names = 0;
        if (!elf.dwarfReadable()) {
            return false; // its sections would be read whole
        }
        if (eu::elf_getshdrstrndx(e, &names) != 0) {
            return false;
        }
        for (Elf_Scn* scn = eu::elf_nextscn(e, nullptr); scn != nullptr; scn = eu::elf_nextscn(e, scn)) {
            GElf_Shdr shdr;
            const char* name =
                eu::gelf_getshdr(scn, &shdr) != nullptr ? eu::elf_strptr(e, names, shdr.sh_name) : nullptr;
            if (name == nullptr ||
                std::none_of(std::begin(kUnitSections), std::end(kUnitSections),
                             [name](const char* wanted) { return std::strcmp(name, wanted) == 0; })) {
                continue;
            }
            auto section = std::make_unique<DebugSection>();
            if (!section->open(e, scn)) {
                return false;
            }
            compressed = compressed || section->compressed();
            sections.emplace(name, std::move(section));
        }
        return sections.count(".debug_info") != 0;
    }
    DebugSection* section(const char* name) {
        const auto it = sections.find(name);
        return it != sections.end() ? it->second.get() : nullptr;
    }

    // Lays the image out, before anything is decompressed: the sections are decompressed
    // into it. False for a file it cannot be made of.
    bool layImage() {
        if (!imageLaid) {
            std::vector<std::pair<std::string, DebugSection*>> all;
            for (const auto& [name, section] : sections) {
                if (name != ".debug_aranges") { // read here, not by libdw
                    all.emplace_back(name, section.get());
                }
            }
            imageLaid = image.lay(elf.elf(), all);
        }
        return imageLaid;
    }
    // libdw over an image of these parts of the sections; false when it does not read.
    bool openImage(const std::vector<std::pair<std::string, std::basic_string_view<std::uint8_t>>>& parts) {
        closeImage();
        if (!layImage()) {
            return false;
        }
        const std::string_view bytes = image.with(parts);
        imageElf = eu::elf_memory(const_cast<char*>(bytes.data()), bytes.size());
        imageDwarf = imageElf != nullptr ? eu::dwarf_begin_elf(imageElf, DWARF_C_READ, nullptr) : nullptr;
        return imageDwarf != nullptr;
    }
    void closeImage() {
        if (imageDwarf != nullptr) {
            eu::dwarf_end(imageDwarf);
        }
        if (imageElf != nullptr) {
            eu::elf_end(imageElf);
        }
        imageDwarf = nullptr;
        imageElf = nullptr;
    }

    ElfFile elf;
    std::unordered_map<std::string, std::unique_ptr<DebugSection>> sections;
    bool compressed = false;
    DebugImage image;
    bool imageLaid = false;
    Elf* imageElf = nullptr;
    Dwarf* imageDwarf = nullptr;
};

DwarfUnits::DwarfUnits() = default;
DwarfUnits::~DwarfUnits() = default;

void DwarfUnits::close() {
    m_file.reset();
}

bool DwarfUnits::open(const std::string& path, ElfCodeFacts& facts, SymbolTables& outside, SymbolTables& all,
                      std::string& error) {
    close();
    m_ranges.clear();
    m_units.clear();
    outside = SymbolTables();
    all = SymbolTables();
    if (!eu::open(error)) {
        return false;
    }
    auto file = std::make_unique<File>(path);
    if (!codeFacts(file->elf, path, facts, error)) {
        return false;
    }
    if (!file->openSections()) {
        error = path +
                (file->elf.dwarfReadable() ? ": no DWARF information it can read in parts" : kNoRoomForDwarf);
        return false;
    }
    // The units' ranges, read here rather than by libdw: it would decompress every section
    // of a system debug file before it gives them.
    std::vector<Arange> aranges;
    DebugSection* arangesSection = file->section(".debug_aranges");
    if (arangesSection == nullptr || !readAranges(arangesSection->upTo(arangesSection->size()), aranges) ||
        aranges.empty()) {
        error = path + ": no address ranges of its compilation units";
        return false;
    }
    std::unordered_map<std::uint64_t, std::uint32_t> numbers;
    for (const Arange& a : aranges) {
        if (a.length == 0 || a.address < facts.codeStart || a.address - facts.codeStart >= facts.codeSize) {
            continue;
        }
        const std::uint64_t start = a.address - facts.codeStart;
        const auto [it, added] = numbers.try_emplace(a.unit, static_cast<std::uint32_t>(m_units.size()));
        if (added) {
            m_units.push_back(a.unit);
        }
        m_ranges.push_back(
            {start, start + std::min<std::uint64_t>(a.length, facts.codeSize - start), it->second});
    }
    // In the units' order where several describe the same code (DwarfUnits' users take the first).
    std::stable_sort(m_ranges.begin(), m_ranges.end(),
                     [](const UnitRange& a, const UnitRange& b) { return a.start < b.start; });
    std::vector<CodeRange> units;
    for (const UnitRange& r : m_ranges) {
        units.push_back({r.start, r.end});
    }
    std::sort(units.begin(), units.end(),
              [](const CodeRange& a, const CodeRange& b) { return a.start < b.start; });
    outside.setCodeSize(facts.codeSize);
    all.setCodeSize(facts.codeSize);
    addSymbols(file->elf.elf(), facts, units, outside);
    addSymbols(file->elf.elf(), facts, {}, all);
    outside.finish();
    all.finish();
    m_path = path;
    m_facts = facts;
    m_file = std::move(file);
    return true;
}

bool DwarfUnits::readUnits(const std::vector<std::uint32_t>& units, SymbolTables& tables,
                           std::string& error) {
    if (!m_file) {
        auto file = std::make_unique<File>(m_path);
        ElfCodeFacts facts;
        if (!eu::open(error) || !codeFacts(file->elf, m_path, facts, error)) {
            return false;
        }
        if (facts.buildId != m_facts.buildId || facts.codeStart != m_facts.codeStart ||
            facts.codeSize != m_facts.codeSize || !file->openSections()) {
            error = m_path + ": changed since it was first read";
            return false;
        }
        m_file = std::move(file);
    }
    File& file = *m_file;
    if (file.compressed && !file.layImage()) {
        error = m_path + ": its DWARF information does not read";
        return false;
    }
    DebugSection& info = *file.section(".debug_info");
    std::vector<UnitHeader> headers;
    std::uint64_t infoEnd = 0;
    for (const std::uint32_t unit : units) {
        UnitHeader header;
        if (unit < m_units.size() && readUnitHeader(info, m_units[unit], header)) {
            headers.push_back(header);
            infoEnd = std::max(infoEnd, header.end);
        }
    }
    Dwarf* dwarf = nullptr;
    Elf* lines = file.elf.elf();
    if (!file.compressed) {
        dwarf = file.elf.dwarf();
    } else {
        // libdw reads an image of what the units need: .debug_info up to their end, the
        // abbreviations up to the end of their tables, .debug_line up to the end of their
        // programs, the small sections whole. The image is made twice: the units' first
        // DIEs say where their line programs lie.
        std::vector<std::pair<std::string, std::basic_string_view<std::uint8_t>>> parts;
        parts.emplace_back(".debug_info", info.upTo(infoEnd));
        if (DebugSection* abbrev = file.section(".debug_abbrev")) {
            std::uint64_t abbrevEnd = 0;
            for (const UnitHeader& header : headers) {
                std::uint64_t end = 0;
                if (abbreviationsEnd(*abbrev, header.abbreviations, end)) {
                    abbrevEnd = std::max(abbrevEnd, end);
                }
            }
            parts.emplace_back(".debug_abbrev", abbrev->upTo(abbrevEnd));
        }
        for (const char* name : {".debug_str", ".debug_line_str", ".debug_str_offsets", ".debug_addr",
                                 ".debug_rnglists", ".debug_ranges"}) {
            if (DebugSection* section = file.section(name)) {
                parts.emplace_back(name, section->upTo(section->size()));
            }
        }
        if (!file.openImage(parts)) {
            error = m_path + ": its DWARF information does not read";
            return false;
        }
        // The .debug_info the attributes point into (the image holds it where it was read).
        for (UnitHeader& header : headers) {
            header.bytes = parts[0].second;
        }
        std::uint64_t lineEnd = 0;
        DebugSection* line = file.section(".debug_line");
        for (const UnitHeader& header : headers) {
            Dwarf_Die cu;
            Dwarf_Attribute attr;
            std::uint64_t offset = 0;
            if (line != nullptr && eu::dwarf_offdie(file.imageDwarf, header.die, &cu) != nullptr &&
                eu::dwarf_attr(&cu, DW_AT_stmt_list, &attr) != nullptr &&
                statementList(attr, header, offset)) {
                const auto bytes = line->upTo(offset + 12);
                ByteReader r(bytes.data(), bytes.size());
                std::uint64_t end = 0;
                bool wide = false;
                if (r.seek(offset) && blockLength(r, end, wide)) {
                    lineEnd = std::max(lineEnd, end);
                }
            }
        }
        if (line != nullptr) {
            parts.emplace_back(".debug_line", line->upTo(lineEnd));
        }
        if (!file.openImage(parts)) {
            error = m_path + ": its DWARF information does not read";
            return false;
        }
        dwarf = file.imageDwarf;
        lines = file.imageElf;
    }
    if (dwarf == nullptr) {
        error = m_path + ": its DWARF information does not read";
        return false;
    }
    Elf* elf = file.elf.elf();
    tables.setCodeSize(m_facts.codeSize);
    SymbolNames symbols;
    forEachFunctionSymbol(elf, m_facts, [&symbols](std::uint64_t address, std::uint64_t, const char* name) {
        symbols.try_emplace(address, name);
    });
    DwarfWalker walker(tables, m_facts, symbols, sectionData(lines, ".debug_line"));
    std::vector<Dwarf_Off> imported; // partial units the units take in, each read once
    for (const UnitHeader& header : headers) {
        Dwarf_Die cu;
        if (eu::dwarf_offdie(dwarf, header.die, &cu) == nullptr) {
            continue;
        }
        walker.readUnit(&cu);
        Dwarf_Die child;
        for (int more = eu::dwarf_child(&cu, &child); more == 0; more = eu::dwarf_siblingof(&child, &child)) {
            Dwarf_Attribute attr;
            Dwarf_Die partial;
            if (eu::dwarf_tag(&child) == DW_TAG_imported_unit &&
                eu::dwarf_attr(&child, DW_AT_import, &attr) != nullptr &&
                eu::dwarf_formref_die(&attr, &partial) != nullptr &&
                std::find(imported.begin(), imported.end(), eu::dwarf_dieoffset(&partial)) ==
                    imported.end()) {
                imported.push_back(eu::dwarf_dieoffset(&partial));
                walker.readUnit(&partial);
            }
        }
    }
    std::vector<CodeRange> within;
    for (const std::uint32_t unit : units) {
        for (const UnitRange& r : m_ranges) {
            if (r.unit == unit) {
                within.push_back({r.start, r.end});
            }
        }
    }
    auto& covered = walker.covered();
    std::sort(covered.begin(), covered.end(),
              [](const CodeRange& a, const CodeRange& b) { return a.start < b.start; });
    std::sort(within.begin(), within.end(),
              [](const CodeRange& a, const CodeRange& b) { return a.start < b.start; });
    if (!within.empty()) {
        addSymbols(elf, m_facts, covered, tables, within);
    }
    file.closeImage();
    return true;
}

bool readElfSymbolsFor(const std::string& path, const ElfCodeFacts& expected,
                       const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
                       SymbolTables& tables, std::string& error) {
    if (!eu::open(error)) {
        return false;
    }
    ElfFile file(path);
    ElfCodeFacts facts;
    if (!codeFacts(file, path, facts, error)) {
        return false;
    }
    if (facts.buildId != expected.buildId || facts.codeStart != expected.codeStart ||
        facts.codeSize != expected.codeSize) {
        error = path + ": changed since it was first read";
        return false;
    }
    std::vector<ChosenSymbol> chosen = chooseSymbols(file.elf(), facts, {}, {});
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const ChosenSymbol& a, const ChosenSymbol& b) { return a.offset < b.offset; });
    // Where the whole table ends each symbol: the same table without names, which costs
    // little (the names are demangled below for the few taken).
    SymbolTables whole;
    whole.setCodeSize(facts.codeSize);
    for (const ChosenSymbol& symbol : chosen) {
        whole.addProcedure(symbol.offset, symbol.size, {});
        whole.addUnit(symbol.offset, symbol.size, {});
    }
    whole.finish();
    const auto& procedures = whole.procedures(); // one per chosen symbol, in its order
    // A look-up in a range sees the symbols from up to eight before its first one (a
    // covering symbol looked for backwards), and the one after its last (the last's end).
    constexpr std::size_t kBefore = 9;
    std::vector<bool> taken(procedures.size(), false);
    for (const auto& [start, end] : ranges) {
        const auto byStart = [](const SymbolTables::Range& r, std::uint64_t v) { return r.start < v; };
        const std::size_t first = static_cast<std::size_t>(
            std::lower_bound(procedures.begin(), procedures.end(), start, byStart) - procedures.begin());
        const std::size_t last = static_cast<std::size_t>(
            std::lower_bound(procedures.begin(), procedures.end(), end, byStart) - procedures.begin());
        for (std::size_t i = first > kBefore ? first - kBefore : 0; i < std::min(last + 1, procedures.size());
             ++i) {
            taken[i] = true;
        }
    }
    tables.setCodeSize(facts.codeSize);
    for (std::size_t i = 0; i < procedures.size() && i < chosen.size(); ++i) {
        if (taken[i]) {
            tables.addProcedure(procedures[i].start, procedures[i].end - procedures[i].start,
                                readableExportName(chosen[i].name));
            tables.addUnit(chosen[i].offset, chosen[i].size, {});
        }
    }
    return true;
}

bool readElfSymbolTables(const std::string& path, SymbolTables& tables, ElfCodeFacts& facts,
                         std::string& error) {
    tables = SymbolTables();
    if (!eu::open(error)) {
        return false;
    }
    ElfFile file(path);
    if (!codeFacts(file, path, facts, error)) {
        return false;
    }
    tables.setCodeSize(facts.codeSize);
    addSymbols(file.elf(), facts, {}, tables);
    tables.finish();
    return true;
}

bool readElfExports(const std::string& path, std::vector<ElfExport>& exports, std::string& error) {
    exports.clear();
    if (!eu::open(error)) {
        return false;
    }
    ElfFile file(path);
    ElfCodeFacts facts;
    if (!codeFacts(file, path, facts, error)) {
        return false;
    }
    forEachFunctionSymbol(
        file.elf(), facts,
        [&](std::uint64_t address, std::uint64_t size, const char* name) {
            exports.push_back({address - facts.codeStart, size, name});
        },
        true);
    std::sort(exports.begin(), exports.end(),
              [](const ElfExport& a, const ElfExport& b) { return a.offset < b.offset; });
    return true;
}

} // namespace hj::capture
