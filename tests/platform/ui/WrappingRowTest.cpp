#include "platform/ui/WrappingRow.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A window with a row of fixed-size buttons (and a gap after the third) over a stretch.
struct Row {
    QWidget window;
    hj::platform::ui::WrappingRow* row = new hj::platform::ui::WrappingRow;
    std::vector<QPushButton*> buttons;

    explicit Row(int count) {
        auto* v = new QVBoxLayout(&window);
        v->setContentsMargins(0, 0, 0, 0);
        v->addLayout(row);
        v->addStretch();
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        for (int i = 0; i < count; ++i) {
            auto* b = new QPushButton(QString::number(i));
            b->setFixedSize(100, 30);
            buttons.push_back(b);
            row->addWidget(b);
            if (i == 2) {
                row->addSpacing(16);
            }
        }
    }
    void showAt(int width) {
        window.resize(width, 300);
        window.show();
        QApplication::processEvents();
    }
};

} // namespace

TEST(WrappingRow, OneLineWhenTheWindowIsWideEnough) {
    Row r(5);
    // 5 buttons, 4 spacings and the gap.
    EXPECT_EQ(r.row->sizeHint(), QSize(5 * 100 + 4 * 4 + 16, 30));
    r.showAt(600);
    for (std::size_t i = 0; i < r.buttons.size(); ++i) {
        EXPECT_EQ(r.buttons[i]->y(), 0) << i;
    }
    EXPECT_EQ(r.buttons[3]->x(), 3 * 104 + 16);
}

TEST(WrappingRow, TheWindowMayBeAsNarrowAsItsWidestControl) {
    Row r(11);
    EXPECT_EQ(r.window.minimumSizeHint().width(), 100);
    r.showAt(210);
    // Two to a line, but the third button keeps its gap after it and leaves no room for the
    // fourth; the gap does not start the next line.
    const QPoint places[] = {{0, 0},     {104, 0}, {0, 34},    {0, 68},  {104, 68}, {0, 102},
                             {104, 102}, {0, 136}, {104, 136}, {0, 170}, {104, 170}};
    for (std::size_t i = 0; i < r.buttons.size(); ++i) {
        EXPECT_EQ(r.buttons[i]->pos(), places[i]) << i;
    }
    EXPECT_EQ(r.row->heightForWidth(210), 6 * 34 - 4);
}

TEST(WrappingRow, HiddenControlsTakeNoRoom) {
    Row r(4);
    r.buttons[1]->hide();
    r.showAt(600);
    EXPECT_EQ(r.buttons[2]->x(), 104);
    EXPECT_EQ(r.buttons[3]->x(), 2 * 104 + 16);
    EXPECT_EQ(r.row->sizeHint().width(), 3 * 100 + 2 * 4 + 16);
}

TEST(WrappingRow, ControlsOfALineAreCentredOnItsHighest) {
    Row r(2);
    r.buttons[1]->setFixedSize(100, 40);
    r.showAt(600);
    EXPECT_EQ(r.buttons[0]->y(), 5);
    EXPECT_EQ(r.buttons[1]->y(), 0);
}
