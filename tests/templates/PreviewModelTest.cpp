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
    struct Case {
        QSize picture;
        bool fromSettings;
        QRect bounds;
        bool sizeable;
    } cases[] = {
        // No picture: the work area, fixed.
        {QSize(), false, work, false},
        {QSize(), true, work, false},
        // From a page: a small picture is centred with a fixed border.
        {QSize(800, 400), false, QRect(240, 215, 800, 400), false},
        // Wider than the screen only: as wide as the work area, centred vertically.
        {QSize(2000, 400), false, QRect(0, 215, 1280, 400), true},
        // Larger both ways: the work area.
        {QSize(2000, 1000), false, work, true},
        // From the settings window: at the top left, never taller than the work area.
        {QSize(800, 400), true, QRect(0, 30, 800, 400), true},
        {QSize(2000, 1000), true, QRect(0, 30, 1280, 770), true},
    };
    for (const Case& c : cases) {
        const PreviewGeometry g = PreviewModel::layoutFor(work, c.picture, c.fromSettings);
        EXPECT_EQ(g.bounds, c.bounds)
            << c.picture.width() << "x" << c.picture.height() << " " << c.fromSettings;
        EXPECT_EQ(g.sizeable, c.sizeable) << c.picture.width() << "x" << c.picture.height();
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
