/*
 * Drives PrintPositionWindow as a clerk would, through key, mouse and input-method events on its
 * widgets or by calling its handler methods directly. Each result is checked in the widgets, in
 * the window's in-memory template (layout(), printSettings(), model()) and on disk under the
 * fixture's program folder. Most tests build a hj::test::WindowFixture whose cheque kind lists 支票甲
 * then 支票乙, with 支票甲 current. Questions are answered through Messages and through the window's
 * setNamePrompt and setFilePrompt hooks. The helpers below find and open the grid's cell editors,
 * which exist only while a cell is edited, and fix a style and font for the measuring test.
 */
#include "WindowTestSupport.h"
#include "platform/ui/RadioGroup.h"
#include "templates/ui/TemplateListBox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyleOptionHeader>

using namespace hj::templates;
using hj::templates::ui::PrintPositionWindow;

namespace {

// The lookup is by object name among all the grid's descendants: "SeSet" for spin boxes,
// "CmbSelect" for combo boxes. hj::test::flushDeletes runs before every lookup, including the one
// that shows no editor is left after Esc. A null result means no descendant carries that name.
QWidget* openEditor(QTableWidget* grid, const char* name) {
    hj::test::flushDeletes();
    return grid->findChild<QWidget*>(QString::fromLatin1(name));
}

// Gives the centre in viewport coordinates, as the mouse events sent to grid->viewport() need; row
// and column count from 0.
QPoint cellCentre(QTableWidget* grid, int row, int column) {
    return grid->visualRect(grid->model()->index(row, column)).center();
}

// The application's style, and the program's interface font, for the life of the object;
// the ones before afterwards.
class LookScope {
public:
    // The style name and font are saved in the initialisers, before the body replaces them. From
    // then on the test measures text in the fixed family at 10 points under the given style,
    // whatever the machine's defaults.
    explicit LookScope(const char* style)
        : m_style(QApplication::style()->name()), m_font(QApplication::font()) {
        QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(style)));
        QFont font;
        font.setFamilies({QStringLiteral("Noto Sans CJK SC")});
        font.setPointSize(10);
        QApplication::setFont(font);
    }
    // The font is restored first, then the style is rebuilt from its saved name; QApplication
    // takes ownership of each style given to setStyle.
    ~LookScope() {
        QApplication::setFont(m_font);
        QApplication::setStyle(QStyleFactory::create(m_style));
    }

private:
    QString m_style;
    QFont m_font;
};

// The 距左端 editor of a layout row (from 0), opened as a click into the cell opens it.
QSpinBox* openLeftEditor(QTableWidget* grid, int row) {
    // Focus first, then moving the current cell, is what opens the editor in this window. Grid
    // rows count from 0 and layout rows from 1, so grid row 2 is layout row 3, as layout().left(3)
    // below shows.
    grid->setFocus();
    grid->setCurrentCell(row, int(LayoutColumn::Left));
    return qobject_cast<QSpinBox*>(openEditor(grid, "SeSet"));
}

// Text typed on the keyboard, one key per character.
void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // Qt key codes for ASCII letters equal the upper-case character. So 'a' is sent as
        // Qt::Key_A (0x41) with text "a", and a blank as Qt::Key_Space (0x20). Any other
        // character, such as 楷, goes as Qt::Key_unknown carrying only its text.
        const int key = c.unicode() < 0x80 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        // sendEvent delivers at once, so the widget has handled each press and release before the
        // next character is sent.
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// True when the combo, closed, shows its current entry whole.
bool showsWhole(QComboBox* combo) {
    // Asks the combo's own style where the edit field lies within the whole combo, then compares
    // widths only. The current text's advance in the combo's font must not exceed the field, so a
    // name the style would clip or elide fails.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.rect = combo->rect();
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    return combo->fontMetrics().horizontalAdvance(combo->currentText()) <= field.width();
}

} // namespace

