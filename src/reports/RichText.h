#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hj::reports {

// The report's plain text coloured for the tabs of the exception dialog. Each tab text
// is cut into runs of one colour; the runs are then written as RTF (with the header of
// the report library) or as HTML for a text view of the window system.
// Thread safety: reentrant. Not for fault handlers.

// Colour numbers of the RTF colour table.
enum class RichColour {
    Default = 0,
    Teal = 1,     // 0,100,100
    Black = 2,    // 0,0,0
    DarkGrey = 3, // 40,40,40
    Blue = 4,     // 0,0,160
    DarkRed = 5,  // 160,0,0
    Grey = 6,     // 80,80,80
    Green = 7,    // 0,100,0
};

struct RichRun {
    std::string text;
    RichColour colour = RichColour::Default;
    bool bold = false;
    bool operator==(const RichRun&) const = default;
};
using RichLine = std::vector<RichRun>;

// General tab: the title line teal and bold; section headings (a line ending in ":"
// that does not start with a blank) dark grey and bold; rules ("-" lines) dark grey;
// numbered rows with the number dark red, the label black and the value blue.
std::vector<RichLine> colourGeneralText(std::string_view text);
// Call-stack tab: titles and rules as above; in table rows the address cell dark red,
// the module and unit cells blue and bold, the other cells green; thread header rows
// grey; the column heads black and bold.
std::vector<RichLine> colourCallStackText(std::string_view text);
// CPU and assembler tab: titles and rules as above; register names blue and values
// black; in stack and memory-dump rows addresses blue, values and bytes black, the
// characters dark red; assembler lines: address blue, the rest black, comments grey.
std::vector<RichLine> colourCpuText(std::string_view text);

// The RTF document: the report library's header (character set, fixed-pitch font name),
// the font size in points, the runs, "\par" between lines.
std::string richTextToRtf(const std::vector<RichLine>& lines, int charset, std::string_view fontName,
                          int pointSize);
// An HTML fragment: one <pre> with a <span style> per run, text escaped.
std::string richTextToHtml(const std::vector<RichLine>& lines);

} // namespace hj::reports
