#include "templates/PreviewModel.h"

#include "templates/PrintContext.h"

#include <cmath>
#include <cstdlib>

namespace hj::templates {

int PreviewModel::RulerStep(int dpi) {
    const double hundredths = std::nearbyint(dpi * 0.3937007874 * 100.0);
    return int(std::nearbyint(hundredths / 100.0));
}

PreviewGeometry PreviewModel::layoutFor(const QRect& workArea, const QSize& picture, bool fromSettings) {
    PreviewGeometry g;
    if (picture.isEmpty()) {
        g.bounds = workArea;
        g.sizeable = false;
        return g;
    }
    const int workW = workArea.width();
    const int workH = workArea.height();
    if (fromSettings) {
        // Kept at the top left so the settings window beside it stays usable; taller
        // pictures scroll rather than leave the screen.
        g.bounds = QRect(workArea.topLeft(), QSize(picture.width() >= workW ? workW : picture.width(),
                                                   std::min(picture.height(), workH)));
        g.sizeable = true;
        return g;
    }
    if (picture.width() >= workW && picture.height() >= workH) {
        g.bounds = workArea;
        g.sizeable = true;
        return g;
    }
    const int w = std::min(workW, picture.width());
    const int h = std::min(workH, picture.height());
    const int left = workArea.left() + std::max(0, (workW - w) / 2);
    const int top = workArea.top() + std::max(0, (workH - h) / 2);
    g.bounds = QRect(left, top, w, h);
    g.sizeable = !(picture.width() < workW && picture.height() < workH);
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
    PreviewMeasurement m{m_clickX, m_clickY, std::abs(rightX - m_clickX)};
    m_caption = QStringLiteral("(单位:0.1毫米)当前位置 距左端:%1   距上端:%2  宽度:%3")
                    .arg(m.left)
                    .arg(m.top)
                    .arg(m.width);
    return m;
}

} // namespace hj::templates