// Uses a bare ProgramDir rather than WindowFixture, so the one template listed is the default one
// FormCreate provides. The single fake printer, made default, is the one the printer combo must
// pick; the window is never shown.
TEST(PrintPositionWindow, FirstStartShowsTheDefaultChequeTemplate) {
    hj::test::ProgramDir dir;
    hj::test::FakePrintBackend backend;
    backend.addPrinter({QStringLiteral("HJ_PDF"), {}, std::nullopt});
    backend.setDefaultPrinter(QStringLiteral("HJ_PDF"));
    PrintPositionWindow window(dir.path(), backend);
    window.FormCreate();

    EXPECT_EQ(window.CmbModelType->currentText(), QStringLiteral("支票类"));
    ASSERT_EQ(window.Lbmodel->count(), 1);
    EXPECT_EQ(window.Lbmodel->item(0)->text(), QStringLiteral("支票类模版"));
    EXPECT_EQ(window.templateName(), QStringLiteral("支票类模版"));
    // There are 20 layout rows and 10 columns: column 0 holds the row number from 1, column 1 the
    // item name.
    EXPECT_EQ(window.SGset->rowCount(), 20);
    EXPECT_EQ(window.SGset->columnCount(), 10);
    EXPECT_EQ(window.SGset->horizontalHeaderItem(1)->text(), QStringLiteral("打印项目"));
    EXPECT_EQ(window.SGset->item(0, 0)->text(), QStringLiteral("1"));
    EXPECT_EQ(window.CmbSelectPrn->currentText(), QStringLiteral("HJ_PDF"));
    // Its own paper, which holds every item of the default cheque (付款行名称 reaches
    // 220 mm), fed as drawn.
    EXPECT_EQ(window.RgPaperSize->itemIndex(), 3);
    EXPECT_EQ(window.RgPagerFX->itemIndex(), 0);
    EXPECT_TRUE(window.CmbPaperList->isEnabled());
    // The own-paper entry is built from the template's size in millimetres with one decimal.
    EXPECT_EQ(window.CmbPaperList->currentText(), QStringLiteral("256-模版纸张 225.0x74.0mm"));
    EXPECT_EQ(window.CmbHbfh->currentText(), QStringLiteral("￥"));
    EXPECT_EQ(window.CmbMoveStep->currentText(), QStringLiteral("1毫米"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("打印设置"));
}

// Enter walks only the Print, Left and Top columns (2, 3, 4), row after row.
TEST(PrintPositionWindow, EnterWalksPrintLeftTopAndWrapsToTheFirstRow) {
    hj::test::WindowFixture f;
    f.showWindow();
    QTableWidget* grid = f.window->SGset;
    const int last = grid->rowCount() - 1;

    grid->setFocus();
    grid->setCurrentCell(last, int(LayoutColumn::Top));
    QWidget* editor = openEditor(grid, "SeSet");
    ASSERT_NE(editor, nullptr);
    // Enter in Top of the last row wraps to Print of row 0, and Top of row 0 goes on to Print of
    // row 1. Each Enter closes the open editor and opens the next cell's, so the editor is looked
    // up again after every key and the next key goes to the new one. Print opens a combo; Left and
    // Top open spin boxes.
    struct Step {
        int row, column;
        const char* editor;
    } steps[] = {{0, 2, "CmbSelect"}, {0, 3, "SeSet"}, {0, 4, "SeSet"}, {1, 2, "CmbSelect"}};
    for (const Step& s : steps) {
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EQ(grid->currentRow(), s.row);
        EXPECT_EQ(grid->currentColumn(), s.column);
        editor = openEditor(grid, s.editor);
        ASSERT_NE(editor, nullptr) << s.editor;
    }
    // Enter on the grid itself walks the same way.
    grid->setCurrentCell(1, 9);
    hj::test::flushDeletes();
    // Column 9 lies outside the walk, yet Enter there still goes to Print of the next row: (1,9)
    // becomes (2,2).
    QTest::keyClick(grid, Qt::Key_Enter);
    EXPECT_EQ(grid->currentRow(), 2);
    EXPECT_EQ(grid->currentColumn(), 2);
}

// A spin-box change reaches both the layout and the grid's cell text with no further step, and the
// Print combo commits on activated. Writing to disk happens only on save.
TEST(PrintPositionWindow, EditorsCommitToTheTemplateAtOnce) {
    hj::test::WindowFixture f;
    f.showWindow();
    QTableWidget* grid = f.window->SGset;
    QSpinBox* spin = openLeftEditor(grid, 2);
    ASSERT_NE(spin, nullptr);
    // The Left column steps by 10 per arrow.
    EXPECT_EQ(spin->singleStep(), 10);
    EXPECT_EQ(spin->value(), f.window->layout().left(3));
    spin->setValue(1234);
    EXPECT_EQ(f.window->layout().left(3), 1234);
    EXPECT_EQ(grid->item(2, int(LayoutColumn::Left))->text(), QStringLiteral("1234"));
    // Nothing on disk until 保存设置.
    EXPECT_FALSE(f.dir.exists(QStringLiteral("票据模版/支票甲.set")));

    grid->setCurrentCell(2, int(LayoutColumn::Print));
    auto* combo = qobject_cast<QComboBox*>(openEditor(grid, "CmbSelect"));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    combo->setCurrentIndex(combo->findText(QStringLiteral("不打印")));
    // setCurrentIndex alone does not emit activated, which QComboBox emits only for a user's
    // choice, so the test emits it as a clerk's pick would.
    emit combo->activated(combo->currentIndex());
    EXPECT_FALSE(f.window->layout().isPrinted(3));

    // The remembered row is the current one.
    EXPECT_EQ(f.window->currentLayoutRow(), 3);
}

TEST(PrintPositionWindow, FontEditorOffersTheTemplateFontNamesFirst) {
    hj::test::WindowFixture f;
    f.showWindow();
    QTableWidget* grid = f.window->SGset;
    const int row = f.window->layout().findRow(QStringLiteral("存根金额")); // 宋体 in the default table
    // findRow counts from 1, so a result above 0 guarantees that grid row row - 1 exists.
    ASSERT_GT(row, 0);
    grid->setFocus();
    grid->setCurrentCell(row - 1, int(LayoutColumn::FontName));
    auto* combo = qobject_cast<QComboBox*>(openEditor(grid, "CmbSelect"));
    ASSERT_NE(combo, nullptr);
    // These seven names lead the list in this order, ahead of any other name.
    const QStringList first = {QStringLiteral("黑体"),    QStringLiteral("宋体"), QStringLiteral("新宋体"),
                               QStringLiteral("楷体"),    QStringLiteral("仿宋"), QStringLiteral("华文细黑"),
                               QStringLiteral("微软雅黑")};
    for (int i = 0; i < first.size(); ++i) {
        EXPECT_EQ(combo->itemText(i), first[i]);
    }
    EXPECT_EQ(combo->currentText(), QStringLiteral("宋体")); // the stored name is selected
    // A name chosen is stored as such, so it keeps the metrics of the face it stands for;
    // 黑体 is always there to go back to.
    combo->setCurrentIndex(combo->findText(QStringLiteral("楷体")));
    emit combo->activated(combo->currentIndex());
    EXPECT_EQ(f.window->layout().fontName(row), QStringLiteral("楷体"));
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    EXPECT_EQ(f.window->layout().fontName(row), QStringLiteral("黑体"));

    // A stored face that is not installed still shows as stored.
    ASSERT_TRUE(
        f.window->model().setLayoutCell(row, int(LayoutColumn::FontName), QStringLiteral("方正舒体")));
    // The model is changed directly here, so the grid cell's text is set to match, as an edit
    // through the window would leave it.
    grid->item(row - 1, int(LayoutColumn::FontName))->setText(QStringLiteral("方正舒体"));
    // Moving to the next row and back makes the grid open a fresh editor. Setting the same current
    // cell again would change nothing, so no new editor would open.
    grid->setCurrentCell(row, int(LayoutColumn::FontName));
    grid->setCurrentCell(row - 1, int(LayoutColumn::FontName));
    combo = qobject_cast<QComboBox*>(openEditor(grid, "CmbSelect"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), QStringLiteral("方正舒体"));
}

// The paper spin boxes stay disabled until option 3, the template's own paper, is chosen. They
// take tenths of a millimetre: 2410 and 930 become "241.0x93.0mm". That text becomes the paper
// list's last and selected entry and is stored as otherPaper.
TEST(PrintPositionWindow, TheTemplatesOwnPaperIsTypedInTenthsOfAMillimetre) {
    hj::test::WindowFixture f;
    EXPECT_FALSE(f.window->SePaperWidth->isEnabled());
    f.window->RgPaperSizeClick(3);
    ASSERT_TRUE(f.window->SePaperWidth->isEnabled());
    f.window->SePaperWidth->setValue(2410);
    f.window->SePaperHeight->setValue(930);
    EXPECT_EQ(f.window->CmbPaperList->currentText(), QStringLiteral("256-模版纸张 241.0x93.0mm"));
    EXPECT_EQ(f.window->CmbPaperList->itemText(f.window->CmbPaperList->count() - 1),
              QStringLiteral("256-模版纸张 241.0x93.0mm"));
    EXPECT_EQ(f.window->printSettings().otherPaper, QStringLiteral("256-模版纸张 241.0x93.0mm"));
}

TEST(PrintPositionWindow, ArrowsMoveTheOffsetsByTheChosenStep) {
    hj::test::WindowFixture f;
    // The starting offsets of 25 and -15 are 支票甲's.
    ASSERT_EQ(f.window->SeX->value(), 25);
    ASSERT_EQ(f.window->SeY->value(), -15);
    // Cases run in order, each starting from the previous one's values. Step index 0 moves 100: X
    // goes 25→125, and Y goes -15→85, so Down raises Y. Index 1 moves 10: Up takes Y 85→75, Left
    // takes X 125→115. Index 2 moves 1: X 115→116, Y 75→74. The spin boxes and printSettings()
    // must agree after every click.
    struct Case {
        int step;
        QPushButton* PrintPositionWindow::*button;
        int x, y;
    } cases[] = {
        {0, &PrintPositionWindow::BtnMoveXRight, 125, -15}, {0, &PrintPositionWindow::BtnMoveYDown, 125, 85},
        {1, &PrintPositionWindow::BtnMoveYUp, 125, 75},     {1, &PrintPositionWindow::BtnMoveXLeft, 115, 75},
        {2, &PrintPositionWindow::BtnMoveXRight, 116, 75},  {2, &PrintPositionWindow::BtnMoveYUp, 116, 74},
    };
    for (const Case& c : cases) {
        f.window->CmbMoveStep->setCurrentIndex(c.step);
        // The pointer to member picks, from this window, the button the case names.
        QTest::mouseClick(f.window.get()->*c.button, Qt::LeftButton);
        EXPECT_EQ(f.window->SeX->value(), c.x);
        EXPECT_EQ(f.window->SeY->value(), c.y);
        EXPECT_EQ(f.window->printSettings().offsetX, c.x);
        EXPECT_EQ(f.window->printSettings().offsetY, c.y);
    }
    // Typed offsets reach the template too.
    f.window->SeX->setValue(-40);
    EXPECT_EQ(f.window->printSettings().offsetX, -40);
}

TEST(PrintPositionWindow, DeletingTheLastTemplateIsRefused) {
    hj::test::WindowFixture f;
    hj::test::Messages messages;
    // N3Click deletes the current template after a confirmation.
    f.window->N3Click(); // 支票甲, answered Yes
    EXPECT_EQ(messages.texts(), QStringList{"确实删除该模版？"});
    ASSERT_EQ(f.window->Lbmodel->count(), 1);
    EXPECT_EQ(f.window->templateName(), QStringLiteral("支票乙"));

    messages.seen.clear();
    // With one template left, the delete is refused with an Information message and no question is
    // asked; its files stay on disk.
    f.window->N3Click();
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].text, QStringLiteral("至少要保留一个默认的模版吧！"));
    EXPECT_EQ(messages.seen[0].icon, hj::platform::ui::MsgIcon::Information);
    EXPECT_EQ(f.window->Lbmodel->count(), 1);
    EXPECT_TRUE(f.dir.exists(QStringLiteral("票据模版/支票乙.ini")));
}

