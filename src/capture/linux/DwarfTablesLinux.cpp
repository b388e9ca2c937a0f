#include "capture/DwarfTables.h"

#include "capture/DwarfLineProgram.h"
#include "capture/ProcedureName.h"
#include "dynload/SystemLibrary.h"

#include <algorithm>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwelf.h>
#include <fcntl.h>
#include <filesystem>
#include <gelf.h>
#include <libelf.h>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <vector>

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
decltype(&::elf_getphdrnum) elf_getphdrnum = nullptr;
decltype(&::elf_getshdrstrndx) elf_getshdrstrndx = nullptr;
decltype(&::elf_kind) elf_kind = nullptr;
decltype(&::elf_nextscn) elf_nextscn = nullptr;
decltype(&::elf_strptr) elf_strptr = nullptr;
decltype(&::elf_version) elf_version = nullptr;
decltype(&::gelf_getphdr) gelf_getphdr = nullptr;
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
        l.bind(elf_getphdrnum, "elf_getphdrnum");
        l.bind(elf_getshdrstrndx, "elf_getshdrstrndx");
        l.bind(elf_kind, "elf_kind");
        l.bind(elf_nextscn, "elf_nextscn");
        l.bind(elf_strptr, "elf_strptr");
        l.bind(elf_version, "elf_version");
        l.bind(gelf_getphdr, "gelf_getphdr");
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

// Depth of nested DIEs followed (functions in classes in functions in namespaces...).
constexpr std::size_t kMaxDieDepth = 256;

// An ELF file opened for reading; closes on destruction.
class ElfFile {
public:
    explicit ElfFile(const std::string& path) {
        eu::elf_version(EV_CURRENT);
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd >= 0) {
            m_elf = eu::elf_begin(m_fd, ELF_C_READ_MMAP, nullptr);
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
    Dwarf* dwarf() {
        if (m_dwarf == nullptr && m_elf != nullptr) {
            m_dwarf = eu::dwarf_begin_elf(m_elf, DWARF_C_READ, nullptr);
        }
        return m_dwarf;
    }

private:
    int m_fd = -1;
    Elf* m_elf = nullptr;
    Dwarf* m_dwarf = nullptr;
};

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
void addSymbols(Elf* elf, const ElfCodeFacts& facts, const std::vector<CodeRange>& covered,
                SymbolTables& tables, const std::vector<CodeRange>& within = {}) {
    struct Symbol {
        std::uint64_t size;
        const char* name;
    };
    std::unordered_map<std::uint64_t, Symbol> chosen;
    std::vector<std::uint64_t> order;
    forEachFunctionSymbol(elf, facts, [&](std::uint64_t address, std::uint64_t size, const char* name) {
        const std::uint64_t offset = address - facts.codeStart;
        if (inRanges(covered, offset) || (!within.empty() && !inRanges(within, offset))) {
            return;
        }
        const auto [at, added] = chosen.try_emplace(offset, Symbol{size, name});
        if (added) {
            order.push_back(offset);
        } else if (std::string_view(name) > std::string_view(at->second.name)) {
            at->second = {std::max(size, at->second.size), name};
        }
    });
    for (const std::uint64_t offset : order) {
        const Symbol& symbol = chosen.at(offset);
        const std::uint64_t size = std::min<std::uint64_t>(symbol.size, facts.codeSize - offset);
        tables.addProcedure(offset, size, readableExportName(symbol.name));
        tables.addUnit(offset, size, {});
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
        error = path + ": no DWARF information";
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

struct DwarfUnits::File {
    explicit File(const std::string& path) : elf(path) {}
    ElfFile elf;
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
    Dwarf* dwarf = file->elf.dwarf();
    if (dwarf == nullptr) {
        error = path + ": no DWARF information";
        return false;
    }
    Dwarf_Aranges* aranges = nullptr;
    std::size_t count = 0;
    if (eu::dwarf_getaranges(dwarf, &aranges, &count) != 0 || count == 0) {
        error = path + ": no address ranges of its compilation units";
        return false;
    }
    std::unordered_map<Dwarf_Off, std::uint32_t> numbers;
    for (std::size_t i = 0; i < count; ++i) {
        Dwarf_Addr address = 0;
        Dwarf_Word length = 0;
        Dwarf_Off unit = 0;
        Dwarf_Arange* range = eu::dwarf_onearange(aranges, i);
        if (range == nullptr || eu::dwarf_getarangeinfo(range, &address, &length, &unit) != 0 ||
            length == 0 || address < facts.codeStart || address - facts.codeStart >= facts.codeSize) {
            continue;
        }
        const std::uint64_t start = address - facts.codeStart;
        const auto [it, added] = numbers.try_emplace(unit, static_cast<std::uint32_t>(m_units.size()));
        if (added) {
            m_units.push_back(unit);
        }
        m_ranges.push_back(
            {start, start + std::min<std::uint64_t>(length, facts.codeSize - start), it->second});
    }
    // In the units' order where several describe the same code (DwarfUnits' users take the first).
    std::stable_sort(m_ranges.begin(), m_ranges.end(),
                     [](const UnitRange& a, const UnitRange& b) { return a.start < b.start; });
    std::vector<CodeRange> units;
    for (const UnitRange& r : m_ranges) {
        units.push_back({r.start, r.end});
    }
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
            facts.codeSize != m_facts.codeSize || file->elf.dwarf() == nullptr) {
            error = m_path + ": changed since it was first read";
            return false;
        }
        m_file = std::move(file);
    }
    Elf* elf = m_file->elf.elf();
    Dwarf* dwarf = m_file->elf.dwarf();
    tables.setCodeSize(m_facts.codeSize);
    SymbolNames symbols;
    forEachFunctionSymbol(elf, m_facts, [&symbols](std::uint64_t address, std::uint64_t, const char* name) {
        symbols.try_emplace(address, name);
    });
    DwarfWalker walker(tables, m_facts, symbols, sectionData(elf, ".debug_line"));
    std::vector<Dwarf_Off> imported; // partial units the units take in, each read once
    std::vector<CodeRange> within;
    for (const std::uint32_t unit : units) {
        Dwarf_Die cu;
        if (unit >= m_units.size() || eu::dwarf_offdie(dwarf, m_units[unit], &cu) == nullptr) {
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
