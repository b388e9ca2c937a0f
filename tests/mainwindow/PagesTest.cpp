/*
 * Checks the main window's seven tab pages. Each page must build its controls under fixed object
 * names that are unique across all pages, and some page members must be those same named controls,
 * with set editability, completer and tag properties. F8 and F9 step backward and forward through
 * the shown page's templates, wrapping at either end and reporting the position in the status bar.
 * Hovering a print button or a stub label sets a tooltip and status text. Pages are built when
 * first asked for, through window.page(i) or the page accessors.
 */
#include "ChequeTestSupport.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/pages/BillPage.h"
#include "mainwindow/pages/ChequePage.h"
#include "mainwindow/pages/DepositSlipPage.h"
#include "mainwindow/pages/EnvelopePage.h"
#include "mainwindow/pages/ExpressPage.h"
#include "mainwindow/pages/RealTimePage.h"
#include "support/ScratchDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using hj::mainwindow::MainModel;
using hj::mainwindow::MainWindow;

namespace {
// The controls each page must carry under these names: later work finds them by name.
const char* const kCheque[] = {
    "CmbChkList",  "RgChkType",   "SEChkNo",     "EdtchkDate",     "LblChkCprQc",  "CmbChkCprmc",
    "LblChkZh",    "CmbChkCprzh", "LblChkBank",  "CmbChkCprFkhmc", "EdtChkBankId", "LblChkCgSkr",
    "CmbChkSkr",   "EdtChkPysx",  "EdtChkXxJe",  "LblChkUsage",    "CmbChkUsage",  "EdtChkPassWord",
    "CmbChkInfo",  "ChbPrnYear",  "ChbPrnMonth", "ChbPrnDate",     "ChbJEDX",      "ChbJEXX",
    "ChbChkCgPrn", "CmbChktoJzd", "BtnChktoJzd", "BtnChkPrn",      "BtnChkTsk",    "SeChkTsk",
    "PageCChkBS",  "XjBs",        "CmbXjBsList", "CmbXjBsBbsr",    "CmbXjBsZjmc",  "EdtXjbsFzjg",
    "CmbxjBsSfz",  "CmbXjbsInfo", "EdtXjbsDate", "BtnXjbsPrn",     "ZzBS",         "CmbZzBsList",
    "CmbZzBsBbsr", "CmbZzbsSkzh", "CmbZzbsSkyh", "CmbZzbsInfo",    "EdtZzbsDate",  "BtnZzbsPrn",
    "RzLine5"};
// The arrays follow the tab order, because the test pairs expected[i] with tab i; the cheque list
// above also covers its cash and transfer endorsement sub-pages.
const char* const kDepositSlip[] = {
    "CmbJzdList",   "RgJzdType",       "SEJzdNo",        "EdtJzdDate",     "lbJZDLeft",      "CmbJzdChprQC",
    "CmbJzdChprZh", "CmbJzdChprYh",    "EdtJzdLeftPysx", "lbJZDRight",     "CmbJzdCprQC",    "CmbJzdCprZh",
    "CmbJzdCprYh",  "EdtJzdRightPysx", "EdtJzdXxJe",     "CmbJzdType",     "EdtJzdNum",      "LblJzdUsage",
    "CmbJzdUsage",  "CmbJzdInfo",      "EdtJzdPwd",      "ChbJzdZLDateDx", "ChbJzdCgDateDx", "ChbJzdPrnCg",
    "SeJzdCopies",  "CmbJzdToChk",     "BtnJzdToChk",    "BtnJzdPrn",      "BtnJzdTsk",      "SeJzdTsk",
    "RzLine1"};
const char* const kWire[] = {
    "CmbDhList",     "SeDhNo",         "EdtDhDate",       "ChbDH1",        "ChbDH2",         "lbDHLeft",
    "CmbDhHkrQc",    "CmbDhHkrZh",     "CmbDhHkrYh",      "EdtPtDhHkrSs",  "EdtPtDhHkrDs",   "EdtPtDhHkrQx",
    "lbDHRight",     "CmbDhSkrQc",     "CmbDhSkrZh",      "CmbDhSkrYh",    "EdtPtDhSkrSs",   "EdtPtDhSkrDs",
    "EdtPtDhSkrQx",  "EdtDhPysx",      "EdtDhXxJe",       "EdtDhPassWord", "CmbDhUsage",     "CmbDhInfo",
    "ChbPtdhDxdate", "ChbPtDhFgPrnYH", "ChbPtdhHhtoFjxx", "SePtdhCopies",  "CmbPtdhDefHkfs", "BtnPtdhPrn",
    "BtnPtdhTsk",    "SePtdhTsk",      "RzLine2"};
const char* const kEntrust[] = {
    "CmbWtsList",    "SeWtsNo",       "EdtWtsDate",    "ChbWTS1",        "ChbWTS2",       "ChbWTS3",
    "ChbWTS4",       "ChbWTS5",       "EdtQt",         "ChbWTSDH1",      "ChbWTSDH2",     "lbWtsLeft",
    "CmbWtsLeftQc",  "CmbWtsLeftZh",  "CmbWtsLeftYh",  "EdtWtsLeftSs",   "EdtWtsLeftDs",  "EdtWtsLeftQx",
    "lbWtsRight",    "CmbWtsRightQc", "CmbWtsRightZh", "CmbWtsRightYh",  "EdtWtsRightSs", "EdtWtsRightDs",
    "EdtWtsRightQx", "EdtWtsPysx",    "EdtWtsJeXx",    "EdtWtsPassWord", "EdtWtsJjhkqz",  "CmbWtsUsage",
    "CmbWtsInfo",    "ChbWtsDxdate",  "ChbWtsFgPrnYh", "chbWtshhtofjxx", "ChbWtsHzl",     "CmbWTSYwlx",
    "CmbWtsDefHkfs", "BtnWtsPrn",     "BtnWtsTsk",     "SeWtsTsk",       "RzLine3"};
const char* const kEnvelope[] = {
    "CmbLetterList",     "CmbLetterSxrDw",  "CmbLetterSxrBm",  "CmbLetterSxrXm",  "CmbLetterSxrCw",
    "CmbLetterSxrSy",    "EdtLetterSxrZip", "EdtLetterSxrSs",  "EdtLetterSxrDs",  "EdtLetterSxrQx",
    "EdtLetterSxrAdd",   "CmbLetterJxrDw",  "CmbLetterJxrMc",  "EdtLetterJxrZip", "EdtLetterJxrSs",
    "EdtLetterJxrDs",    "EdtLetterJxrQx",  "EdtLetterJxrAdd", "ChbLetterUseLy",  "MmLetterLy",
    "GroupBoxLetterTsk", "SeLetterTsk",     "LblAllTsk",       "BtnLetterPrn",    "BtnLetterTskSave"};
// Includes the three mark groups and nine mark boxes that PageOptionsTest drives by member name.
const char* const kExpress[] = {"CmbEmsList",      "EdtEmsNo",
                                "stEmsDateType",   "DTPickerEms",
                                "ppmDateType",     "CmbEmsJjDwMc",
                                "CmbEmsJjrXm",     "EdtEmsFrom",
                                "EdtEmsJjDwSs",    "EdtEmsJjDwDs",
                                "EdtEmsJjDwQx",    "EdtEmsJjDwAddress",
                                "EdtEmsJjDwTel",   "EdtEmsJjrMobile",
                                "EdtEmsJjDwZip",   "ChbEmsFgPrnJjDwAddress",
                                "CmbEmsSjrXm",     "EdtEmsTo",
                                "EdtEmsSjDwSs",    "EdtEmsSjDwDs",
                                "EdtEmsSjDwQx",    "EdtEmsSjDwAddress",
                                "CmbEmsSjDwMc",    "EdtEmsSjDwTel",
                                "EdtEmsSjrMobile", "EdtEmsSjDwZip",
                                "EdtEmsPysx",      "ChbEmsFgPrnSjDwAddress",
                                "EdtEmsJjrQm",     "EdtEmsJbrQm",
                                "CmbEmsWP",        "CmbEmsLY",
                                "EdtEmsLength",    "EdtEmsWidth",
                                "EdtEmsHeight",    "EdtEmsTjGk",
                                "EdtEmsCount",     "EdtEmsWeigth",
                                "EdtEmsZf",        "EdtEmsYf",
                                "EdtEmsJjf",       "EdtEmsBjf",
                                "EdtEmsTotalFY",   "GBox1",
                                "GBox2",           "GBox3",
                                "ChbEms1",         "ChbEms2",
                                "ChbEms3",         "ChbEms4",
                                "ChbEms5",         "ChbEms6",
                                "ChbEms7",         "ChbEms8",
                                "ChbEms9",         "BtnEmsPrint",
                                "BtnEmsTskSave",   "SEEmsTsk"};
const char* const kRealTime[] = {
    "CmbSSTFKList",   "SeSSTNo",        "EdtSSTDate",    "ChbSST1",     "ChbSST2",     "ChbSST3",
    "ChbSST4",        "ChbSST5",        "ChbSST6",       "ChbSST7",     "ChbSST8",     "ChbSST9",
    "ChbSST10",       "lbSstLeft",      "CmbSSTFKRQC",   "CmbSSTFKRZH", "CmbSSTFKHMC", "lbSSTRight",
    "CmbSSTRightQC",  "CmbSSTRightZH",  "CmbSSTRightYH", "EdtSSTJEXx",  "EdtSSTJEDx",  "CmbSSTUsage",
    "EdtSSTPassword", "CmbSSTMoreInfo", "EdtSSTCgDate",  "LeSSTCgSKR",  "LeSSTCgJE",   "LeSSTCgUsage",
    "BtnSSTPrint",    "BtnSSTTskSave",  "SeSSTTsk",      "RzLine4"};
// Frame controls belong to the window rather than to a page, so they are looked up on the whole
// window.
const char* const kFrame[] = {"PcMain",       "StatusB",     "LbFindData", "BtnLookKhdw",
                              "BtnLookUsage", "BtnMoreData", "BtnLookLog", "BtnLookTsk",
                              "BtnPrnSet",    "BtnAllQuery", "BtnSoftSet"};

// Taking the array by reference deduces N, so the loop covers exactly the listed names; all of
// them are ASCII, which QLatin1String handles.
template <std::size_t N> QStringList names(const char* const (&list)[N]) {
    QStringList out;
    for (const char* n : list) {
        out.append(QLatin1String(n));
    }
    return out;
}
} // namespace

