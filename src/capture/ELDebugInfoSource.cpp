/*
 * Implements the debug-information sources of a module and the factory that chooses among them. A
 * source either fills m_tables whole through open, or, through openIndex, records part ranges with
 * setParts and reads parts later with readParts under m_readLock. Each read batch becomes one
 * finished SymbolTables kept in m_pieces, and its pointer is published in the atomic slot of every
 * part it holds. Lookups go through locate: the part's published tables first, then the unread
 * tables, then m_tables, with no locking. Map, Dwarf and Symbols sources read in parts; TD32 and
 * JCL data are read whole through openBinary.
 */
#include "capture/ELDebugInfoSource.h"

#include "capture/DwarfTables.h"
#include "capture/ELBinDebugScanner.h"
#include "capture/ELMapScanner.h"
#include "capture/ELTD32InfoParser.h"
#include "capture/ElfImage.h"
#include "capture/TrapSupport.h"
#include "files/RegularFile.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hj::capture {

namespace {

// The largest .tds or .jdbg file read into memory: 256 MiB.
constexpr std::size_t kMaxBinaryDebugSize = std::size_t(256) << 20;

} // namespace

// Fails when the module's code facts cannot be read or its name comes back empty.
bool DebugModule::ofLoaded(ModuleHandle handle, DebugModule& module) {
    ModuleCodeFacts facts;
    if (!readModuleCodeFacts(handle, facts)) {
        return false;
    }
    module.path = GetModuleName(handle);
    module.codeStart = facts.codeStart;
    module.codeSize = facts.codeSize;
    module.buildId = facts.buildId;
    return !module.path.empty();
}

// A dot counts as an extension only after the last slash and not as the file name's first
// character. For example, "/opt/app.bin" gives "/opt/app.map", "/opt/.cfg" gives "/opt/.cfg.map"
// and "lib.d/app" gives "lib.d/app.map".
std::string debugFileName(std::string_view modulePath, std::string_view extension) {
    const std::size_t slash = modulePath.rfind('/');
    const std::size_t dot = modulePath.rfind('.');
    const bool hasExtension =
        dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1);
    std::string name(hasExtension ? modulePath.substr(0, dot) : modulePath);
    name += extension;
    return name;
}

namespace {

// Opens a regular file of at most `maxSize` bytes for reading: its descriptor and size, or
// -1 with a message. A FIFO in its place is refused, not waited on.
int openDebugFile(const std::string& path, std::size_t maxSize, std::size_t& size, std::string& error) {
    bool notRegular = false;
    struct stat st;
    // notRegular tells the message apart: something other than a regular file versus a failed
    // open.
    const int fd = files::openRegularFile(path.c_str(), 0, &notRegular, &st);
    if (fd < 0) {
        error = path + (notRegular ? ": not a regular file" : ": not found");
        return -1;
    }
    // A file over the limit is closed and refused with the same message as a failed read.
    if (std::uint64_t(st.st_size) > maxSize) {
        ::close(fd);
        error = path + ": cannot be read";
        return -1;
    }
    size = static_cast<std::size_t>(st.st_size);
    return fd;
}

} // namespace

// Fills the string to the size found at open time. Any read that returns 0 or -1 before the string
// is full fails the whole read and leaves data empty.
bool ELDebugInfoSource::readFile(const std::string& path, std::size_t maxSize, std::string& data,
                                 std::string& error) {
    std::size_t size = 0;
    const int fd = openDebugFile(path, maxSize, size, error);
    if (fd < 0) {
        return false;
    }
    data.resize(size);
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ::close(fd);
    if (!ok) {
        error = path + ": cannot be read";
        data.clear();
    }
    return ok;
}

bool ELDebugInfoSource::addressToCodeOffset(std::uintptr_t address, std::uint64_t& offset) const {
    // Only addresses below the code start are refused; there is no upper bound here.
    if (address < m_module.codeStart) {
        return false;
    }
    offset = address - m_module.codeStart;
    return true;
}

ELDebugInfoSource::~ELDebugInfoSource() = default;

