/*
 * Builds and folds the rows of a two-level detail list. AddRow counts headers that come in a row
 * to decide each row's indent. toggle shows or hides the rows under a header. The static helpers
 * place a header's plus/minus box for drawing and for hit tests.
 */
#include "reports/ListViewItems.h"

#include <algorithm>

namespace hj::reports {

namespace {
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c <= ' '; });
}
} // namespace

int ListViewItems::AddRow(std::vector<std::string> cells, int image, int kind, bool isHeader,
                          std::string headerText) {
    ListViewRow row;
    row.image = image;
    row.kind = kind;
    row.header = isHeader;
    row.headerText = std::move(headerText);
    // A row with no cells, or with only spaces and control characters, counts as empty. Trace:
    // header, header, row gives depths 1, 2, 2. The second header and the row get level 1, while
    // the first header stays at level 0.
    row.empty = !isHeader && std::all_of(cells.begin(), cells.end(), isBlank);
    if (isHeader) {
        ++m_groupDepth;
    } else if (row.empty) {
        m_groupDepth = 0;
    }
    if (!row.empty && m_groupDepth > 1) {
        row.level = 1;
        if (cells.empty()) {
            cells.emplace_back();
        }
        cells.front().insert(0, m_indentText);
    }
    row.cells = std::move(cells);
    m_rows.push_back(std::move(row));
    return count() - 1;
}

void ListViewItems::Clear() {
    m_rows.clear();
    m_groupDepth = 0;
}

void ListViewItems::Delete(int index) {
    if (index >= 0 && index < count()) {
        m_rows.erase(m_rows.begin() + index);
    }
}

std::vector<int> ListViewItems::visibleRows() const {
    std::vector<int> shown;
    shown.reserve(m_rows.size());
    for (int i = 0; i < count(); ++i) {
        if (m_rows[static_cast<std::size_t>(i)].visible) {
            shown.push_back(i);
        }
    }
    return shown;
}

bool ListViewItems::toggle(int index) {
    if (index < 0 || index >= count() || !m_rows[static_cast<std::size_t>(index)].header) {
        return false;
    }
    ListViewRow& header = m_rows[static_cast<std::size_t>(index)];
    header.expanded = !header.expanded;
    const bool show = header.expanded;
    for (std::size_t i = static_cast<std::size_t>(index) + 1; i < m_rows.size(); ++i) {
        ListViewRow& row = m_rows[i];
        // An empty row stops the walk before its visibility is touched, so toggling never hides a
        // separator.
        if (row.empty) {
            break;
        }
        row.visible = show;
        if (row.header && !row.expanded) {
            break;
        }
    }
    return true;
}

int ListViewItems::drawLeft(const ListViewRow& row, int indentStep) {
    return (row.level + (row.header && row.kind == 0 ? 1 : 0)) * indentStep;
}

bool ListViewItems::hitsBox(const ListViewRow& row, int indentStep, int x, int y) {
    if (!row.header) {
        return false;
    }
    const int left = drawLeft(row, indentStep);
    // Example: indentStep 16 on a kind-0 header at level 0 gives left 16, so the box takes x from
    // 18 to 28 and y from 2 to 12.
    return x >= left + 2 && x <= left + 12 && y >= 2 && y <= 12;
}

} // namespace hj::reports
