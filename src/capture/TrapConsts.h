#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hj::capture {

// The capture library's constant tables: the default customisable texts, the names of
// the report's General-section fields and the substitution variables offered in texts.
// All tables are constant data: reentrant and safe in a fault handler.

// Version of the library as it appears in reports and internal-fault texts.
inline constexpr std::string_view kLibraryVersion = "6.0.24";
// Data version written with the library's stored data; streams of 6000-6099 share
// the current options layout.
inline constexpr std::uint16_t kLibraryDataVersion = 6002;

inline constexpr int kCustomTextCount = 158;
inline constexpr int kReportFieldCount = 48;
inline constexpr int kSubstitutionVariableCount = 26;

// Default text `index` (0-157); empty for an index outside the table.
std::string_view defaultCustomText(int index);

// "Group|Field" name of report field `index` (0-47), in the order of the ReportFields bits.
std::string_view reportFieldName(int index);

// "Name | Description" of substitution variable `index` (0-25).
std::string_view substitutionVariable(int index);

// Numbers of the customisable texts that the code names.
namespace text {
inline constexpr int Information = 0;
inline constexpr int Question = 1;
inline constexpr int Error = 2;
inline constexpr int ErrorOccurred = 3;
inline constexpr int ErrorIntro = 4;
inline constexpr int ModulesHandle = 126; // 126-132: modules columns
inline constexpr int ProcessesId = 133;   // 133-140: processes columns
inline constexpr int MultiFreeLeak = 154;
inline constexpr int MemoryOverrunLeak = 155;
inline constexpr int Frozen = 156;
inline constexpr int InvalidEmail = 157;
} // namespace text

} // namespace hj::capture
