#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hj::reports {

// The report log "<module>.elf": the last reports, one after the other, each the boxed
// report text followed by three CR LF pairs; the log's separator between reports is
// four CR LF pairs. The file is UTF-8 (the report text is), CR LF throughout.
//
// The functions over bytes and texts are pure (no files, no globals): a fuzz target may
// call them with any input.

inline constexpr int kKeepAllReports = -1;
// Rows the log itself uses.
inline constexpr std::string_view kExceptionIdRow = "2.7";
inline constexpr std::string_view kCountRow = "2.8";
inline constexpr std::string_view kCountLabel = "Count";
inline constexpr std::string_view kModuleNameRow = "2.3";
inline constexpr std::string_view kExceptionTypeRow = "2.5";

// Every lone CR and every lone LF becomes CR LF.
std::string normaliseLineEnds(std::string_view text);
// The stored form of a report: line ends normalised, leading line breaks removed (so
// that the first line is always the header with the version), trailing ones removed,
// and runs of four or more line breaks inside cut to three (four would split the report
// when the log is read back).
std::string storedReportText(std::string_view text);
// The reports of a log file's bytes, oldest first, each ending in three CR LF pairs.
// A piece without a table frame ("-", CR LF, "|") is no report and is left out.
std::vector<std::string> splitLogReports(std::string_view bytes);
// The bytes of a log holding `reports`.
std::string joinLogReports(const std::vector<std::string>& reports);

// The report's format version: its first line from the 11th character on
// ("FaultTrap 6.0.24" gives "6.0.24").
std::string reportVersion(std::string_view report);
// The value of the numbered row `id` ("2.7"); empty when the row is missing. Lines of a
// value that spans several are joined with CR LF; the row escapes are undone.
std::string reportFieldValue(std::string_view report, std::string_view id);
// Writes `value` into the row `id`, adding the row after the last row of its group
// (label padded like that row's) when it is missing; false when neither can be done.
bool setReportFieldValue(std::string& report, std::string_view id, std::string_view value,
                         std::string_view label);

// The parts of one report.
struct ReportSections {
    std::string general;   // the numbered rows and inserted sections before the tables
    std::string callStack; // each table with its title, underline and frame
    std::string modules;
    std::string processes; // format 6.0 and later
    std::string assembler; // format 6.0 and later
    std::string cpu;       // registers, stack and memory dump
    std::string reproduce; // the request text of formats before 5.0
};
ReportSections splitReportSections(std::string_view report);
// The cells of a table line "|a|b|c|", each trimmed; none for a line of another kind.
std::vector<std::string> reportTableCells(std::string_view line);
// The lines of a section's table between its head and its closing frame.
std::vector<std::string_view> reportTableRows(std::string_view section);

// The XML document of the reports ("<Doc>" with one "Log" element per report).
// `password` deciphers scrambled call-stack names (empty: they stay as stored).
std::string reportsToXml(const std::vector<std::string>& reports, std::string_view password = {});

// The block writer of titled groups of numbered rows that the report text uses.
class LogItem {
public:
    explicit LogItem(int firstGroup = 0) : m_group(firstGroup), m_firstGroup(firstGroup) {}
    void Clear();
    // Opens the next group: its title, ":" and a rule.
    void AddTitle(std::string_view title);
    // Counts the row even when it is not written, so every row keeps its number.
    void AddRow(std::string_view label, std::string_view value, bool write = true);
    // The block: groups without rows removed, the ": " of a group in one column, rules as
    // long as the group's longest line.
    std::string GetText() const;
    int group() const { return m_group; }
    int row() const { return m_row; }

    // A value as a row stores it: one line unchanged; several lines with ": " escaped as
    // ":_", each line trimmed, an empty one as ".", lines after the first indented.
    static std::string encodeValue(std::string_view value);

private:
    std::string m_text;
    int m_group;
    int m_row = 0;
    int m_firstGroup;
};

// An open log file. Not read-only, the object holds the log's lock (a lock file
// "<log>.lock" beside it) from its creation to its end, so that reading, changing and
// saving are not interleaved with another process doing the same; saves replace the
// file atomically, so a crash during a save leaves the old log whole. A missing file is
// an empty log; a file that exists but cannot be read makes the object invalid, and an
// invalid log is never saved. Thread safety: one object per thread. Not for fault
// handlers.
class LogFile {
public:
    LogFile(std::string fileName, bool readOnly);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool isValid() const { return m_valid; }
    const std::string& errorString() const { return m_error; }
    const std::string& fileName() const { return m_fileName; }
    // No file stood at the name when the log was opened (an empty log, not an error).
    bool missing() const { return m_missing; }

    int GetCount() const { return static_cast<int>(m_reports.size()); }
    const std::vector<std::string>& reports() const { return m_reports; }
    // All reports joined, each followed by CR LF.
    std::string GetText() const;
    // Keeps at most maxReports reports (the oldest go first; kKeepAllReports keeps all)
    // and appends the text in its stored form.
    void AddReport(std::string_view text, int maxReports);
    bool Save();

    // Index of the last report in which every row id holds its value; -1 when none.
    int FindReport(const std::vector<std::pair<std::string, std::string>>& rows) const;
    std::string GetFieldValue(std::string_view id, int index) const;
    void SetFieldValue(std::string_view id, std::string_view value, int index, std::string_view label);

    void setPassword(std::string password) { m_password = std::move(password); }
    bool SaveXMLToFile(const std::string& fileName, std::string* error = nullptr) const;

private:
    bool lock();

    std::string m_fileName;
    bool m_readOnly;
    bool m_valid = true;
    bool m_missing = false;
    std::string m_error;
    std::vector<std::string> m_reports;
    std::string m_password;
    int m_lockFd = -1;
};

// The duplicate test of the central handler, run after the report text is built: the
// log is opened and a stored report with the same exception ID (row 2.7), module (2.3)
// and type (2.5) as `report` is looked for; with `raiseCount`, its count row (2.8) is
// raised by one (a count that is no number counts as 1) and the log saved.
struct DuplicateCheck {
    bool duplicate = false;
    bool ok = true; // false when the log could not be read or saved (error says why)
    std::string error;
};
DuplicateCheck CheckDuplicateReport(const std::string& logFileName, std::string_view report, bool raiseCount);

} // namespace hj::reports