namespace {

// How far back a part look-up looks for an older range that still covers the offset.
constexpr std::size_t kPartBackScan = 8;

} // namespace

// Ranges are sorted by start but may nest. upper_bound finds the first range starting after the
// offset, and the loop walks back through at most 8 earlier ranges for one that still covers it.
// For example, with [0,100) as part 0, [10,20) as part 1 and offset 50, the search steps back past
// [10,20) to [0,100) and gives part 0.
std::uint32_t ELDebugInfoSource::partOf(std::uint64_t offset) const {
    auto it = std::upper_bound(m_partRanges.begin(), m_partRanges.end(), offset,
                               [](std::uint64_t value, const PartRange& r) { return value < r.start; });
    for (std::size_t i = 0; i < kPartBackScan && it != m_partRanges.begin(); ++i) {
        --it;
        if (offset < it->end) {
            return it->part;
        }
    }
    return kNoPart;
}

void ELDebugInfoSource::setParts(std::vector<PartRange> ranges, std::size_t count, SymbolTables unread) {
    // Ranges with a part number outside count, or with end not after start, are dropped before
    // sorting.
    std::erase_if(ranges, [count](const PartRange& r) { return r.part >= count || r.end <= r.start; });
    // Code that several parts describe (a routine of a header that the linker kept once
    // for all the units that compiled it) belongs to the first of them in the source's
    // order, the one whose copy the linker kept, as a debugger takes it.
    std::stable_sort(ranges.begin(), ranges.end(), [](const PartRange& a, const PartRange& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    // Of ranges with equal start and end, unique keeps the first, which stable_sort left in the
    // caller's order.
    ranges.erase(std::unique(ranges.begin(), ranges.end(),
                             [](const PartRange& a, const PartRange& b) {
                                 return a.start == b.start && a.end == b.end;
                             }),
                 ranges.end());
    m_partRanges = std::move(ranges);
    m_partCount = count;
    // C++20 value-initializes each atomic, so every slot starts null, meaning unread.
    m_partTables = std::make_unique<std::atomic<const SymbolTables*>[]>(count);
    m_unread = std::move(unread);
}

// The default reads nothing and succeeds.
bool ELDebugInfoSource::readParts(const std::vector<std::uint32_t>&, SymbolTables&, std::string&) {
    return true;
}

bool ELDebugInfoSource::needs(std::uintptr_t address) const {
    std::uint64_t offset;
    if (m_partCount == 0 || damaged() || !addressToCodeOffset(address, offset)) {
        return false;
    }
    const std::uint32_t part = partOf(offset);
    // False for an address in no part, or before the code.
    return part != kNoPart && m_partTables[part].load(std::memory_order_acquire) == nullptr;
}

std::size_t ELDebugInfoSource::partsRead() const {
    std::size_t read = 0;
    for (std::size_t p = 0; p < m_partCount; ++p) {
        read += m_partTables[p].load(std::memory_order_acquire) != nullptr ? 1 : 0;
    }
    return read;
}

// Runs under m_readLock. Duplicate parts and parts already published are dropped, and the rest are
// read into one SymbolTables. A failure marks the source damaged for good, and nothing from that
// batch is published.
bool ELDebugInfoSource::readNew(std::vector<std::uint32_t> parts, std::string& error) {
    std::sort(parts.begin(), parts.end());
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    std::erase_if(parts, [this](std::uint32_t p) { return m_partTables[p].load() != nullptr; });
    if (parts.empty()) {
        return true;
    }
    auto tables = std::make_unique<SymbolTables>();
    if (!readParts(parts, *tables, error)) {
        m_damaged.store(true, std::memory_order_release);
        return false;
    }
    tables->finish();
    // Published whole: a look-up sees a part's tables finished or not at all.
    for (const std::uint32_t p : parts) {
        m_partTables[p].store(tables.get(), std::memory_order_release);
    }
    // m_pieces owns every batch for the source's lifetime, so published pointers never dangle.
    m_pieces.push_back(std::move(tables));
    return true;
}

bool ELDebugInfoSource::readFor(const std::uintptr_t* addresses, std::size_t count, std::string& error) {
    const std::lock_guard lock(m_readLock);
    // A source read whole, or already damaged, reads nothing: true when whole, false once damaged.
    if (m_partCount == 0 || damaged()) {
        return !damaged();
    }
    std::vector<std::uint32_t> parts;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t offset;
        // Addresses before the code or outside every part range are skipped.
        if (addressToCodeOffset(addresses[i], offset)) {
            if (const std::uint32_t part = partOf(offset); part != kNoPart) {
                parts.push_back(part);
            }
        }
    }
    return readNew(std::move(parts), error);
}

bool ELDebugInfoSource::readAll(std::string& error) {
    const std::lock_guard lock(m_readLock);
    if (m_partCount == 0 || damaged()) {
        return !damaged();
    }
    // Asks for every part; readNew drops those already read.
    std::vector<std::uint32_t> parts(m_partCount);
    for (std::uint32_t p = 0; p < m_partCount; ++p) {
        parts[p] = p;
    }
    return readNew(std::move(parts), error);
}

std::size_t ELDebugInfoSource::locate(std::uintptr_t address, SourceFrame* frames,
                                      std::size_t capacity) const {
    std::uint64_t offset;
    if (!m_available || !addressToCodeOffset(address, offset)) {
        return 0;
    }
    // Order of answers: the part's published tables; else, for a part not yet read, m_unread when
    // it is non-empty; else m_tables. An address in no part falls to m_tables.
    if (m_partCount != 0) {
        if (const std::uint32_t part = partOf(offset); part != kNoPart) {
            if (const SymbolTables* tables = m_partTables[part].load(std::memory_order_acquire)) {
                return tables->locate(offset, frames, capacity);
            }
            if (!m_unread.empty()) {
                return m_unread.locate(offset, frames, capacity);
            }
        }
    }
    return m_tables.locate(offset, frames, capacity);
}

bool ELDebugInfoSource::locationInfo(std::uintptr_t address, ELLocationInfo& info) const {
    // Room for the deepest inline chain plus the procedure frame; the last filled frame is the
    // procedure.
    SourceFrame frames[SymbolTables::kMaxInlineDepth + 1];
    const std::size_t count = locate(address, frames, std::size(frames));
    if (count == 0) {
        return false;
    }
    const SourceFrame& f = frames[count - 1];
    info = ELLocationInfo();
    info.address = address;
    info.unitName = f.unit;
    info.procedureName = f.procedure;
    info.lineNumber = static_cast<std::int32_t>(f.line);
    info.lineOffset = f.lineOffset;
    info.sourceName = f.file;
    info.source = this;
    return true;
}

namespace {

// A file mapped for reading. Read through whole, its pages are read in at once (one call
// instead of a fault per page, and no copy of tens of megabytes on the heap).
class MappedFile {
public:
    bool open(const std::string& path, std::size_t maxSize, bool whole, std::string& error) {
        std::size_t size = 0;
        const int fd = openDebugFile(path, maxSize, size, error);
        if (fd < 0) {
            return false;
        }
        // The stamp (device, inode, size, change time in nanoseconds) is what readParts later
        // compares to detect a file changed on disk.
        struct stat st {};
        ::fstat(fd, &st);
        m_stamp = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                   std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
        if (!mappingFits(size)) {
            ::close(fd);
            error = path + ": too little address space left to read it";
            return false;
        }
        // An empty file is not mapped; text() is then empty. MAP_POPULATE reads every page in at
        // once only when the file is to be read whole.
        void* data = size > 0
                         ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (whole ? MAP_POPULATE : 0), fd, 0)
                         : nullptr;
        ::close(fd);
        if (data == MAP_FAILED) {
            error = path + ": cannot be read";
            return false;
        }
        m_data = static_cast<const char*>(data);
        m_size = data != nullptr ? size : 0;
        return true;
    }
    ~MappedFile() {
        if (m_data != nullptr) {
            ::munmap(const_cast<char*>(m_data), m_size);
        }
    }
    std::string_view text() const { return {m_data, m_size}; }
    const FileStamp& stamp() const { return m_stamp; }

private:
    const char* m_data = nullptr;
    std::size_t m_size = 0;
    FileStamp m_stamp;
};

// Refuses a map that is damaged or made for another build than the module's.
bool acceptMap(const ELMapScanner::Facts& facts, const DebugModule& module, std::string& error) {
    const std::string path = debugFileName(module.path, ".map");
    if (facts.damaged()) {
        // With the end seen, the message counts the unreadable rows; without it, the map was cut
        // short.
        error = path + ": damaged (" +
                (facts.sawEnd ? std::to_string(facts.badRows) + " rows that do not read"
                              : std::string("cut short")) +
                ")";
        return false;
    }
    // Only a map that names a build id is compared; one without an id is accepted.
    if (!facts.buildId.empty() && facts.buildId != module.buildId) {
        error = path + ": made for another build (build id " + facts.buildId + ", the module's " +
                (module.buildId.empty() ? std::string("none") : module.buildId) + ")";
        return false;
    }
    return true;
}

} // namespace

