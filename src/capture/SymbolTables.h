#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hj::capture {

// The lookup tables of one module's debug information: units, procedures, line numbers
// and inlined calls, all keyed by code offset (the distance from the start of the
// module's code segment). Every debug-information reader (map file, TD32, JCL data,
// DWARF, the symbol tables of an ELF file) fills one; lookups then share one bounded,
// allocation-free search.
//
// Building (the add* calls and finish()) allocates and is done once, before any fault.
// After finish() the object is read-only: locate() and the other const members take no
// lock, allocate nothing, and may be called from any thread and from a fault handler.

// One source location; texts point into the tables and live as long as they do.
struct SourceFrame {
    std::string_view unit;            // the unit (for C++: the source file of the procedure)
    std::string_view procedure;       // the full procedure text as stored (demangled); empty when unknown
    std::string_view file;            // source file of the line; empty when unknown
    std::uint32_t line = 0;           // 0: no line known
    std::int32_t lineOffset = 0;      // lines from the procedure's first line (0 when unknown)
    std::uint64_t procedureStart = 0; // code offset of the procedure's start (when procedure is set)
    bool inlined = false;             // the procedure was inlined into the next frame's
};

class SymbolTables {
public:
    using StringId = std::uint32_t; // 0 is the empty text
    static constexpr std::size_t kMaxInlineDepth = 64;

    SymbolTables();

    // --- building ---
    StringId addString(std::string_view text);
    // A source file and the unit it belongs to; the same pair gives the same id.
    std::uint32_t addFile(std::string_view unit, std::string_view path);
    void addUnit(std::uint64_t start, std::uint64_t length, std::string_view name);
    // length 0: unknown, then bounded by the next procedure, the unit and the code size.
    void addProcedure(std::uint64_t start, std::uint64_t length, std::string_view name);
    // line 0 marks code without a line (also the end of a run of lines).
    void addLine(std::uint64_t offset, std::uint32_t line, std::uint32_t file);
    // An inlined call; `parent` is the id of the inlined call it sits in (0: the
    // procedure itself) and must be an earlier one. Returns its id (from 1).
    std::uint32_t addInline(std::uint32_t parent, std::string_view name, std::uint32_t callFile,
                            std::uint32_t callLine);
    // A code range of inlined call `id` (a call may have several); the innermost
    // call covering an offset answers for it.
    void addInlineRange(std::uint64_t start, std::uint64_t length, std::uint32_t id);
    // Room for this many lines, inlined calls and their ranges (a reader that knows the
    // counts: the tables then grow in place).
    void reserve(std::size_t lines, std::size_t inlines, std::size_t inlineRanges);
    // The end of the module's code: no procedure reaches past it (0: unknown).
    void setCodeSize(std::uint64_t size) { m_codeSize = size; }
    // Sorts and bounds the tables. Call once, after the last add.
    void finish();

    // --- lookup (allocation-free, thread-safe after finish) ---
    // Fills up to `capacity` frames for the code offset, innermost inlined call first,
    // the procedure that holds the code last. Returns the number filled; 0 when no
    // table knows the offset.
    std::size_t locate(std::uint64_t offset, SourceFrame* frames, std::size_t capacity) const;

    bool empty() const { return m_procedures.empty() && m_lines.empty() && m_units.empty(); }
    std::size_t procedureCount() const { return m_procedures.size(); }
    std::size_t lineCount() const { return m_lines.size(); }
    std::size_t inlineCount() const { return m_inlines.size(); }
    std::uint64_t codeSize() const { return m_codeSize; }

    // --- reading back (the map writer) ---
    struct Range {
        std::uint64_t start = 0;
        std::uint64_t end = 0; // one past the last byte
        StringId name = 0;
    };
    struct File {
        StringId unit = 0;
        StringId path = 0;
    };
    struct Line {
        std::uint64_t offset = 0;
        std::uint32_t line = 0;
        std::uint32_t file = 0;
    };
    struct Inline {
        std::uint32_t parent = 0;
        StringId name = 0;
        std::uint32_t callFile = 0;
        std::uint32_t callLine = 0;
    };
    struct InlineRange {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint32_t id = 0;
    };
    std::string_view text(StringId id) const;
    const std::vector<Range>& units() const { return m_units; }
    const std::vector<Range>& procedures() const { return m_procedures; }
    const std::vector<Line>& lines() const { return m_lines; }
    const std::vector<File>& files() const { return m_files; }
    const std::vector<Inline>& inlines() const { return m_inlines; }
    const std::vector<InlineRange>& inlineRanges() const { return m_inlineRanges; }

private:
    template <class T> static const T* lastAtOrBelow(const std::vector<T>& table, std::uint64_t offset);
    static const Range* coveringRange(const std::vector<Range>& table, std::uint64_t offset);
    const Range* unitAt(std::uint64_t offset) const;
    const Range* procedureAt(std::uint64_t offset) const;
    const Line* lineAt(std::uint64_t offset, std::uint64_t floor) const;
    std::uint32_t innermostInline(std::uint64_t offset) const;

    std::string m_strings;
    std::vector<std::uint32_t> m_stringStarts; // by id; the text runs to the next start
    std::vector<Range> m_units;
    std::vector<Range> m_procedures;
    std::vector<Line> m_lines;
    std::vector<File> m_files;
    std::vector<Inline> m_inlines;
    std::vector<InlineRange> m_inlineRanges;
    std::uint64_t m_codeSize = 0;
    bool m_linesHaveEnds = false;
    // Building only: texts and files already added (looked up by view: a text added again
    // costs no copy).
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, StringId, TextHash, std::equal_to<>> m_stringIds;
    std::unordered_map<std::uint64_t, std::uint32_t> m_fileIds;
};

} // namespace hj::capture