TEST(PrintPositionWindow, RefusedNamesShowTheNameMessage) {
    hj::test::WindowFixture f;
    hj::test::Messages messages;
    QStringList prompts;
    QString typed = QStringLiteral("支票乙");
    // The hook replaces the name dialog. It records "prompt|offered value", answers with whatever
    // `typed` holds at that moment (captured by reference) and returns true for OK.
    f.window->setNamePrompt([&](const QString& prompt, QString& value) {
        prompts.append(prompt + QStringLiteral("|") + value);
        value = typed;
        return true;
    });
    f.window->BtnAddModelClick();
    // A new template is offered "支票类模版3" while the list holds two. 支票乙 is already taken, so the
    // add is refused with a Warning and the list stays at two.
    EXPECT_EQ(prompts.value(0), QStringLiteral("请输入新模版名称--新建模版|支票类模版3"));
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_TRUE(messages.seen[0].text.startsWith(QStringLiteral("输入的名称不合适")));
    EXPECT_EQ(messages.seen[0].icon, hj::platform::ui::MsgIcon::Warning);
    EXPECT_EQ(f.window->Lbmodel->count(), 2);

    typed = QStringLiteral("支票丙");
    messages.seen.clear();
    f.window->N6Click();
    // A copy of 支票甲 is offered "支票甲模版3". The copy succeeds without a message, becomes the current
    // item and carries 支票甲's X offset of 25.
    EXPECT_EQ(prompts.value(1), QStringLiteral("请输入新模版名称--复制模版|支票甲模版3"));
    EXPECT_TRUE(messages.seen.empty());
    ASSERT_EQ(f.window->Lbmodel->count(), 3);
    EXPECT_EQ(f.window->Lbmodel->currentItem()->text(), QStringLiteral("支票丙"));
    EXPECT_EQ(f.window->SeX->value(), 25);

    typed = QStringLiteral("进账");
    f.window->BtnMReNameClick();
    // Rename offers the current name. 进账 is refused the same way, and 支票丙's settings file keeps
    // its name.
    EXPECT_EQ(prompts.value(2), QStringLiteral("请输入新的模版名称|支票丙"));
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_TRUE(messages.seen[0].text.startsWith(QStringLiteral("输入的名称不合适")));
    EXPECT_TRUE(f.dir.exists(QStringLiteral("票据模版/支票丙.ini")));
}