TEST(Pages, EveryControlIsThereUnderItsName) {
    hj::test::ScratchDir dir;
    MainModel model(QString::fromStdString(dir.path().string()));
    MainWindow window(model);
    const QStringList captions = {QStringLiteral("支票类"),     QStringLiteral("进账单类"),
                                  QStringLiteral("普通电汇类"), QStringLiteral("业务委托书类"),
                                  QStringLiteral("信封类"),     QStringLiteral("快递单类"),
                                  QStringLiteral("实时通类")};
    // Entry i holds the expected names for tab i, in the same order as captions.
    const QList<QStringList> expected = {names(kCheque),  names(kDepositSlip), names(kWire),
                                         names(kEntrust), names(kEnvelope),    names(kExpress),
                                         names(kRealTime)};
    ASSERT_EQ(window.PcMain->count(), 7);
    QSet<QString> seen;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(window.PcMain->tabText(i), captions[i]);
        QWidget* page = window.page(i); // built when asked for
        // The page handed back must be the widget installed in that tab, not a separate copy.
        EXPECT_EQ(window.PcMain->widget(i), page);
        if (i == 0) {
            // The cash endorsement's controls are built when its sub-page is first shown.
            window.cheque()->PageCChkBS->setCurrentIndex(0);
        }
        for (const QString& name : expected[i]) {
            const auto found = page->findChildren<QObject*>(name);
            // Exactly one object per name inside its page; a failure names the tab caption and the
            // control.
            EXPECT_EQ(found.size(), 1) << captions[i].toStdString() << " " << name.toStdString();
            // The seen set spans every page, so a name that appears once on each of two pages
            // still fails.
            EXPECT_FALSE(seen.contains(name)) << name.toStdString();
            seen.insert(name);
        }
    }
    for (const QString& name : names(kFrame)) {
        // The search covers the whole window, pages included, so a frame name reused inside a page
        // would count twice.
        EXPECT_EQ(window.findChildren<QObject*>(name).size(), 1) << name.toStdString();
    }
}