bool ELDebugInfoMap::open(std::string& error) {
    // Read while the file is mapped; the tables keep copies of the names. A file cut short
    // meanwhile would fault here, not later in a fault handler's look-up.
    MappedFile file;
    if (!file.open(debugFileName(m_module.path, ".map"), ELMapScanner::kMaxSize, true, error)) {
        return false;
    }
    ELMapScanner::Facts facts;
    SymbolTables tables;
    if (!ELMapScanner::parse(file.text(), tables, facts)) {
        error = debugFileName(m_module.path, ".map") + ": not a map file";
        return false;
    }
    if (!acceptMap(facts, m_module, error)) {
        return false;
    }
    m_tables = std::move(tables);
    m_compiled = facts.compiled;
    // An empty map is not available, so open returns false.
    m_available = !m_tables.empty();
    return m_available;
}

bool ELDebugInfoMap::openIndex(std::string& error) {
    // Pages read in as the index touches them: it jumps over most of the text.
    MappedFile file;
    if (!file.open(debugFileName(m_module.path, ".map"), ELMapScanner::kMaxSize, false, error)) {
        return false;
    }
    ELMapScanner::Facts facts;
    SymbolTables base;
    // A map the index cannot read is read whole by open instead, with the index reset.
    if (!ELMapIndex::read(file.text(), m_index, base, facts)) {
        m_index = ELMapIndex();
        return open(error); // not a map of our build step: read whole
    }
    if (!acceptMap(facts, m_module, error)) {
        return false;
    }
    std::vector<PartRange> parts;
    for (const ELMapIndex::UnitRange& r : m_index.ranges(base)) {
        parts.push_back({r.start, r.end, r.unit});
    }
    // Kept so readParts can refuse a file that changed after the index was read.
    m_stamp = file.stamp();
    m_tables = std::move(base);
    m_compiled = facts.compiled;
    // No unread tables are given, so an unread part is answered from the base tables in m_tables.
    setParts(std::move(parts), m_index.unitCount());
    m_available = !m_tables.empty();
    return m_available;
}