TEST(PrintPositionWindow, ExportImportReportDoneOnlyOnSuccess) {
    hj::test::WindowFixture f;
    hj::test::Messages messages;
    QString file;
    // The hook returns whatever `file` holds when a file dialog would open, so each step below
    // sets `file` first.
    f.window->setFilePrompt(
        [&](PrintPositionWindow::FileDialog, const QString&, const QString&) { return file; });
    f.window->BtnSaveModelClick();
    EXPECT_EQ(messages.texts(), QStringList{"票据模版保存完成！"});

    messages.seen.clear();
    // The export target sits in a folder whose own name ends in .set. Export writes the .ini and
    // .jpg beside the chosen .set path.
    file = f.dir.file(QStringLiteral("导出.set/支票甲.set"));
    QDir().mkpath(f.dir.file(QStringLiteral("导出.set")));
    f.window->N2Click();
    EXPECT_EQ(messages.texts(), QStringList{"模版导出完成！"});
    EXPECT_TRUE(f.dir.exists(QStringLiteral("导出.set/支票甲.ini")));
    EXPECT_TRUE(f.dir.exists(QStringLiteral("导出.set/支票甲.jpg")));

    // A deposit slip offered to the cheque kind.
    f.dir.write(QStringLiteral("外来/进账单.set"), QStringLiteral(",出票日期,打印,1,1,0,0,10,黑体,是"));
    // 模版类型=3 is a different kind from the cheque kind (0) shown, so the import stops at "模版类型不对"
    // and copies nothing.
    f.dir.write(QStringLiteral("外来/进账单.ini"), QStringLiteral("[选项设置]\r\n模版类型=3\r\n"));
    messages.seen.clear();
    file = f.dir.file(QStringLiteral("外来/进账单.set"));
    f.window->N1Click();
    EXPECT_EQ(messages.texts(), QStringList{"模版类型不对"});
    EXPECT_FALSE(f.dir.exists(QStringLiteral("票据模版/进账单.set")));

    // The exported set comes back over itself after the question.
    messages.seen.clear();
    file = f.dir.file(QStringLiteral("导出.set/支票甲.set"));
    f.window->N1Click();
    // Importing 支票甲's own export clashes by name: one question, answered Yes, then the done
    // message. The list still holds two templates.
    EXPECT_EQ(messages.texts(), (QStringList{"已经有相同名称的模版存在，是否替换？", "模版导入完成！"}));
    EXPECT_EQ(f.window->Lbmodel->count(), 2);

    // Answered No: nothing happens.
    messages.seen.clear();
    messages.answer = QMessageBox::No;
    f.window->N1Click();
    EXPECT_EQ(messages.texts(), QStringList{"已经有相同名称的模版存在，是否替换？"});
}