TEST(Pages, MembersAreTheNamedControls) {
    hj::test::ScratchDir dir;
    MainModel model(QString::fromStdString(dir.path().string()));
    MainWindow window(model);
    auto* cheque = window.cheque();
    // The member pointer is the same object that a lookup by name finds.
    EXPECT_EQ(cheque->findChild<QComboBox*>(QStringLiteral("CmbChkCprmc")), cheque->CmbChkCprmc);
    EXPECT_FALSE(cheque->CmbChkCprmc->isEditable()); // the drawer is picked, never typed
    EXPECT_TRUE(cheque->CmbChkSkr->isEditable());
    // The payee combo can be typed into but has no completer.
    EXPECT_EQ(cheque->CmbChkSkr->completer(), nullptr);
    EXPECT_EQ(cheque->CmbChkSkr->property("tag").toInt(), 1);
    EXPECT_EQ(cheque->CmbChkCprzh->property("tag").toInt(), 2);
    // Mark boxes carry 10 × group + place; the real-time boxes share tags by column.
    auto* express = window.express();
    // Tag = 10 × group + place: ChbEms4 gives 22 (group 2, place 2) and sits in GBox2; ChbEms9
    // gives 34 (group 3, place 4).
    EXPECT_EQ(express->ChbEms4->property("tag").toInt(), 22);
    EXPECT_EQ(express->ChbEms4->parentWidget(), express->GBox2);
    EXPECT_EQ(express->ChbEms9->property("tag").toInt(), 34);
    // Real-time boxes share tags by column, so ChbSST8 has tag 3 rather than its own number.
    EXPECT_EQ(window.realTime()->ChbSST8->property("tag").toInt(), 3);
    EXPECT_EQ(window.realTime()->ChbSST8->text(), QStringLiteral("汇兑功能"));
    // Batch controls stay hidden outside a batch run.
    EXPECT_TRUE(cheque->SeChkTsk->isHidden());
    EXPECT_TRUE(window.envelope()->GroupBoxLetterTsk->isHidden());
    EXPECT_TRUE(window.envelope()->MmLetterLy->isHidden());
}

