#pragma once

#include <QTabBar>
#include <QTabWidget>

namespace hj::platform::ui {

// The tabs of the bill pages as the forms draw them: the active tab sky blue, the others
// in the button face colour, captions black and centred. Painted here rather than by a
// style sheet, which would make every window that holds them slower to build and draw.
class SkyTabBar : public QTabBar {
    Q_OBJECT
public:
    using QTabBar::QTabBar;

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize tabSizeHint(int index) const override;
};

// A tab widget with the tabs above.
class SkyTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit SkyTabWidget(QWidget* parent = nullptr);
};

} // namespace hj::platform::ui
