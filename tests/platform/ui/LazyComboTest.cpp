/*
 * Tests LazyCombo. It must report the same size hints as a plain QComboBox set to eight characters
 * plus an icon, whatever its style, font, editability and items. It has no drop-down until it is
 * first opened. Settings made through useUniformRows and setDropDownMinimumWidth before then must
 * reach the drop-down when it is made. makeEditable must give inline completion, or no completer
 * at all when asked for none.
 */
#include "platform/ui/LazyCombo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QStyleFactory>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using hj::platform::ui::LazyCombo;

namespace {
// One combination of style, editability, font size and items to compare.
struct SizeCase {
    const char* style;
    bool editable;
    int pointSize;
    QStringList items;
};

// As the bill pages made their combos before: Qt's own policy for eight characters plus
// an icon, which builds the drop-down at once.
void setUpAsBefore(QComboBox& c, const SizeCase& k) {
    c.setEditable(k.editable);
    c.addItems(k.items);
    c.setMinimumContentsLength(8);
    c.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}
} // namespace

TEST(LazyCombo, HasTheSizeOfAnEightCharacterComboWithIconWhateverItHolds) {
    const QString longItem = QStringLiteral("中国工商银行股份有限公司北京市分行营业部第一支行");
    // Empty, short and long item lists in two styles and three font sizes; equal hints with the
    // long item show that the size does not follow the contents.
    const SizeCase cases[] = {
        {"Windows", false, 10, {}},
        {"Windows", true, 10, {}},
        {"Windows", false, 10, {QStringLiteral("工行支票"), longItem}},
        {"Windows", true, 12, {longItem}},
        {"Fusion", true, 10, {longItem}},
        {"Fusion", false, 9, {QStringLiteral("a")}},
    };
    for (const SizeCase& k : cases) {
        // Declared before the window, so the style is destroyed after the widgets that use it.
        std::unique_ptr<QStyle> style(QStyleFactory::create(QLatin1String(k.style)));
        ASSERT_TRUE(style) << k.style;
        QFont font = QApplication::font();
        font.setPointSize(k.pointSize);
        QWidget window;
        window.setFont(font);
        QComboBox before(&window);
        before.setStyle(style.get()); // a widget's own style is not passed to its children
        setUpAsBefore(before, k);
        // Owned by the window, which deletes it.
        auto* lazy = new LazyCombo(&window);
        lazy->setStyle(style.get());
        if (k.editable) {
            // Editability comes from makeEditable, not setEditable.
            lazy->makeEditable();
        }
        lazy->addItems(k.items);
        lazy->setMinimumContentsLength(8);
        // Labels each failure with its case.
        const std::string what = std::string(k.style) + (k.editable ? " editable " : " ") +
                                 std::to_string(k.pointSize) + "pt " + std::to_string(k.items.size()) +
                                 " items";
        EXPECT_EQ(lazy->sizeHint(), before.sizeHint()) << what;
        EXPECT_EQ(lazy->minimumSizeHint(), before.minimumSizeHint()) << what;
        EXPECT_EQ(lazy->isEditable(), k.editable) << what;
    }
}

TEST(LazyCombo, MakesItsDropDownWhenFirstOpenedWithTheSettingsGivenBefore) {
    QWidget window;
    auto* combo = new LazyCombo(&window);
    combo->makeEditable();
    QStringListModel model(QStringList{QStringLiteral("甲单位"), QStringLiteral("乙单位")});
    combo->setModel(&model);
    combo->setEditText(QStringLiteral("甲"));
    hj::platform::ui::useUniformRows(combo);
    hj::platform::ui::setDropDownMinimumWidth(combo, 333);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(combo->findChild<QAbstractItemView*>(), nullptr); // shown, typed in: no drop-down yet
    EXPECT_EQ(combo->currentText(), QStringLiteral("甲"));

    // Opening builds the list view and applies the settings stored before.
    combo->showPopup();
    auto* list = qobject_cast<QListView*>(combo->view());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(list->uniformItemSizes());
    EXPECT_EQ(list->minimumWidth(), 333);
    EXPECT_EQ(list->model()->rowCount(), 2);
    combo->hidePopup();

    // Once it exists, a setting takes effect at once.
    hj::platform::ui::setDropDownMinimumWidth(combo, 444);
    EXPECT_EQ(list->minimumWidth(), 444);
}

TEST(LazyCombo, AnEditableComboCompletesInlineOrNotAtAllAsAsked) {
    QWidget window;
    auto* inlineCombo = new LazyCombo(&window);
    // makeEditable with no argument gives inline completion.
    inlineCombo->makeEditable();
    auto* plain = new LazyCombo(&window);
    plain->makeEditable(LazyCombo::Completion::None);
    for (LazyCombo* c : {inlineCombo, plain}) {
        c->addItems({QStringLiteral("alpha"), QStringLiteral("beta")});
        // Both start empty, so the typed text alone decides what shows.
        c->setCurrentIndex(-1);
        c->setEditText(QString());
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_NE(inlineCombo->completer(), nullptr);
    EXPECT_EQ(inlineCombo->completer()->completionMode(), QCompleter::InlineCompletion);
    EXPECT_EQ(plain->completer(), nullptr);
    EXPECT_EQ(plain->lineEdit()->completer(), nullptr);
    EXPECT_TRUE(plain->findChildren<QCompleter*>().isEmpty()); // no stand-in left behind

    QTest::keyClicks(inlineCombo->lineEdit(), QStringLiteral("al"));
    // Typing "al" completes inline to the first match.
    EXPECT_EQ(inlineCombo->currentText(), QStringLiteral("alpha"));
    QTest::keyClicks(plain->lineEdit(), QStringLiteral("al"));
    EXPECT_EQ(plain->currentText(), QStringLiteral("al")); // typed, not completed
    // Typing into the plain combo builds no drop-down either.
    EXPECT_EQ(plain->findChild<QAbstractItemView*>(), nullptr);
}