bool ELDebugInfoMap::readParts(const std::vector<std::uint32_t>& parts, SymbolTables& tables,
                               std::string& error) {
    const std::string path = debugFileName(m_module.path, ".map");
    MappedFile file;
    // Each batch maps the file again, without populating it, and checks it against the stamp.
    if (!file.open(path, ELMapScanner::kMaxSize, false, error)) {
        return false;
    }
    if (!(file.stamp() == m_stamp)) {
        error = path + ": changed since it was first read";
        return false;
    }
    // The base tables in m_tables are passed along with the requested units.
    if (!m_index.readUnits(file.text(), m_tables, parts, tables)) {
        error = path + ": damaged (a row that does not read)";
        return false;
    }
    return true;
}

bool ELDebugInfoSource::openBinary(std::string_view extension, BinaryParser parse, std::string& error) {
    std::string data;
    if (!readFile(debugFileName(m_module.path, extension), kMaxBinaryDebugSize, data, error)) {
        return false;
    }
    // The whole file stays in memory only while it is parsed; availability is whatever the parser
    // returns.
    m_available = parse(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), m_module.codeSize,
                        m_tables, error);
    return m_available;
}

bool ELDebugInfoTD32::open(std::string& error) {
    return openBinary(
        ".tds",
        [](const std::uint8_t* data, std::size_t size, std::uint64_t, SymbolTables& tables,
           std::string& message) { return ELTD32InfoParser::parse(data, size, tables, message); },
        error);
}

