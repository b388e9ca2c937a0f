#include "templates/PreviewModel.h"

#include <gtest/gtest.h>

using namespace hj::templates;

TEST(PreviewModel, RulerStepIsOneCentimetreRoundedOnce) {
    EXPECT_EQ(PreviewModel::RulerStep(96), 38);
    EXPECT_EQ(PreviewModel::RulerStep(120), 47);
    EXPECT_EQ(PreviewModel::RulerStep(254), 100);
}

TEST(PreviewModel, WindowSizedAgainstTheWorkArea) {
    const QRect work(0, 30, 1280, 770);
    const QMargins none;
    // What a window manager draws: borders of 4 pixels and a title bar of 24.
    const QMargins frame(4, 24, 4, 4);
    struct Case {
        QMargins frame;
        QSize picture;
        bool fromSettings;
        QRect bounds;
        bool sizeable;
        bool maximized;
    } cases[] = {
        // No picture: the work area, laid out by the window manager.
        {none, QSize(), false, work, true, true},
        {none, QSize(), true, work, true, true},
        {frame, QSize(), false, QRect(4, 54, 1272, 742), true, true},
        // From a page: a small picture is centred with a fixed border.
        {none, QSize(800, 400), false, QRect(240, 215, 800, 400), false, false},
        {frame, QSize(800, 400), false, QRect(240, 225, 800, 400), false, false},
        // Wider than the screen only: as wide as the work area, centred vertically.
        {none, QSize(2000, 400), false, QRect(0, 215, 1280, 400), true, false},
        {frame, QSize(2000, 400), false, QRect(4, 225, 1272, 400), true, false},
        // As tall as the work area: the frame's title bar stays on the screen.
        {frame, QSize(800, 770), false, QRect(240, 54, 800, 742), true, false},
        // Larger both ways: the work area.
        {none, QSize(2000, 1000), false, work, true, true},
        {frame, QSize(1272, 742), false, QRect(4, 54, 1272, 742), true, true},
        // From the settings window: at the top left, never taller than the work area.
        {none, QSize(800, 400), true, QRect(0, 30, 800, 400), true, false},
        {none, QSize(2000, 1000), true, QRect(0, 30, 1280, 770), true, false},
        {frame, QSize(2000, 1000), true, QRect(4, 54, 1272, 742), true, false},
    };
    for (const Case& c : cases) {
        const PreviewGeometry g = PreviewModel::layoutFor(work, c.frame, c.picture, c.fromSettings);
        const std::string name =
            std::to_string(c.picture.width()) + "x" + std::to_string(c.picture.height()) +
            (c.fromSettings ? " settings" : " page") + " frame " + std::to_string(c.frame.top());
        EXPECT_EQ(g.bounds, c.bounds) << name;
        EXPECT_EQ(g.sizeable, c.sizeable) << name;
        EXPECT_EQ(g.maximized, c.maximized) << name;
        // Window and frame on the work area.
        EXPECT_TRUE(work.contains(g.bounds.marginsAdded(c.frame))) << name;
    }
}

TEST(PreviewModel, MeasuresInTenthsOfAMillimetre) {
    PreviewModel m;
    // Measuring is off for a preview opened from a page.
    EXPECT_FALSE(m.leftClick(38, 38, 96, 96));
    m.setMeasuring(true);
    // A right release with no click before it measures nothing.
    EXPECT_FALSE(m.rightRelease(100, 96).has_value());
    EXPECT_TRUE(m.caption().isEmpty());

    ASSERT_TRUE(m.leftClick(38, 38, 96, 96));
    EXPECT_EQ(m.caption(), QStringLiteral("(单位:0.1毫米)当前位置 距左端:101   距上端:101"));
    const auto r = m.rightRelease(0, 96);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->left, 101);
    EXPECT_EQ(r->top, 101);
    EXPECT_EQ(r->width, 101);
    EXPECT_EQ(m.caption(), QStringLiteral("(单位:0.1毫米)当前位置 距左端:101   距上端:101  宽度:101"));
}