TEST(PrintPositionWindow, ImportNeverReplacesAnotherTemplatesPictureUnasked) {
    hj::test::WindowFixture f;
    // Every question here is answered No until the last step sets Yes.
    hj::test::Messages messages{QMessageBox::No};
    f.window->setFilePrompt([&](PrintPositionWindow::FileDialog, const QString&, const QString&) {
        return f.dir.file(QStringLiteral("外来/丙.set"));
    });
    const QByteArray ours = f.dir.bytes(QStringLiteral("票据模版/支票甲.jpg"));
    f.dir.write(QStringLiteral("外来/丙.set"), QStringLiteral(",出票日期,打印,1,1,0,0,10,黑体,是"));
    f.dir.write(QStringLiteral("外来/丙.ini"),
                QStringLiteral("[打印设置]\r\n背景图片文件名=支票甲.jpg\r\n[选项设置]\r\n模版类型=0\r\n"));
    // The picture has 支票甲's file name but different bytes, so importing 丙 would overwrite 支票甲's
    // picture.
    f.dir.writeBytes(QStringLiteral("外来/支票甲.jpg"), QByteArray("another bank's form"));

    // The clash is asked as a Question naming the picture. Answered No, the picture keeps its
    // bytes and 丙 is not imported at all.
    f.window->N1Click();
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_TRUE(messages.seen[0].text.contains(QStringLiteral("支票甲.jpg")));
    EXPECT_EQ(messages.seen[0].icon, hj::platform::ui::MsgIcon::Question);
    EXPECT_EQ(f.dir.bytes(QStringLiteral("票据模版/支票甲.jpg")), ours);
    EXPECT_FALSE(f.dir.exists(QStringLiteral("票据模版/丙.set")));

    // The same picture is no clash; a different one replaces only when the clerk says so.
    f.dir.writeBytes(QStringLiteral("外来/支票甲.jpg"), ours);
    messages.seen.clear();
    // With identical bytes there is no question, only the done message.
    f.window->N1Click();
    EXPECT_EQ(messages.texts(), QStringList{"模版导入完成！"});
    // After 丙 came in, the source picture differs again, so 丁 raises the question. Answered Yes,
    // two messages are shown and the picture takes the new bytes.
    f.dir.writeBytes(QStringLiteral("外来/支票甲.jpg"), QByteArray("another bank's form"));
    f.dir.write(QStringLiteral("外来/丁.set"), QStringLiteral(",出票日期,打印,1,1,0,0,10,黑体,是"));
    f.dir.write(QStringLiteral("外来/丁.ini"),
                QStringLiteral("[打印设置]\r\n背景图片文件名=支票甲.jpg\r\n[选项设置]\r\n模版类型=0\r\n"));
    f.window->setFilePrompt([&](PrintPositionWindow::FileDialog, const QString&, const QString&) {
        return f.dir.file(QStringLiteral("外来/丁.set"));
    });
    messages.seen.clear();
    messages.answer = QMessageBox::Yes;
    f.window->N1Click();
    EXPECT_EQ(messages.seen.size(), 2u);
    EXPECT_EQ(f.dir.bytes(QStringLiteral("票据模版/支票甲.jpg")), QByteArray("another bank's form"));
}

