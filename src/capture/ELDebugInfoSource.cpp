#include "capture/ELDebugInfoSource.h"

#include "capture/DwarfTables.h"
#include "capture/ELBinDebugScanner.h"
#include "capture/ELMapScanner.h"
#include "capture/ELTD32InfoParser.h"
#include "capture/ElfImage.h"
#include "files/RegularFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hj::capture {

namespace {

constexpr std::size_t kMaxBinaryDebugSize = std::size_t(256) << 20;

} // namespace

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
    const int fd = files::openRegularFile(path.c_str(), 0, &notRegular, &st);
    if (fd < 0) {
        error = path + (notRegular ? ": not a regular file" : ": not found");
        return -1;
    }
    if (std::uint64_t(st.st_size) > maxSize) {
        ::close(fd);
        error = path + ": cannot be read";
        return -1;
    }
    size = static_cast<std::size_t>(st.st_size);
    return fd;
}

} // namespace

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
    if (address < m_module.codeStart) {
        return false;
    }
    offset = address - m_module.codeStart;
    return true;
}

std::size_t ELDebugInfoSource::locate(std::uintptr_t address, SourceFrame* frames,
                                      std::size_t capacity) const {
    std::uint64_t offset;
    if (!m_available || !addressToCodeOffset(address, offset)) {
        return 0;
    }
    return m_tables.locate(offset, frames, capacity);
}

bool ELDebugInfoSource::locationInfo(std::uintptr_t address, ELLocationInfo& info) const {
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

// A file mapped for reading, its pages read in at once (a map file is read through whole:
// one call instead of a fault per page, and no copy of tens of megabytes on the heap).
class MappedFile {
public:
    bool open(const std::string& path, std::size_t maxSize, std::string& error) {
        std::size_t size = 0;
        const int fd = openDebugFile(path, maxSize, size, error);
        if (fd < 0) {
            return false;
        }
        void* data = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : nullptr;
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

private:
    const char* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace

bool ELDebugInfoMap::open(std::string& error) {
    // Read while the file is mapped; the tables keep copies of the names. A file cut short
    // meanwhile would fault here, not later in a fault handler's look-up.
    MappedFile file;
    if (!file.open(debugFileName(m_module.path, ".map"), ELMapScanner::kMaxSize, error)) {
        return false;
    }
    ELMapScanner::Facts facts;
    SymbolTables tables;
    if (!ELMapScanner::parse(file.text(), tables, facts)) {
        error = debugFileName(m_module.path, ".map") + ": not a map file";
        return false;
    }
    if (facts.damaged()) {
        error = debugFileName(m_module.path, ".map") + ": damaged (" +
                (facts.sawEnd ? std::to_string(facts.badRows) + " rows that do not read"
                              : std::string("cut short")) +
                ")";
        return false;
    }
    if (!facts.buildId.empty() && facts.buildId != m_module.buildId) {
        error = debugFileName(m_module.path, ".map") + ": made for another build (build id " + facts.buildId +
                ", the module's " + (m_module.buildId.empty() ? std::string("none") : m_module.buildId) + ")";
        return false;
    }
    m_tables = std::move(tables);
    m_compiled = facts.compiled;
    m_available = !m_tables.empty();
    return m_available;
}

bool ELDebugInfoSource::openBinary(std::string_view extension, BinaryParser parse, std::string& error) {
    std::string data;
    if (!readFile(debugFileName(m_module.path, extension), kMaxBinaryDebugSize, data, error)) {
        return false;
    }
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
    return "/usr/lib/debug/.build-id/" + std::string(buildId.substr(0, 2)) + "/" +
           std::string(buildId.substr(2)) + ".debug";
}

bool ELDebugInfoDwarf::open(std::string& error) {
    ElfCodeFacts facts;
    SymbolTables tables;
    // A library of the system comes stripped; its debug information, when installed, lies
    // in a file of its own named by its build id.
    if (!readDwarfTables(m_module.path, tables, facts, error)) {
        const std::string separate = separateDebugFileName(m_module.buildId);
        std::string separateError;
        if (separate.empty() || !readDwarfTables(separate, tables, facts, separateError)) {
            return false;
        }
    }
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

void CreateDebugInfoSource(const DebugModule& module, std::unique_ptr<ELDebugInfoSource>& source) {
    if (source) {
        return;
    }
    std::unique_ptr<ELDebugInfoSource> candidates[] = {
        std::make_unique<ELDebugInfoMap>(module), std::make_unique<ELDebugInfoTD32>(module),
        std::make_unique<ELDebugInfoJedy>(module), std::make_unique<ELDebugInfoDwarf>(module)};
    for (auto& candidate : candidates) {
        std::string error;
        if (candidate->open(error) && candidate->available()) {
            source = std::move(candidate);
            return;
        }
    }
}

} // namespace hj::capture