bool ELDebugInfoJedy::open(std::string& error) {
    return openBinary(".jdbg", &ELBinDebugScanner::parse, error);
}

std::string separateDebugFileName(std::string_view buildId) {
    if (buildId.size() < 3) {
        return {};
    }
    // For example, a build id of "abcdef" gives "/usr/lib/debug/.build-id/ab/cdef.debug".
    return "/usr/lib/debug/.build-id/" + std::string(buildId.substr(0, 2)) + "/" +
           std::string(buildId.substr(2)) + ".debug";
}

ELDebugInfoDwarf::~ELDebugInfoDwarf() = default;

bool ELDebugInfoDwarf::open(std::string& error) {
    ElfCodeFacts facts;
    SymbolTables tables;
    // A library of the system comes stripped; its debug information, when installed, lies
    // in a file of its own named by its build id.
    if (!readDwarfTables(m_module.path, tables, facts, error)) {
        const std::string separate = separateDebugFileName(m_module.buildId);
        std::string separateError;
        // The separate file's error is kept apart, so error carries the message from the module's
        // own file.
        if (separate.empty() || !readDwarfTables(separate, tables, facts, separateError)) {
            return false;
        }
    }
    // Only checked when the loaded module's build id is known; it applies to whichever file was
    // read.
    if (!m_module.buildId.empty() && facts.buildId != m_module.buildId) {
        error = m_module.path + ": the file on disk is another build than the one loaded";
        return false;
    }
    if (tables.lineCount() == 0) {
        error = m_module.path + ": no DWARF line information";
        return false;
    }
    m_tables = std::move(tables);
    m_available = true;
    return true;
}

bool ELDebugInfoDwarf::openIndex(std::string& error) {
    auto units = std::make_unique<DwarfUnits>();
    ElfCodeFacts facts;
    SymbolTables outside;
    SymbolTables all;
    std::string unused;
    const std::string separate = separateDebugFileName(m_module.buildId);
    // Tries the module's own file, then the separate one. Errors from both are dropped, and open
    // repeats both tries whole.
    if (!units->open(m_module.path, facts, outside, all, unused) &&
        (separate.empty() || !units->open(separate, facts, outside, all, unused))) {
        return open(error); // no ranges of its units to go by: read whole
    }
    if (!m_module.buildId.empty() && facts.buildId != m_module.buildId) {
        error = m_module.path + ": the file on disk is another build than the one loaded";
        return false;
    }
    std::vector<PartRange> parts;
    for (const DwarfUnits::UnitRange& r : units->ranges()) {
        parts.push_back({r.start, r.end, r.unit});
    }
    m_tables = std::move(outside);
    // outside becomes the base tables, and all answers for parts not read yet.
    setParts(std::move(parts), units->unitCount(), std::move(all));
    // Kept open, so readParts reads units without opening the file again until release.
    m_units = std::move(units);
    m_available = true;
    return true;
}

void ELDebugInfoDwarf::release() {
    if (m_units) {
        m_units->close();
    }
}

bool ELDebugInfoDwarf::readParts(const std::vector<std::uint32_t>& parts, SymbolTables& tables,
                                 std::string& error) {
    // Fails without a message once there is no DwarfUnits object.
    return m_units && m_units->readUnits(parts, tables, error);
}

namespace {

// The stretch of code a part of the symbols is.
constexpr std::uint64_t kSymbolStretch = std::uint64_t(1) << 16;

} // namespace