TEST(PrintPositionWindow, DraggedTemplateOrderAndRowsAreKept) {
    hj::test::WindowFixture f;
    f.showWindow();
    QStringList lists;
    // Records each templateListChanged as "names@selected row".
    QObject::connect(f.window.get(), &PrintPositionWindow::templateListChanged,
                     [&](ModelKind, const QStringList& names, int selected) {
                         lists.append(names.join(u',') + u'@' + QString::number(selected));
                     });
    // Moving item 0 below item 1 keeps 支票甲 selected, now at row 1. The new order is written where
    // TemplateList reads it and is reported once as "支票乙,支票甲@1".
    f.window->LbmodelDragDrop(0, 1);
    EXPECT_EQ(f.window->Lbmodel->item(0)->text(), QStringLiteral("支票乙"));
    EXPECT_EQ(f.window->Lbmodel->currentRow(), 1);
    EXPECT_EQ(TemplateList(f.dir.path()).readModelList(ModelKind::Cheque), (QStringList{"支票乙", "支票甲"}));
    EXPECT_EQ(lists, QStringList{"支票乙,支票甲@1"});
    EXPECT_EQ(f.window->templateName(), QStringLiteral("支票甲"));

    // A layout row dragged by its item name from row 4 to row 1.
    QTableWidget* grid = f.window->SGset;
    const QString moved = grid->item(3, 1)->text();
    // The press on row 3 starts a drag by the item-name column. The drop lands on the row under
    // the release, row 0, not the row last moved over. Column 0 is then renumbered from 1, layout
    // row 1 takes the moved name, and the dropped row becomes current.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 3, 1));
    QTest::mouseMove(grid->viewport(), cellCentre(grid, 1, 1));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 0, 1));
    EXPECT_EQ(grid->item(0, 1)->text(), moved);
    EXPECT_EQ(f.window->layout().cell(1, LayoutColumn::Name), moved);
    for (int r = 0; r < grid->rowCount(); ++r) {
        EXPECT_EQ(grid->item(r, 0)->text(), QString::number(r + 1));
    }
    EXPECT_EQ(grid->currentRow(), 0);
}

TEST(PrintPositionWindow, KindChangeAsksForItsPage) {
    hj::test::WindowFixture f;
    std::vector<std::pair<int, int>> pages;
    int loaded = 0;
    QObject::connect(f.window.get(), &PrintPositionWindow::pageRequested,
                     [&](int page, int endorsement) { pages.emplace_back(page, endorsement); });
    QObject::connect(f.window.get(), &PrintPositionWindow::templateLoaded, [&] { ++loaded; });
    // Kind 3 asks for page 1 with endorsement -1, and kind 2 for page 0 with endorsement 1. Each
    // change loads a template once.
    f.window->CmbModelTypeChange(3);
    f.window->CmbModelTypeChange(2);
    EXPECT_EQ(pages, (std::vector<std::pair<int, int>>{{1, -1}, {0, 1}}));
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(f.window->kind(), ModelKind::TransferEndorsement);
    EXPECT_EQ(f.window->Lbmodel->item(0)->text(), QStringLiteral("转账支票背书模版"));

    // SelectModel switches back to kind 0 by itself and selects 支票乙 at row 1, loading its X offset
    // of 7.
    ASSERT_TRUE(f.window->SelectModel(QStringLiteral("支票乙"), 0));
    EXPECT_EQ(f.window->CmbModelType->currentIndex(), 0);
    EXPECT_EQ(f.window->Lbmodel->currentRow(), 1);
    EXPECT_EQ(f.window->SeX->value(), 7);
}

TEST(PrintPositionWindow, EnterInCurrencyAndOffsetsGoesToTheNextControl) {
    hj::test::WindowFixture f;
    f.showWindow();
    f.window->activateWindow();
    // Focus moves only inside an active window, so the test waits for activation before checking
    // focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
    for (QWidget* w : std::initializer_list<QWidget*>{f.window->SeX, f.window->CmbHbfh, f.window->CmbHBMC}) {
        w->setFocus();
        // An editable combo puts focus on its line edit, so focus anywhere inside the widget
        // counts as the widget having it. Return goes to whichever widget holds focus.
        ASSERT_TRUE(w->hasFocus() || w->isAncestorOf(QApplication::focusWidget()))
            << w->objectName().toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(w->hasFocus() || w->isAncestorOf(QApplication::focusWidget()))
            << w->objectName().toStdString();
    }
    // Typed currency texts reach the template at once.
    f.window->CmbHbfh->setFocus();
    // selectAll makes the typed text replace the symbol. printSettings() is read straight after
    // typing, with no Enter or focus change.
    f.window->CmbHbfh->lineEdit()->selectAll();
    QTest::keyClicks(f.window->CmbHbfh->lineEdit(), QStringLiteral("HK$"));
    EXPECT_EQ(f.window->printSettings().currencySymbol, QStringLiteral("HK$"));
}

