#pragma once

#include <string>
#include <vector>

namespace hj::reports {

// Pictures of the detail lists' first column.
enum ListImage : int {
    kImageNone = -1,
    kImageLibrary = 0, // a shared library
    kImagePackage = 1, // a shared object of this program
    kImageProgram = 2, // the program's own executable
    kImageUnit = 3,    // a source unit
};

// Header colours by kind: 0 grey and moved one indent step right, 1 navy, 3 dark red,
// others grey.
struct ListViewRow {
    std::vector<std::string> cells; // first column first; a level-1 row's first cell
                                    // starts with the indent text
    int image = kImageNone;
    int level = 0; // indent steps: 0 or 1
    int kind = 0;
    bool header = false;
    bool expanded = true;
    bool empty = false; // all cells blank: ends a group, drawn as a separator line
    bool visible = true;
    std::string headerText;
};

// The rows of a two-level detail list (call stack, modules, processes): header rows that
// fold and unfold the rows under them, plain rows, and empty rows that end a group.
// A header raises the group depth, an empty row resets it; rows added while the depth is
// above 1 (after two headers in a row) are indented one step. The view shows the visible
// rows in order. Thread safety: none (the dialog's thread owns it).
class ListViewItems {
public:
    // Text put in front of the first cell of an indented row; the view sets it from its
    // font before rows are added.
    void setIndentText(std::string text) { m_indentText = std::move(text); }
    const std::string& indentText() const { return m_indentText; }

    // Appends a row, expanded and visible; returns its index.
    int AddRow(std::vector<std::string> cells, int image, int kind, bool isHeader,
               std::string headerText = {});
    void Clear();
    void Delete(int index); // out-of-range indices are ignored

    int count() const { return static_cast<int>(m_rows.size()); }
    const ListViewRow& row(int index) const { return m_rows.at(static_cast<std::size_t>(index)); }
    // Indices of the rows shown, in order.
    std::vector<int> visibleRows() const;

    // Flips a header row: the rows after it, up to the next empty row, take its new
    // state; a header met on the way takes it too, and when that header is folded the
    // walk ends there (its rows keep their state). False, and nothing changes, for a row
    // that is not a header.
    bool toggle(int index);

    // Left edge, in pixels, where the row's drawing starts: a kind-0 header is drawn one
    // step further right.
    static int drawLeft(const ListViewRow& row, int indentStep);
    // Whether a point relative to the row's top left lies on the header's plus/minus box
    // (drawn 13 x 13, one pixel in from the drawing's left edge).
    static bool hitsBox(const ListViewRow& row, int indentStep, int x, int y);

private:
    std::vector<ListViewRow> m_rows;
    std::string m_indentText = "    ";
    int m_groupDepth = 0;
};

} // namespace hj::reports
