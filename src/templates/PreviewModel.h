#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

namespace hj::templates {

// Where the preview window goes and how it may be resized.
struct PreviewGeometry {
    QRect bounds;           // the window's client area on the screen
    bool sizeable = false;  // false: a fixed border
    bool maximized = false; // the whole work area, laid out by the window manager
};

// One position read off the preview, in 0.1 mm from the form's left and top edge.
struct PreviewMeasurement {
    int left = 0;
    int top = 0;
    int width = 0;
};

// The rules of the print preview that need no display: window placement, the ruler's
// step and the measuring of positions on the picture.
class PreviewModel {
public:
    // One centimetre on the screen, rounded once (so 38 pixels at 96 dpi) and then added
    // up for every mark.
    static int RulerStep(int dpi);

    // The window for the screen's work area, the frame the window manager draws around
    // windows and the picture's size (an empty size: no picture); window and frame stay
    // inside the work area. From the settings window the picture sits at the work area's
    // top left, as wide as the work area allows and never taller than it; from a bill
    // page the window is the smaller of picture and work area, centred, fixed when the
    // picture fits both ways, and maximised when it fills the work area both ways.
    // Without a picture the window is maximised.
    static PreviewGeometry layoutFor(const QRect& workArea, const QMargins& frame, const QSize& picture,
                                     bool fromSettings);

    // Measuring, only while it is on (a preview from the settings window with a picture).
    void setMeasuring(bool on) { m_measuring = on; }
    bool isMeasuring() const { return m_measuring; }
    // A left click at a pixel of the page: remembers the position in 0.1 mm.
    bool leftClick(int x, int y, int dpiX, int dpiY);
    // The right button released: the width from the last left click; nothing without one.
    std::optional<PreviewMeasurement> rightRelease(int x, int dpiX);
    // The caption after the last measurement, empty before any.
    const QString& caption() const { return m_caption; }

private:
    bool m_measuring = false;
    bool m_haveClick = false;
    int m_clickX = 0;
    int m_clickY = 0;
    QString m_caption;
};

} // namespace hj::templates