// The 字体 column as a clerk uses it, in the program's own look and in Qt's default style:
// every header reads whole and in sight; the font editor shows the stored name; its list
// shows every name whole; and typing the start of a name, blanks and input-method text
// included, with the list open or closed, chooses that font for the cell.
TEST(PrintPositionWindow, TheFontColumnShowsWholeNamesAndTypingChoosesOne) {
    for (const char* styleName : {"Windows", "Fusion"}) {
        SCOPED_TRACE(styleName);
        // LookScope is declared before the fixture, so the window is destroyed first, while the
        // test style and font are still in force. The application's own style and font then return
        // before the next style is tried.
        const LookScope look(styleName);
        hj::test::WindowFixture f;
        f.showWindow();
        QTableWidget* grid = f.window->SGset;
        QHeaderView* header = grid->horizontalHeader();
        // Each header label must fit the label rect its style gives the section, so elidedText
        // returns it unchanged. Each section must also end inside the viewport, so no header has
        // to be scrolled into view.
        for (int c = 0; c < grid->columnCount(); ++c) {
            const QString text = grid->horizontalHeaderItem(c)->text();
            QStyleOptionHeader option;
            option.initFrom(header);
            option.text = text;
            option.section = c;
            option.rect = QRect(0, 0, header->sectionSize(c), header->height());
            const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
            EXPECT_EQ(header->fontMetrics().elidedText(text, Qt::ElideRight, label.width()), text);
            EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c),
                      header->viewport()->width())
                << text.toStdString();
        }

        const int row = f.window->layout().findRow(QStringLiteral("存根金额")); // 宋体
        ASSERT_GT(row, 0);
        grid->setFocus();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          cellCentre(grid, row - 1, int(LayoutColumn::FontName)));
        auto* combo = qobject_cast<QComboBox*>(openEditor(grid, "CmbSelect"));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->currentText(), QStringLiteral("宋体"));
        EXPECT_TRUE(showsWhole(combo));

        // The list, opened from the keyboard: as wide as its longest name.
        QTest::keyClick(combo, Qt::Key_F4);
        // F4 is the key QComboBox uses to open its list; the list's viewport must be at least as
        // wide as its widest name needs.
        QAbstractItemView* list = combo->view();
        ASSERT_TRUE(list->isVisible());
        EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0));
        // Typing into the open list picks 楷体 and writes it to the layout at once, before the list
        // closes.
        typeText(list, QStringLiteral("楷"));
        EXPECT_EQ(combo->currentText(), QStringLiteral("楷体"));
        EXPECT_EQ(f.window->layout().fontName(row), QStringLiteral("楷体"));
        QTest::keyClick(list, Qt::Key_Escape);
        EXPECT_FALSE(list->isVisible());

        // The list closed: a name with a blank in it.
        QString spaced;
        for (int i = 0; i < combo->count() && spaced.isEmpty(); ++i) {
            if (combo->itemText(i).contains(u' ')) {
                spaced = combo->itemText(i);
            }
        }
        ASSERT_FALSE(spaced.isEmpty());
        // The prefix runs through the first blank and one character past it, lower-cased. For
        // example, "Ab Cd" gives indexOf 2, so left(4) is "Ab C", typed as "ab c". The match must
        // ignore case, and the blank must not open the list.
        const QString start = spaced.left(spaced.indexOf(u' ') + 2).toLower();
        typeText(combo, start);
        EXPECT_FALSE(list->isVisible());
        EXPECT_TRUE(combo->currentText().startsWith(start, Qt::CaseInsensitive))
            << combo->currentText().toStdString() << " for " << start.toStdString();
        EXPECT_EQ(f.window->layout().fontName(row), combo->currentText());

        // Through an input method.
        QInputMethodEvent typed;
        // The input method commits 黑 without any key event, and that alone must select 黑体 and
        // store it.
        typed.setCommitString(QStringLiteral("黑"));
        QApplication::sendEvent(combo, &typed);
        EXPECT_EQ(combo->currentText(), QStringLiteral("黑体"));
        EXPECT_EQ(f.window->layout().fontName(row), QStringLiteral("黑体"));
        EXPECT_TRUE(showsWhole(combo));
    }
}

// Esc closes 打印设置 as it closes a dialog; closing only hides it, so the template keeps its
// edits, unsaved. A cell editor open in the layout takes the first Esc.
TEST(PrintPositionWindow, EscClosesTheWindow) {
    hj::test::WindowFixture f;
    int closed = 0;
    QObject::connect(f.window.get(), &PrintPositionWindow::closed, [&closed] { ++closed; });
    f.showWindow();
    // Esc from any control, here the template list, hides the window and emits closed once.
    QTest::keyClick(f.window->Lbmodel, Qt::Key_Escape);
    EXPECT_FALSE(f.window->isVisible());
    EXPECT_EQ(closed, 1);

    f.showWindow();
    QTableWidget* grid = f.window->SGset;
    QSpinBox* spin = openLeftEditor(grid, 2);
    ASSERT_NE(spin, nullptr);
    // The editor has already committed 1234 to the layout before any Esc.
    spin->setValue(1234);
    // The first Esc only closes the editor: the window stays and no SeSet editor remains. The
    // second Esc, on the grid, closes the window; the edit stays in memory but nothing is written.
    QTest::keyClick(spin, Qt::Key_Escape);
    EXPECT_TRUE(f.window->isVisible());
    EXPECT_EQ(openEditor(grid, "SeSet"), nullptr);
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_FALSE(f.window->isVisible());
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(f.window->layout().left(3), 1234);
    EXPECT_FALSE(f.dir.exists(QStringLiteral("票据模版/支票甲.set")));
}

