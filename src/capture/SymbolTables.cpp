#include "capture/SymbolTables.h"

#include <algorithm>

namespace hj::capture {

namespace {

// How far back a lookup looks for an older entry that still covers the offset (nested
// or overlapping ranges); a bound, so that hostile tables cannot make it walk far.
constexpr std::size_t kBackScan = 8;

} // namespace

SymbolTables::SymbolTables() {
    m_stringStarts.push_back(0); // id 0: the empty text
    m_stringStarts.push_back(0);
    m_files.push_back({}); // file 0: none
}

SymbolTables::StringId SymbolTables::addString(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    if (const auto found = m_stringIds.find(text); found != m_stringIds.end()) {
        return found->second;
    }
    const auto id = static_cast<StringId>(m_stringStarts.size() - 1);
    m_stringIds.emplace(std::string(text), id);
    m_strings.append(text);
    m_stringStarts.push_back(static_cast<std::uint32_t>(m_strings.size()));
    return id;
}

std::string_view SymbolTables::text(StringId id) const {
    if (id + 1 >= m_stringStarts.size()) {
        return {};
    }
    return std::string_view(m_strings).substr(m_stringStarts[id],
                                              m_stringStarts[id + 1] - m_stringStarts[id]);
}

std::uint32_t SymbolTables::addFile(std::string_view unit, std::string_view path) {
    const StringId unitId = addString(unit);
    const StringId pathId = addString(path);
    const std::uint64_t key = (std::uint64_t(unitId) << 32) | pathId;
    const auto [it, added] = m_fileIds.try_emplace(key, 0);
    if (added) {
        it->second = static_cast<std::uint32_t>(m_files.size());
        m_files.push_back({unitId, pathId});
    }
    return it->second;
}

void SymbolTables::reserve(std::size_t lines, std::size_t inlines, std::size_t inlineRanges) {
    m_lines.reserve(lines);
    m_inlines.reserve(inlines);
    m_inlineRanges.reserve(inlineRanges);
}

void SymbolTables::addUnit(std::uint64_t start, std::uint64_t length, std::string_view name) {
    if (length > 0 && start + length > start) {
        m_units.push_back({start, start + length, addString(name)});
    }
}

void SymbolTables::addProcedure(std::uint64_t start, std::uint64_t length, std::string_view name) {
    const std::uint64_t end = start + length >= start ? start + length : start;
    m_procedures.push_back({start, end, addString(name)});
}

void SymbolTables::addLine(std::uint64_t offset, std::uint32_t line, std::uint32_t file) {
    m_lines.push_back({offset, line, file < m_files.size() ? file : 0});
}

std::uint32_t SymbolTables::addInline(std::uint32_t parent, std::string_view name, std::uint32_t callFile,
                                      std::uint32_t callLine) {
    const auto id = static_cast<std::uint32_t>(m_inlines.size() + 1);
    m_inlines.push_back(
        {parent < id ? parent : 0, addString(name), callFile < m_files.size() ? callFile : 0, callLine});
    return id;
}

void SymbolTables::addInlineRange(std::uint64_t start, std::uint64_t length, std::uint32_t id) {
    if (id >= 1 && id <= m_inlines.size() && length > 0 && start + length > start) {
        m_inlineRanges.push_back({start, start + length, id});
    }
}

void SymbolTables::finish() {
    m_stringIds = {};
    m_fileIds = {};
    const auto byStart = [](const Range& a, const Range& b) { return a.start < b.start; };

    std::stable_sort(m_units.begin(), m_units.end(), byStart);

    // Procedures: one per start (the first added wins: readers add their best name
    // first); an unknown length ends at the next procedure, the unit or the code's end.
    std::stable_sort(m_procedures.begin(), m_procedures.end(), byStart);
    m_procedures.erase(std::unique(m_procedures.begin(), m_procedures.end(),
                                   [](const Range& a, const Range& b) { return a.start == b.start; }),
                       m_procedures.end());
    for (std::size_t i = 0; i < m_procedures.size(); ++i) {
        Range& p = m_procedures[i];
        if (m_codeSize > 0 && p.end > m_codeSize) {
            p.end = std::max(p.start, m_codeSize);
        }
        if (p.end > p.start) {
            continue;
        }
        std::uint64_t end = m_codeSize > p.start ? m_codeSize : 0;
        if (i + 1 < m_procedures.size()) {
            end = end == 0 ? m_procedures[i + 1].start : std::min(end, m_procedures[i + 1].start);
        }
        if (const Range* unit = unitAt(p.start)) {
            end = end == 0 ? unit->end : std::min(end, unit->end);
        }
        p.end = end > p.start ? end : p.start + 1;
    }

    // At one offset the end of a run of lines comes first: the run that starts there
    // answers for it.
    m_linesHaveEnds = std::any_of(m_lines.begin(), m_lines.end(), [](const Line& l) { return l.line == 0; });
    std::stable_sort(m_lines.begin(), m_lines.end(), [](const Line& a, const Line& b) {
        return a.offset != b.offset ? a.offset < b.offset : (a.line == 0 && b.line != 0);
    });

    // Inlined calls: flattened into ranges that do not overlap, each naming the
    // innermost call (ranges nest; one that sticks out of its outer one is cut).
    std::vector<InlineRange> ranges = std::move(m_inlineRanges);
    std::sort(ranges.begin(), ranges.end(), [](const InlineRange& a, const InlineRange& b) {
        return a.start != b.start ? a.start < b.start : a.end != b.end ? a.end > b.end : a.id < b.id;
    });
    std::vector<InlineRange> flat;
    flat.reserve(ranges.size());
    const auto emit = [&flat](std::uint64_t from, std::uint64_t to, std::uint32_t id) {
        if (from >= to) {
            return;
        }
        if (!flat.empty() && flat.back().end == from && flat.back().id == id) {
            flat.back().end = to;
        } else {
            flat.push_back({from, to, id});
        }
    };
    std::vector<InlineRange> open;
    std::uint64_t cursor = 0;
    for (InlineRange r : ranges) {
        while (!open.empty() && open.back().end <= r.start) {
            emit(cursor, open.back().end, open.back().id);
            cursor = open.back().end;
            open.pop_back();
        }
        if (!open.empty()) {
            emit(cursor, r.start, open.back().id);
            r.end = std::min(r.end, open.back().end);
        }
        cursor = r.start;
        if (open.size() < kMaxInlineDepth) {
            open.push_back(r);
        }
    }
    while (!open.empty()) {
        emit(cursor, open.back().end, open.back().id);
        cursor = open.back().end;
        open.pop_back();
    }
    m_inlineRanges = std::move(flat);
    // Read-only from here on: no room kept for growth.
    m_strings.shrink_to_fit();
    m_stringStarts.shrink_to_fit();
    m_units.shrink_to_fit();
    m_procedures.shrink_to_fit();
    m_lines.shrink_to_fit();
    m_files.shrink_to_fit();
    m_inlines.shrink_to_fit();
    m_inlineRanges.shrink_to_fit();
}

template <class T> const T* SymbolTables::lastAtOrBelow(const std::vector<T>& table, std::uint64_t offset) {
    auto it = std::upper_bound(table.begin(), table.end(), offset, [](std::uint64_t value, const T& entry) {
        if constexpr (requires { entry.offset; }) {
            return value < entry.offset;
        } else {
            return value < entry.start;
        }
    });
    return it == table.begin() ? nullptr : &*(it - 1);
}

// The last range at or below the offset that still covers it, looking back a bounded
// number of entries for an older, longer one.
const SymbolTables::Range* SymbolTables::coveringRange(const std::vector<Range>& table,
                                                       std::uint64_t offset) {
    const Range* found = lastAtOrBelow(table, offset);
    for (std::size_t i = 0; found != nullptr && i < kBackScan; ++i, --found) {
        if (offset < found->end) {
            return found;
        }
        if (found == table.data()) {
            break;
        }
    }
    return nullptr;
}

const SymbolTables::Range* SymbolTables::unitAt(std::uint64_t offset) const {
    return coveringRange(m_units, offset);
}

const SymbolTables::Range* SymbolTables::procedureAt(std::uint64_t offset) const {
    return coveringRange(m_procedures, offset);
}

const SymbolTables::Line* SymbolTables::lineAt(std::uint64_t offset, std::uint64_t floor) const {
    const Line* found = lastAtOrBelow(m_lines, offset);
    if (found == nullptr || found->offset < floor || found->line == 0) {
        return nullptr;
    }
    return found;
}

std::uint32_t SymbolTables::innermostInline(std::uint64_t offset) const {
    const InlineRange* found = lastAtOrBelow(m_inlineRanges, offset);
    return found != nullptr && offset < found->end ? found->id : 0;
}

std::size_t SymbolTables::locate(std::uint64_t offset, SourceFrame* frames, std::size_t capacity) const {
    if (capacity == 0 || (m_codeSize > 0 && offset >= m_codeSize)) {
        return 0;
    }
    const Range* procedure = procedureAt(offset);
    const Range* unit = unitAt(offset);
    // Lines that carry their own ends (DWARF, TD32) bound themselves; others count
    // only inside the procedure and unit that hold the offset.
    std::uint64_t floor = 0;
    if (procedure != nullptr && !m_linesHaveEnds) {
        floor = procedure->start;
    }
    if (unit != nullptr && !m_linesHaveEnds) {
        floor = std::max(floor, unit->start);
    }
    if (procedure == nullptr && unit == nullptr && (!m_procedures.empty() || !m_units.empty())) {
        return 0; // between the known code: a line before it belongs to something else
    }
    const Line* line = lineAt(offset, floor);
    if (procedure == nullptr && unit == nullptr && line == nullptr) {
        return 0;
    }
    std::string_view unitName = unit != nullptr ? text(unit->name) : std::string_view();
    if (unitName.empty() && line != nullptr) {
        unitName = text(m_files[line->file].unit);
    }

    // Innermost inlined call first, then each call it sits in, then the procedure; a
    // frame's line is where the frame before it was called. Inlined calls count only
    // inside the procedure's code. Short of room, the innermost frames are left out.
    std::uint32_t chain[kMaxInlineDepth];
    std::size_t depth = 0;
    for (std::uint32_t id = procedure != nullptr ? innermostInline(offset) : 0;
         id != 0 && depth < kMaxInlineDepth; id = m_inlines[id - 1].parent) {
        chain[depth++] = id;
    }
    std::size_t count = 0;
    for (std::size_t k = depth + 1 > capacity ? depth + 1 - capacity : 0; k <= depth; ++k) {
        SourceFrame& frame = frames[count++];
        frame = SourceFrame{};
        frame.unit = unitName;
        std::uint32_t file = line != nullptr ? line->file : 0;
        std::uint32_t lineNumber = line != nullptr ? line->line : 0;
        if (k > 0) {
            file = m_inlines[chain[k - 1] - 1].callFile;
            lineNumber = m_inlines[chain[k - 1] - 1].callLine;
        }
        frame.file = text(m_files[file].path);
        frame.line = lineNumber;
        if (k < depth) {
            frame.procedure = text(m_inlines[chain[k] - 1].name);
            frame.procedureStart = procedure->start;
            frame.inlined = true;
        } else if (procedure != nullptr) {
            frame.procedure = text(procedure->name);
            frame.procedureStart = procedure->start;
            const Line* first = lineAt(procedure->start, procedure->start);
            if (first != nullptr && lineNumber >= first->line) {
                frame.lineOffset = static_cast<std::int32_t>(lineNumber - first->line);
            }
        }
    }
    return count;
}

} // namespace hj::capture
