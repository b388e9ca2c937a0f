#pragma once

#include <string_view>
#include <vector>

namespace hj::reports {

// Line and blank handling shared by the report readers.

// The lines of a text, without their CR LF or LF; a last line without a line end counts,
// an empty text has none.
std::vector<std::string_view> splitLines(std::string_view text);
// Without leading and trailing blanks and tabs.
std::string_view trimBlanks(std::string_view text);

} // namespace hj::reports