// 背景图片文件名 as older files hold it (the template's own "<name>.jpg" whether there is a
// picture or not, or no key) and as saving now writes it (the picture shown, empty for
// none): the window shows the picture the name gives when that file is there, nothing
// otherwise, and saving writes the name of what it shows.
TEST(PrintPositionWindow, SavingWritesThePictureTheWindowShows) {
    // stored is the 背景图片文件名 value written: nullptr leaves the key out and "" writes it empty.
    // pictureThere puts a 200x100 picture in 票据模版 under the stored name, or under 支票乙.jpg when
    // that is null or empty. shown is what EdtBackPic must then hold, so an empty key shows
    // nothing even with 支票乙.jpg present.
    const struct {
        const char* what;
        const char* stored; // nullptr: no key
        bool pictureThere;
        const char* shown; // a file in 票据模版, or "" for nothing
    } cases[] = {
        {"no key, no picture", nullptr, false, ""},
        {"no key, its picture there", nullptr, true, "支票乙.jpg"},
        {"its own name, no picture", "支票乙.jpg", false, ""},
        {"its own name, the picture there", "支票乙.jpg", true, "支票乙.jpg"},
        {"empty, no picture", "", false, ""},
        {"empty, a picture of its name there", "", true, ""},
        {"another picture, there", "扫描.jpg", true, "扫描.jpg"},
        {"another picture, gone", "扫描.jpg", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hj::test::WindowFixture f;
        hj::test::Messages messages{QMessageBox::Ok};
        // 支票乙's settings file is rewritten for each case with its offset, its kind and the case's
        // key.
        QString settings = QStringLiteral("[打印设置]\r\n左右整体偏移=7\r\n");
        if (c.stored) {
            settings += QStringLiteral("背景图片文件名=%1\r\n").arg(QString::fromUtf8(c.stored));
        }
        f.dir.write(QStringLiteral("票据模版/支票乙.ini"),
                    settings + QStringLiteral("[选项设置]\r\n模版类型=0\r\n"));
        if (c.pictureThere) {
            const char* picture = c.stored && *c.stored ? c.stored : "支票乙.jpg";
            f.writePicture(QStringLiteral("票据模版/") + QString::fromUtf8(picture), QSize(200, 100));
        }
        // EdtBackPic shows the full path in native separators, while the file keeps only the file
        // name.
        const QString shown =
            *c.shown ? QDir::toNativeSeparators(f.dir.templateFile(QString::fromUtf8(c.shown))) : QString();
        f.showWindow();
        QListWidget* list = f.window->Lbmodel;
        // Clicking item 1 loads 支票乙 from the files just written.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        ASSERT_EQ(f.window->templateName(), QStringLiteral("支票乙"));
        EXPECT_EQ(f.window->EdtBackPic->text(), shown);

        QTest::mouseClick(f.window->BtnSaveModel, Qt::LeftButton);
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("票据模版保存完成！")});
        EXPECT_EQ(f.ini(QStringLiteral("票据模版/支票乙.ini"), QStringLiteral("打印设置"),
                        QStringLiteral("背景图片文件名")),
                  *c.shown ? QString::fromUtf8(c.shown) : QString());

        // Read back: the same picture, or none.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        // Selecting 支票甲 and then 支票乙 again reloads 支票乙 from what was saved.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        EXPECT_EQ(f.window->EdtBackPic->text(), shown);

        // A picture chosen with 设置图片 is the one written.
        f.writePicture(QStringLiteral("票据模版/选用.jpg"), QSize(200, 100));
        // 设置图片 asks for its file through the hook. The full path of 选用.jpg is shown, and saving
        // stores just its name.
        f.window->setFilePrompt([&](PrintPositionWindow::FileDialog, const QString&, const QString&) {
            return f.dir.templateFile(QStringLiteral("选用.jpg"));
        });
        QTest::mouseClick(f.window->BtnBackPic, Qt::LeftButton);
        EXPECT_EQ(f.window->EdtBackPic->text(),
                  QDir::toNativeSeparators(f.dir.templateFile(QStringLiteral("选用.jpg"))));
        QTest::mouseClick(f.window->BtnSaveModel, Qt::LeftButton);
        EXPECT_EQ(f.ini(QStringLiteral("票据模版/支票乙.ini"), QStringLiteral("打印设置"),
                        QStringLiteral("背景图片文件名")),
                  QStringLiteral("选用.jpg"));
    }
}
