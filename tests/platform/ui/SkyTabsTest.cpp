/*
 * Renders a two-tab SkyTabWidget and checks a pixel inside each tab: the current tab is filled
 * with the colour from kActiveTabBgr, and the other with the palette's button colour.
 */
#include "platform/ui/SkyTabs.h"
#include "platform/ui/Colors.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

TEST(SkyTabs, TheActiveTabIsSkyBlueAndTheOthersButtonFace) {
    hj::platform::ui::SkyTabWidget tabs;
    tabs.addTab(new QLabel(QStringLiteral("一")), QStringLiteral("支票类"));
    tabs.addTab(new QLabel(QStringLiteral("二")), QStringLiteral("进账单类"));
    tabs.resize(400, 200);
    tabs.setCurrentIndex(1);
    tabs.show();
    QApplication::processEvents();
    QTabBar* bar = tabs.tabBar();
    QImage image(bar->size(), QImage::Format_RGB32);
    // Filled white first, so any pixels the bar leaves unpainted read as white.
    image.fill(Qt::white);
    bar->render(&image);
    // A point inside each tab, clear of the caption.
    const auto inside = [bar](int i) { return bar->tabRect(i).topLeft() + QPoint(3, 3); };
    EXPECT_EQ(image.pixelColor(inside(1)), hj::platform::ui::colorFromBgr(hj::platform::ui::kActiveTabBgr));
    EXPECT_EQ(image.pixelColor(inside(0)), bar->palette().color(QPalette::Button));
}