TEST(Pages, F8AndF9StepThroughTheTemplatesOfTheShownPage) {
    hj::test::ChequeProgram p;
    hj::test::Messages messages{QMessageBox::Ok};
    // The window is made active so the key clicks below reach the focused field.
    QApplication::setActiveWindow(p.window.get());
    auto* c = p.cheque;
    // These two items are added after the page's existing template, giving three in all, with
    // index 0 current.
    c->CmbChkList->addItem(QStringLiteral("工行支票"));
    c->CmbChkList->addItem(QStringLiteral("建行支票"));
    c->EdtChkXxJe->setFocus();
    const QString status = QStringLiteral("票据顺序:当前是第%1个,共%2个");
    // F9 moves from 0 to 1 and loads that template (工行支票) for printing; the status counts from 1,
    // so it reads 2 of 3.
    QTest::keyClick(c->EdtChkXxJe, Qt::Key_F9);
    EXPECT_EQ(c->CmbChkList->currentIndex(), 1);
    EXPECT_EQ(p.host->document().name(), QStringLiteral("工行支票")); // loaded for printing
    EXPECT_EQ(p.status(), status.arg(2).arg(3));
    // Two more steps go 1 to 2, then wrap from 2 back to 0.
    QTest::keyClick(c->EdtChkXxJe, Qt::Key_F9);
    QTest::keyClick(c->EdtChkXxJe, Qt::Key_F9);
    EXPECT_EQ(c->CmbChkList->currentIndex(), 0); // from the last to the first
    EXPECT_EQ(p.status(), status.arg(1).arg(3));
    // F8 steps backward, so from 0 it wraps to the last index, 2.
    QTest::keyClick(c->EdtChkXxJe, Qt::Key_F8);
    EXPECT_EQ(c->CmbChkList->currentIndex(), 2); // from the first to the last
    EXPECT_EQ(p.status(), status.arg(3).arg(3));

    // Every page: the deposit slip's one template.
    p.window->PcMain->setCurrentIndex(hj::mainwindow::pages::PageDepositSlip);
    p.window->depositSlip()->EdtJzdDate->setFocus();
    QTest::keyClick(p.window->depositSlip()->EdtJzdDate, Qt::Key_F9);
    EXPECT_EQ(p.status(), status.arg(1).arg(1));
}