bool ELDebugInfoSymbols::open(std::string& error) {
    ElfCodeFacts facts;
    SymbolTables tables;
    if (!readElfSymbolTables(m_module.path, tables, facts, error)) {
        return false;
    }
    if (!m_module.buildId.empty() && facts.buildId != m_module.buildId) {
        error = m_module.path + ": the file on disk is another build than the one loaded";
        return false;
    }
    m_tables = std::move(tables);
    m_available = !m_tables.empty();
    return m_available;
}

bool ELDebugInfoSymbols::openIndex(std::string& error) {
    ElfCodeFacts facts;
    if (!readElfCodeFacts(m_module.path, facts, error)) {
        return false;
    }
    if (!m_module.buildId.empty() && facts.buildId != m_module.buildId) {
        error = m_module.path + ": the file on disk is another build than the one loaded";
        return false;
    }
    m_path = m_module.path;
    std::vector<PartRange> parts;
    // For example, a codeSize of 0x25000 gives parts [0,0x10000), [0x10000,0x20000) and
    // [0x20000,0x25000), so the count is 3. A codeSize of 0 gives no parts.
    for (std::uint64_t at = 0; at < facts.codeSize; at += kSymbolStretch) {
        parts.push_back(
            {at, std::min(at + kSymbolStretch, facts.codeSize), static_cast<std::uint32_t>(parts.size())});
    }
    m_fileFacts = facts;
    const std::size_t count = parts.size();
    setParts(std::move(parts), count);
    m_available = true;
    return true;
}

bool ELDebugInfoSymbols::readParts(const std::vector<std::uint32_t>& parts, SymbolTables& tables,
                                   std::string& error) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const std::uint32_t part : parts) {
        // The uint32 part number is promoted to 64 bits by kSymbolStretch, so the product does not
        // wrap.
        ranges.emplace_back(part * kSymbolStretch, (part + 1) * kSymbolStretch);
    }
    // Uses the facts saved by openIndex, not a fresh read of the file.
    return readElfSymbolsFor(m_path, m_fileFacts, ranges, tables, error);
}

namespace {

bool openSource(ELDebugInfoSource& source, SourceReading reading, std::string& error) {
    return reading == SourceReading::InParts ? source.openIndex(error) : source.open(error);
}

} // namespace

void CreateDebugInfoSourceAfter(ELDebugInfoSource::Kind after, const DebugModule& module,
                                std::unique_ptr<ELDebugInfoSource>& source, SourceReading reading) {
    // An existing source is never replaced.
    if (source) {
        return;
    }
    std::unique_ptr<ELDebugInfoSource> candidates[] = {
        std::make_unique<ELDebugInfoMap>(module), std::make_unique<ELDebugInfoTD32>(module),
        std::make_unique<ELDebugInfoJedy>(module), std::make_unique<ELDebugInfoDwarf>(module)};
    bool past = false;
    // Each candidate up to and including `after` is skipped, and the rest are tried in array
    // order. Passing Dwarf or Symbols tries nothing. The errors from each attempt are dropped.
    for (auto& candidate : candidates) {
        if (!past) {
            past = candidate->kind() == after;
            continue;
        }
        std::string error;
        if (openSource(*candidate, reading, error) && candidate->available()) {
            source = std::move(candidate);
            return;
        }
    }
}

void CreateDebugInfoSource(const DebugModule& module, std::unique_ptr<ELDebugInfoSource>& source,
                           SourceReading reading) {
    if (source) {
        return;
    }
    std::unique_ptr<ELDebugInfoSource> map = std::make_unique<ELDebugInfoMap>(module);
    std::string error;
    // The map is tried first here; on failure the rest are tried through
    // CreateDebugInfoSourceAfter from Map on.
    if (openSource(*map, reading, error) && map->available()) {
        source = std::move(map);
        return;
    }
    CreateDebugInfoSourceAfter(ELDebugInfoSource::Kind::Map, module, source, reading);
}

} // namespace hj::capture
