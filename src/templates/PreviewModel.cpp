/*
 * Places the preview window, spaces the ruler, and turns clicks on the picture into layout
 * positions in 0.1 mm. Measuring only happens while it is on: leftClick stores a position, and
 * each later right release measures from it.
 */
#include "templates/PreviewModel.h"

#include "templates/PrintContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace hj::templates {

int PreviewModel::RulerStep(int dpi) {
    // The value is rounded twice: at 96 dpi, 37.795… pixels per centimetre becomes 3780
    // hundredths, then 37.80, then 38.
    const double hundredths = std::nearbyint(dpi * 0.3937007874 * 100.0);
    return int(std::nearbyint(hundredths / 100.0));
}

PreviewGeometry PreviewModel::layoutFor(const QRect& workArea, const QMargins& frame, const QSize& picture,
                                        bool fromSettings) {
    // The client area the work area holds with the frame around it.
    const QRect room = workArea.marginsRemoved(frame);
    PreviewGeometry g;
    if (picture.isEmpty()) {
        g.bounds = room;
        g.sizeable = true;
        g.maximized = true;
        return g;
    }
    if (fromSettings) {
        // Kept at the top left so the settings window beside it stays usable; taller
        // pictures scroll rather than leave the screen.
        g.bounds = QRect(room.topLeft(), QSize(std::min(picture.width(), room.width()),
                                               std::min(picture.height(), room.height())));
        g.sizeable = true;
        return g;
    }
    // Both sides must reach the room for the window to be maximised; a picture exactly as wide as
    // the room but shorter is centred and left sizeable.
    if (picture.width() >= room.width() && picture.height() >= room.height()) {
        g.bounds = room;
        g.sizeable = true;
        g.maximized = true;
        return g;
    }
    const int w = std::min(room.width(), picture.width());
    const int h = std::min(room.height(), picture.height());
    const int outerW = w + frame.left() + frame.right();
    const int outerH = h + frame.top() + frame.bottom();
    // The window is centred with its frame included and never starts left of or above the work
    // area. For example, work area 1920×1040 at 0,0, frame 8,31,8,8 and picture 800×600 give a
    // client area at 560,231.
    g.bounds = QRect(workArea.left() + std::max(0, (workArea.width() - outerW) / 2) + frame.left(),
                     workArea.top() + std::max(0, (workArea.height() - outerH) / 2) + frame.top(), w, h);
    g.sizeable = !(picture.width() < room.width() && picture.height() < room.height());
    return g;
}

bool PreviewModel::leftClick(int x, int y, int dpiX, int dpiY) {
    if (!m_measuring) {
        return false;
    }
    m_clickX = PixelToMm(dpiX, x);
    m_clickY = PixelToMm(dpiY, y);
    m_haveClick = true;
    m_caption = QStringLiteral("(单位:0.1毫米)当前位置 距左端:%1   距上端:%2").arg(m_clickX).arg(m_clickY);
    return true;
}

std::optional<PreviewMeasurement> PreviewModel::rightRelease(int x, int dpiX) {
    // Without a left click there is no position to complete: nothing reaches the grid.
    if (!m_measuring || !m_haveClick) {
        return std::nullopt;
    }
    const int rightX = PixelToMm(dpiX, x);
    // The width is the distance in either direction, and the click is kept, so repeated releases
    // measure from the same point. For example, at 96 dpi a click at x 100 (265) and a release at
    // x 200 (529) give width 264.
    PreviewMeasurement m{m_clickX, m_clickY, std::abs(rightX - m_clickX)};
    m_caption = QStringLiteral("(单位:0.1毫米)当前位置 距左端:%1   距上端:%2  宽度:%3")
                    .arg(m.left)
                    .arg(m.top)
                    .arg(m.width);
    return m;
}

} // namespace hj::templates