TEST(Pages, PrintButtonsAndStubLabelsGiveTheirHintsOnEveryPage) {
    hj::test::ChequeProgram p({}, false);
    auto* window = p.window.get();
    // Builds every page so that each print button and label exists for findChild.
    for (int i = 0; i < hj::mainwindow::pages::PageCount; ++i) {
        window->page(i); // every page, as when each has been shown once
    }
    // Sends an enter event directly at (2,2) instead of moving a real mouse.
    const auto hover = [](QWidget* w) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(w, &enter);
    };
    for (const char* name : {"BtnChkPrn", "BtnXjbsPrn", "BtnZzbsPrn", "BtnJzdPrn", "BtnPtdhPrn", "BtnWtsPrn",
                             "BtnLetterPrn", "BtnEmsPrint", "BtnSSTPrint"}) {
        auto* button = window->findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        hover(button);
        // The tooltip splits the hint over two lines; the status bar shows the same text with a
        // space in place of the line break, naming the fake backend's printer.
        EXPECT_EQ(button->toolTip(), QStringLiteral("先预览再打印\n打印机：HJ_FAKE")) << name;
        EXPECT_EQ(p.status(), QStringLiteral("先预览再打印 打印机：HJ_FAKE")) << name;
    }
    // With direct printing on, the hint begins with 直接打印; this is checked on one button only.
    p.model->printSettings().directPrint = true;
    hover(p.cheque->BtnChkPrn);
    EXPECT_TRUE(p.cheque->BtnChkPrn->toolTip().startsWith(QStringLiteral("直接打印")));

    const struct {
        const char* label;
        const char* status;
    } stubs[] = {{"LblChkCgSkr", "设置支票的存根收款人简称"},
                 {"LblChkUsage", "设置支票的存根用途"},
                 {"LblJzdUsage", "设置存根内容"}};
    for (const auto& s : stubs) {
        auto* label = window->findChild<QLabel*>(QLatin1String(s.label));
        ASSERT_NE(label, nullptr) << s.label;
        hover(label);
        EXPECT_EQ(p.status(), QString::fromUtf8(s.status)) << s.label;
        // Each stub label also shows a pointing-hand cursor.
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    }
    // A stub text set shows instead.
    p.cheque->setStubText(p.cheque->LblChkCgSkr, QStringLiteral("华远"));
    hover(p.cheque->LblChkCgSkr);
    EXPECT_EQ(p.status(), QStringLiteral("华远"));
}
