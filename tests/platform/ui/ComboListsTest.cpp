/*
 * Checks that dequoted strips one level of surrounding quotes, and that loadWordListCombo fills a
 * combo from the given default lines until the folder holds a .txt file named after the list, then
 * from that file's lines with their quotes stripped.
 */
#include "platform/ui/ComboLists.h"
#include "platform/TextFile.h"
#include "support/ScratchDir.h"

#include <QComboBox>
#include <gtest/gtest.h>

TEST(ComboLists, WordListLinesLoseOneLevelOfQuotes) {
    using namespace hj::platform::ui;
    EXPECT_EQ(dequoted(QStringLiteral("\"书籍\"")), QStringLiteral("书籍"));
    // A doubled quote inside a quoted line becomes a single quote.
    EXPECT_EQ(dequoted(QStringLiteral("\"a\"\"b\"")), QStringLiteral("a\"b"));
    EXPECT_EQ(dequoted(QStringLiteral("文件")), QStringLiteral("文件"));
    // A line with only an opening quote is left as it is.
    EXPECT_EQ(dequoted(QStringLiteral("\"未完")), QStringLiteral("\"未完"));

    hj::test::ScratchDir dir;
    const QString folder = QString::fromStdString(dir.path().string()) + u'/';
    QComboBox combo;
    loadWordListCombo(folder, QStringLiteral("信函物品"), QStringLiteral("书籍\r\n文件"), &combo);
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(1), QStringLiteral("文件"));
    ASSERT_TRUE(hj::platform::TextFile::saveLines(folder + QStringLiteral("信函物品.txt"),
                                                  {QStringLiteral("\"书籍\""), QStringLiteral("样品")},
                                                  nullptr));
    // Two items, not four, so a reload replaces what the combo already held.
    loadWordListCombo(folder, QStringLiteral("信函物品"), QStringLiteral("书籍\r\n文件"), &combo);
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("书籍"));
    EXPECT_EQ(combo.itemText(1), QStringLiteral("样品"));
}
