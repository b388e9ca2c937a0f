// The nine layouts on the recording canvas at 254 dpi, where one pixel is 0.1 mm: item
// positions in the trace equal the template's numbers.
#include "LayoutTestSupport.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace hj::templates;
using namespace hj::templates::layouts;
using hj::platform::print::DrawnItem;
using hj::platform::print::RecordingCanvas;
using hj::test::sample;

namespace {

// Result of one drawBill run: the recorded items, plus the fault flag and message the print
// context reported, kept so that tests can query positions after the canvas is gone.
struct Drawn {
    std::vector<DrawnItem> items;
    bool failed = false;
    QString error;

    // The texts of the text items drawn with their top-left at (x, y), joined by "|".
    QString at(int x, int y) const {
        // Line items are skipped because their x, y is a start point, not a text's top-left.
        // Several texts at one point come back joined, and an empty result means no text was drawn
        // there.
        QStringList texts;
        for (const DrawnItem& it : items) {
            if (it.kind != DrawnItem::Kind::Line && it.x == x && it.y == y) {
                texts.append(it.text);
            }
        }
        return texts.join(u'|');
    }
    // The texts drawn on one line (top y), left to right as drawn.
    QStringList row(int y) const {
        // Matches on the top only, so any text whose top equals y is included, whichever row drew
        // it. The order is drawing order, not sorted by x.
        QStringList texts;
        for (const DrawnItem& it : items) {
            if (it.kind != DrawnItem::Kind::Line && it.y == y) {
                texts.append(it.text);
            }
        }
        return texts;
    }
    bool contains(const QString& part) const {
        for (const DrawnItem& it : items) {
            if (it.text.contains(part)) {
                return true;
            }
        }
        return false;
    }
    // Counts line items only; in these tests the lines checked are the slashes of 双斜线标记.
    int lines() const {
        return int(std::count_if(items.begin(), items.end(),
                                 [](const DrawnItem& it) { return it.kind == DrawnItem::Kind::Line; }));
    }
    QStringList describe() const {
        QStringList out;
        for (const DrawnItem& it : items) {
            out.append(it.describe());
        }
        return out;
    }
};

Drawn draw(const LayoutTable& table, const BillInput& input, const SoftwareSettings& software = {},
           const PrintSettings& ps = hj::test::rmbSettings()) {
    // At 254 dpi one pixel is a tenth of a millimetre, so recorded coordinates equal the
    // template's numbers. With the default settings (currency 人民币 and ￥, offsets 0), an item at
    // Left 945, Top 155 is recorded at 945,155.
    RecordingCanvas canvas(254, 254);
    // forPaper gives paper behaviour: the whole offsets apply and the ink is black, as
    // PreviewIsBlueAndPaperBlack shows.
    PrintContext ctx = PrintContext::forPaper(canvas, {254, 254, 0, 0}, ps, software);
    drawBill(ctx, table, input);
    return Drawn{canvas.items(), ctx.failed(), ctx.errorString()};
}

LayoutTable table(ModelKind kind) {
    // Returned by value, so each test edits its own table and the default stays unchanged for the
    // next call.
    return DefaultLayouts::table(kind);
}

void setCell(LayoutTable& t, const char* item, LayoutColumn column, const QString& value) {
    // Rows are looked up by item name. ASSERT_GT only returns from this helper, so the calling
    // test carries on with the table unchanged and reports the failure at the end.
    const int row = t.findRow(QString::fromUtf8(item));
    ASSERT_GT(row, 0) << item;
    t.setCell(row, column, value);
}

void setPrinted(LayoutTable& t, const char* item, bool printed) {
    // The Print column holds text, 打印 or 不打印, not a boolean.
    setCell(t, item, LayoutColumn::Print, printed ? QStringLiteral("打印") : QStringLiteral("不打印"));
}

// All four geometry cells are set together. A pitch of 0, the default here, draws a field as one
// fitted text (身份证号 below); with a pitch, fields such as the cheque date and 身份证号 draw one
// character per cell.
void place(LayoutTable& t, const char* item, int left, int top, int width, int pitch = 0) {
    setCell(t, item, LayoutColumn::Left, QString::number(left));
    setCell(t, item, LayoutColumn::Top, QString::number(top));
    setCell(t, item, LayoutColumn::Width, QString::number(width));
    setCell(t, item, LayoutColumn::Pitch, QString::number(pitch));
}

void removeRow(LayoutTable& t, const char* item) {
    // Unlike setPrinted's 不打印, the row is taken out of the table entirely, like a template that
    // never had it.
    const int row = t.findRow(QString::fromUtf8(item));
    ASSERT_GT(row, 0) << item;
    t.removeRow(row);
}

// The items of `full` without those drawn at the given positions, as trace lines.
QStringList without(const Drawn& full, const std::vector<QPoint>& positions) {
    QStringList out;
    // Any item whose start point is one of the positions is dropped, lines included. The rest are
    // compared in order as describe() strings, so a shifted or reordered item shows up as a
    // difference.
    for (const DrawnItem& it : full.items) {
        const bool gone = std::any_of(positions.begin(), positions.end(),
                                      [&](const QPoint& p) { return it.x == p.x() && it.y == p.y(); });
        if (!gone) {
            out.append(it.describe());
        }
    }
    return out;
}

const QString kTick = QStringLiteral("√");

// Makes the input of one kind with each date tried in place of its own.
template <typename Input> std::function<BillInput(const QString&)> withDate(const Input& sampleInput) {
    // The sample is captured by value, so every call starts from the same sample and only the date
    // differs. The date here is text, so this suits kinds whose date field takes a QString.
    return [sampleInput](const QString& date) {
        Input in = sampleInput;
        in.date = date;
        return BillInput(in);
    };
}

} // namespace

// ---- cheque -------------------------------------------------------------------------------

TEST(ChequeLayout, EveryPrintedItemAtItsRow) {
    // Each expected entry is the row's Left and Top from the default cheque table, in tenths of a
    // millimetre.
    const Drawn d = draw(table(ModelKind::Cheque), sample<ChequeInput>(ModelKind::Cheque));
    ASSERT_FALSE(d.failed) << d.error.toStdString();
    const struct {
        int x, y;
        const char* text;
    } expected[] = {
        {945, 155, "贰零壹玖"},                         // 出票日期, capitals in one piece
        {790, 210, "北京市海淀区华信科技发展有限公司"}, // 收款人
        {810, 290, "人民币壹拾万叁仟零肆拾元伍角陆分"}, // 大写金额 after 货币名称
        {2100, 312, "6"},                   // 小写金额（分位）: the fen at the item position
        {750, 380, "货款"},                 // 用途
        {1610, 385, "1234567890123456"},    // 密码, pitch 0: one text
        {1700, 160, "工行北京海淀支行"},    // 付款行名称
        {1700, 215, "0200004509024567890"}, // 出票人账号
        {1617, 442, "102100000458"},        // 行号
        {255, 440, "2019"},                 // 存根日期 in figures
        {230, 505, "北京市海淀区华信"},     // 存根收款人 …
        {120, 555, "科技发展有限公司"},     // … continued in 存根收款人换行
        {230, 605, "￥"},                   // 存根金额 with the symbol
        {230, 655, "货款"},                 // 存根用途
        {127, 328, "合同号 HT-2019-0815"},  // 存根附加信息
        // rows the default table does not print
        {225, 238, ""}, // 存根支票号码
        {103, 335, ""}, // 存根付款行名称
        {103, 400, ""}, // 存根出票人账号
        {580, 610, ""}, // 出票人全称
    };
    // An empty expected text checks that the row draws nothing at its own position, for the rows
    // switched off by default.
    for (const auto& e : expected) {
        EXPECT_EQ(d.at(e.x, e.y), QString::fromUtf8(e.text)) << e.x << "," << e.y;
    }
    EXPECT_EQ(d.lines(), 0); // 双斜线标记 is 不打印
    // The date line shows the capitals of 2019-10-20 as three items, year first: 贰零壹玖, then 零壹拾
    // for month 10, then 零贰拾 for day 20.
    EXPECT_EQ(d.row(155),
              (QStringList{QStringLiteral("贰零壹玖"), QStringLiteral("零壹拾"), QStringLiteral("零贰拾")}));
}

TEST(ChequeLayout, SkippedRowsMoveNothingElse) {
    const ChequeInput in = sample<ChequeInput>(ModelKind::Cheque);
    // Reference drawing from the unchanged default table; each case below must match it except at
    // its listed positions.
    const Drawn full = draw(table(ModelKind::Cheque), in);
    const struct {
        const char* what;
        std::function<void(LayoutTable&)> change;
        std::vector<QPoint> gone;    // items no longer drawn
        std::vector<QPoint> changed; // items drawn differently
    } cases[] = {
        {"收款人 不打印", [](LayoutTable& t) { setPrinted(t, "收款人", false); }, {{790, 210}}, {}},
        {"用途 missing", [](LayoutTable& t) { removeRow(t, "用途"); }, {{750, 380}}, {}},
        {"存根金额 missing", [](LayoutTable& t) { removeRow(t, "存根金额"); }, {{230, 605}, {265, 605}}, {}},
        {"双斜线标记 missing (older templates)", [](LayoutTable& t) { removeRow(t, "双斜线标记"); }, {}, {}},
        // The stub payee then wraps in its one box (no auto-shrink there).
        {"存根收款人换行 missing",
         [](LayoutTable& t) { removeRow(t, "存根收款人换行"); },
         {{120, 555}},
         {{230, 505}, {230, 540}}},
    };
    for (const auto& c : cases) {
        LayoutTable t = table(ModelKind::Cheque);
        c.change(t);
        const Drawn d = draw(t, in);
        EXPECT_FALSE(d.failed) << c.what;
        std::vector<QPoint> both = c.gone;
        both.insert(both.end(), c.changed.begin(), c.changed.end());
        // The changed positions are removed from both drawings. The gone ones are removed only
        // from the full drawing, since the changed drawing no longer has them. Every other item
        // must stay identical and in the same order.
        EXPECT_EQ(without(d, c.changed), without(full, both)) << c.what;
        for (const QPoint& p : c.gone) {
            EXPECT_TRUE(d.at(p.x(), p.y()).isEmpty()) << c.what;
        }
        for (const QPoint& p : c.changed) {
            EXPECT_FALSE(d.at(p.x(), p.y()).isEmpty()) << c.what;
        }
    }

    // The slashes are drawn when the row says so: two lines, 20 mm and 18 mm long.
    LayoutTable t = table(ModelKind::Cheque);
    // 双斜线标记 is 不打印 in the default table, so it is switched on here to make the slashes appear.
    setPrinted(t, "双斜线标记", true);
    const Drawn slashed = draw(t, in);
    ASSERT_EQ(slashed.lines(), 2);
    // The slashes are the last two items drawn. A QRect built from two points keeps them as given,
    // so one comparison checks start 450,200 and end 650,0 of the first slash.
    const DrawnItem& first = slashed.items[slashed.items.size() - 2];
    EXPECT_EQ(QRect(QPoint(first.x, first.y), QPoint(first.x2, first.y2)),
              QRect(QPoint(450, 200), QPoint(650, 0)));
}

TEST(ChequeLayout, IssueDateInPartsOrWhole) {
    ChequeInput in = sample<ChequeInput>(ModelKind::Cheque);
    const Drawn whole = draw(table(ModelKind::Cheque), in);
    // The date is drawn first, so the first three trace lines are year, month and day.
    const QStringList wholeDate = whole.describe().mid(0, 3);

    // Year unticked: month and day in capitals where the whole date puts them, no year.
    in.printYear = false;
    const Drawn parts = draw(table(ModelKind::Cheque), in);
    // Without the year, the first two items equal the whole date's month and day, positions
    // included, so nothing moves into the year's place.
    EXPECT_EQ(parts.describe().mid(0, 2), wholeDate.mid(1, 2));
    EXPECT_EQ(parts.row(155), (QStringList{QStringLiteral("零壹拾"), QStringLiteral("零贰拾")}));

    in.printYear = true;
    // Dropping the day leaves year and month on the line; each flag removes only its own part.
    in.printDay = false;
    EXPECT_EQ(draw(table(ModelKind::Cheque), in).row(155),
              (QStringList{QStringLiteral("贰零壹玖"), QStringLiteral("零壹拾")}));

    // A width makes it one box joined with 年, 月 and 日.
    in.printDay = true;
    LayoutTable t = table(ModelKind::Cheque);
    // Giving 出票日期 a width turns three pieces into a single text at the row's position, joined with
    // 年, 月 and 日.
    setCell(t, "出票日期", LayoutColumn::Width, QStringLiteral("600"));
    EXPECT_EQ(draw(t, in).at(945, 155), QStringLiteral("贰零壹玖年零壹拾月零贰拾日"));

    // The capital amount and the figures each behind their box.
    in.printCapitals = false;
    // printCapitals and printFigures each switch only their own item: the capital amount at
    // 810,290, or the fen figure at 2100,312.
    Drawn d = draw(table(ModelKind::Cheque), in);
    EXPECT_TRUE(d.at(810, 290).isEmpty());
    EXPECT_EQ(d.at(2100, 312), QStringLiteral("6"));
    in.printCapitals = true;
    in.printFigures = false;
    d = draw(table(ModelKind::Cheque), in);
    EXPECT_FALSE(d.at(810, 290).isEmpty());
    EXPECT_TRUE(d.at(2100, 312).isEmpty());
}

TEST(ChequeLayout, StubPartsOnlyWithTheStubBox) {
    LayoutTable t = table(ModelKind::Cheque);
    // Both rows are 不打印 in the default table; switching them on shows that they still vanish with
    // the stub.
    setPrinted(t, "出票人全称", true);
    setPrinted(t, "存根支票号码", true);
    ChequeInput in = sample<ChequeInput>(ModelKind::Cheque);
    Drawn d = draw(t, in);
    EXPECT_EQ(d.at(580, 610), QStringLiteral("北京衡信贸易有限责任公司"));
    EXPECT_EQ(d.at(225, 238), QStringLiteral("10203040"));

    // With printStub off, every stub position stays empty, the two rows just switched on included,
    // while the cheque's payee at 790,210 still prints.
    in.printStub = false;
    d = draw(t, in);
    for (const QPoint& p : {QPoint(580, 610), QPoint(225, 238), QPoint(255, 440), QPoint(230, 505),
                            QPoint(120, 555), QPoint(230, 605), QPoint(230, 655), QPoint(127, 328)}) {
        EXPECT_TRUE(d.at(p.x(), p.y()).isEmpty()) << p.x() << "," << p.y();
    }
    EXPECT_EQ(d.at(790, 210), in.payee);

    // A bill number of 0 prints no number.
    in.printStub = true;
    // The sample's number is 10203040; a bill number of "0" leaves the stub's number box empty.
    in.billNumber = hj::templates::BillNumber(QStringLiteral("0"));
    EXPECT_TRUE(draw(t, in).at(225, 238).isEmpty());
}

TEST(ChequeLayout, StubPayeeFollowsOnlyItsFirstRow) {
    LayoutTable t = table(ModelKind::Cheque);
    // Only the first stub payee row is switched off, which proves that the continuation row does
    // not print on its own.
    setPrinted(t, "存根收款人", false); // 存根收款人换行 still says 打印
    const Drawn d = draw(t, sample<ChequeInput>(ModelKind::Cheque));
    EXPECT_TRUE(d.at(230, 505).isEmpty());
    EXPECT_TRUE(d.at(120, 555).isEmpty());
    EXPECT_FALSE(d.at(790, 210).isEmpty());
}

TEST(ChequeLayout, StubTextsReplaceOnlyTheStub) {
    ChequeInput in = sample<ChequeInput>(ModelKind::Cheque);
    // The stub texts are short enough to fit one box, so nothing spills into 存根收款人换行, and the
    // cheque's own payee and usage keep the main values.
    in.stubPayee = QStringLiteral("华信科技");
    in.stubUsage = QStringLiteral("材料款");
    const Drawn d = draw(table(ModelKind::Cheque), in);
    EXPECT_EQ(d.at(230, 505), QStringLiteral("华信科技"));
    EXPECT_TRUE(d.at(120, 555).isEmpty());
    EXPECT_EQ(d.at(790, 210), in.payee);
    EXPECT_EQ(d.at(230, 655), QStringLiteral("材料款"));
    EXPECT_EQ(d.at(750, 380), QStringLiteral("货款"));
}

// ---- dates that are no dates ----------------------------------------------------------------

TEST(Layouts, DatesThatAreNoDatesAreSkippedAndTheRestPrints) {
    ChequeInput cheque = sample<ChequeInput>(ModelKind::Cheque);
    LayoutTable chequeBox = table(ModelKind::Cheque);
    setCell(chequeBox, "出票日期", LayoutColumn::Width, QStringLiteral("600"));
    DepositSlipInput slip = sample<DepositSlipInput>(ModelKind::DepositSlip);
    slip.dateInCapitals = true;
    WireInput wire = sample<WireInput>(ModelKind::Wire);
    EntrustInput entrust = sample<EntrustInput>(ModelKind::Entrust);
    RealTimeInput realTime = sample<RealTimeInput>(ModelKind::RealTime);

    // For each case, dateLines gives the tops where date items would go and still gives one
    // non-date item. A malformed date must leave those lines empty, must not fail the bill, and
    // must not stop the other item from drawing.
    const struct {
        const char* what;
        LayoutTable table;
        std::function<BillInput(const QString&)> input;
        std::vector<int> dateLines; // tops of the date items, which stay empty
        QPoint still;               // an item that is drawn anyway
    } cases[] = {
        {"cheque", table(ModelKind::Cheque), withDate(cheque), {155, 440}, {790, 210}},
        {"cheque, date as a box", chequeBox, withDate(cheque), {155, 440}, {790, 210}},
        {"deposit slip", table(ModelKind::DepositSlip), withDate(slip), {125, 60}, {340, 180}},
        {"wire", table(ModelKind::Wire), withDate(wire), {130}, {280, 180}},
        {"entrust, receipt too", table(ModelKind::Entrust), withDate(entrust), {90, 660}, {1700, 180}},
        {"real-time, always capitals", table(ModelKind::RealTime), withDate(realTime), {160}, {720, 262}},
    };
    for (const auto& c : cases) {
        // Covers a month over 12, a day over 31, a non-digit, no separators, the wrong separator
        // and a plain word.
        for (const char* bad : {"2019-13-05", "2019-02-45", "2019-0a-05", "20191020", "2019/10/20", "明天"}) {
            const Drawn d = draw(c.table, c.input(QString::fromUtf8(bad)));
            EXPECT_FALSE(d.failed) << c.what << " " << bad << ": " << d.error.toStdString();
            for (int y : c.dateLines) {
                EXPECT_TRUE(d.row(y).isEmpty()) << c.what << " " << bad << " at top " << y;
            }
            EXPECT_FALSE(d.at(c.still.x(), c.still.y()).isEmpty()) << c.what << " " << bad;
        }
    }
}

TEST(Layouts, PreviewIsBlueAndPaperBlack) {
    const ChequeInput in = sample<ChequeInput>(ModelKind::Cheque);
    PrintSettings ps = hj::test::rmbSettings();
    ps.offsetX = 20;
    ps.offsetY = 10;
    // Draws the cheque either on paper or as a preview; the last PreviewContext argument says
    // whether a background picture lies under the drawing.
    auto run = [&](bool paper, bool background) {
        RecordingCanvas canvas(254, 254);
        PrintContext ctx = paper ? PrintContext::forPaper(canvas, {254, 254, 0, 0}, ps, {})
                                 : PreviewContext(canvas, ps, {}, background);
        ctx.color = Qt::red; // whatever a caller left: the layout decides
        drawBill(ctx, table(ModelKind::Cheque), in);
        return Drawn{canvas.items(), ctx.failed(), {}};
    };
    const Drawn paper = run(true, false);
    const Drawn preview = run(false, true);
    ASSERT_FALSE(paper.items.empty());
    for (const DrawnItem& it : paper.items) {
        EXPECT_EQ(it.color, QColor(Qt::black)) << it.describe().toStdString();
    }
    for (const DrawnItem& it : preview.items) {
        EXPECT_EQ(it.color, QColor(Qt::blue)) << it.describe().toStdString();
    }
    // The whole offsets apply on paper; over the background picture the preview leaves
    // them out, without it the preview shows them as paper will.
    EXPECT_EQ(paper.at(965, 165), QStringLiteral("贰零壹玖"));
    EXPECT_EQ(preview.at(945, 155), QStringLiteral("贰零壹玖"));
    EXPECT_EQ(run(false, false).at(965, 165), QStringLiteral("贰零壹玖"));
}

// ---- deposit slip ---------------------------------------------------------------------------

TEST(DepositSlipLayout, SecondFigureRowsOnlyWithTheStub) {
    LayoutTable t = table(ModelKind::DepositSlip);
    // The second figure rows are placed at tops 800 and 900 with a 38 pitch so they draw figure by
    // figure; the first cell at each row's left holds 0.
    place(t, "小写金额（分位）2", 100, 800, 0, 38);
    place(t, "存根小写金额（分位）2", 100, 900, 0, 38);
    DepositSlipInput in = sample<DepositSlipInput>(ModelKind::DepositSlip);
    Drawn d = draw(t, in);
    EXPECT_EQ(d.at(100, 800), QStringLiteral("0"));
    EXPECT_EQ(d.at(100, 900), QStringLiteral("0"));
    // The stub's date is in figures, year first, at 470,60.
    EXPECT_EQ(d.at(470, 60), QStringLiteral("2019"));

    // Without the stub, both second figure rows and every stub line (tops 60 to 620) go, but the
    // slip's own date at 700,125 still prints.
    in.printStub = false;
    d = draw(t, in);
    EXPECT_TRUE(d.row(800).isEmpty());
    EXPECT_TRUE(d.row(900).isEmpty());
    for (int y : {60, 90, 120, 170, 230, 330, 390, 450, 510, 570, 620}) {
        EXPECT_TRUE(d.row(y).isEmpty()) << y;
    }
    EXPECT_EQ(d.at(700, 125), QStringLiteral("2019"));
}

TEST(DepositSlipLayout, PartyLabelsDropTheirBlocksOnSlipAndStub) {
    DepositSlipInput in = sample<DepositSlipInput>(ModelKind::DepositSlip);
    // The drawer label clears the drawer blocks on both the slip (x 340) and the stub (x 370). The
    // holder blocks and the stub's amount stay.
    in.drawerOn = false;
    Drawn d = draw(table(ModelKind::DepositSlip), in);
    for (const QPoint& p : {QPoint(340, 180), QPoint(340, 250), QPoint(340, 310), QPoint(370, 120),
                            QPoint(370, 170), QPoint(370, 230)}) {
        EXPECT_TRUE(d.at(p.x(), p.y()).isEmpty()) << p.x() << "," << p.y();
    }
    EXPECT_EQ(d.at(690, 330), QStringLiteral("0")); // the stub's amount stays
    EXPECT_EQ(d.at(370, 390), in.holderName);
    EXPECT_EQ(d.at(1060, 180), in.holderName);

    in.drawerOn = true;
    // The reverse case: the holder label clears the holder blocks on slip (x 1060) and stub (x
    // 370, tops 390 to 510).
    in.holderOn = false;
    d = draw(table(ModelKind::DepositSlip), in);
    for (const QPoint& p : {QPoint(1060, 180), QPoint(1060, 250), QPoint(1060, 310), QPoint(370, 390),
                            QPoint(370, 450), QPoint(370, 510)}) {
        EXPECT_TRUE(d.at(p.x(), p.y()).isEmpty()) << p.x() << "," << p.y();
    }
    EXPECT_EQ(d.at(340, 180), in.drawerName);
}

TEST(DepositSlipLayout, DatesAndStubUsage) {
    DepositSlipInput in = sample<DepositSlipInput>(ModelKind::DepositSlip);
    // The slip and stub date styles are independent: capitals on the slip at 700,125, figures on
    // the stub at 470,60.
    in.dateInCapitals = true;
    in.stubDateInCapitals = false;
    // stubUsage replaces only the stub's usage; the slip's own usage at 550,530 keeps the sample's
    // 设备款.
    in.stubUsage = QStringLiteral("押金");
    Drawn d = draw(table(ModelKind::DepositSlip), in);
    EXPECT_EQ(d.at(700, 125), QStringLiteral("贰零壹玖"));
    EXPECT_EQ(d.at(470, 60), QStringLiteral("2019"));
    EXPECT_EQ(d.at(330, 620), QStringLiteral("押金"));
    EXPECT_EQ(d.at(550, 530), QStringLiteral("设备款"));

    // Dates in the program's display format: 2019-3-5 without the zeros.
    SoftwareSettings noZeros;
    // dateStyle 1 in the software settings drops leading zeros, so 2019-03-05 draws as 2019, 3, 5.
    // The default settings keep 03 and 05.
    noZeros.dateStyle = 1;
    in.date = QStringLiteral("2019-03-05");
    in.dateInCapitals = false;
    d = draw(table(ModelKind::DepositSlip), in, noZeros);
    EXPECT_EQ(d.row(125), (QStringList{QStringLiteral("2019"), QStringLiteral("3"), QStringLiteral("5")}));
    d = draw(table(ModelKind::DepositSlip), in);
    EXPECT_EQ(d.row(125), (QStringList{QStringLiteral("2019"), QStringLiteral("03"), QStringLiteral("05")}));
}

// ---- wire transfer and entrust letter -------------------------------------------------------

TEST(WireLayout, BankAddressSeparateOrJoined) {
    WireInput in = sample<WireInput>(ModelKind::Wire);
    const struct {
        const char* what;
        bool split;
        std::function<void(LayoutTable&)> change;
        std::vector<std::pair<QPoint, const char*>> expected;
    } cases[] = {
        {"separate",
         true,
         [](LayoutTable&) {},
         {{{280, 290}, "北京"}, {{450, 290}, "北京"}, {{600, 290}, ""}, {{280, 340}, "工行海淀支行"}}},
        {"joined, province and bank printed",
         false,
         [](LayoutTable& t) { setPrinted(t, "汇出行-市/县", false); },
         {{{280, 290}, ""}, {{450, 290}, ""}, {{280, 340}, "北京工行海淀支行"}}},
        {"joined, bank row 不打印 still holds the line",
         false,
         [](LayoutTable& t) {
             // With the bank row 不打印 and 区 switched on, the joined text is 北京 + 北京 + 海淀 without
             // the bank name, still at the bank row's place.
             setPrinted(t, "汇出银行", false);
             setPrinted(t, "汇出行-区", true);
         },
         {{{280, 340}, "北京北京海淀"}}},
        {"joined, no bank-name row",
         false,
         [](LayoutTable& t) { removeRow(t, "汇出银行"); },
         {{{280, 340}, ""}, {{0, 0}, ""}, {{1040, 340}, "广东广州工行天河支行"}}},
    };
    for (const auto& c : cases) {
        LayoutTable t = table(ModelKind::Wire);
        c.change(t);
        // The same input is reused across cases; splitBank is the only field changed.
        in.splitBank = c.split;
        const Drawn d = draw(t, in);
        EXPECT_FALSE(d.failed) << c.what;
        for (const auto& [p, text] : c.expected) {
            EXPECT_EQ(d.at(p.x(), p.y()), QString::fromUtf8(text))
                << c.what << " at " << p.x() << "," << p.y();
        }
    }
    // Without the bank-name row the joined line goes nowhere, least of all to the corner.
    LayoutTable t = table(ModelKind::Wire);
    removeRow(t, "汇出银行");
    in.splitBank = false;
    // Also checks that the remitter's joined address is not drawn at some other position.
    EXPECT_FALSE(draw(t, in).contains(QStringLiteral("北京北京")));
}

TEST(WireLayout, MarksLabelsAndNumber) {
    WireInput in = sample<WireInput>(ModelKind::Wire);
    LayoutTable t = table(ModelKind::Wire);
    // The bill number gets a 40 pitch, yet it still prints as one text, 501.
    place(t, "票据号码", 350, 700, 530, 40);
    // The two kind boxes sit at 100,140 and 250,140; each tick is drawn independently.
    in.kindTicked = {true, true};
    Drawn d = draw(t, in);
    EXPECT_EQ(d.at(100, 140), kTick);
    EXPECT_EQ(d.at(250, 140), kTick);
    EXPECT_EQ(d.row(700), QStringList{QStringLiteral("501")}); // box text even with a pitch

    in.kindTicked = {false, true};
    // Clearing the remitter label empties the remitter block (x 280, tops 180 to 340) and leaves
    // the payee's name at 1040,180.
    in.remitterOn = false;
    d = draw(t, in);
    EXPECT_TRUE(d.at(100, 140).isEmpty());
    EXPECT_EQ(d.at(250, 140), kTick);
    for (int y : {180, 240, 290, 340}) {
        EXPECT_TRUE(d.at(280, y).isEmpty()) << y;
    }
    EXPECT_EQ(d.at(1040, 180), in.payee.name);
}

TEST(EntrustLayout, OnlyTheFirstTickedMarkOfEachGroup) {
    using Ticks = std::array<bool, 5>;
    const struct {
        const char* what;
        Ticks business;
        std::array<bool, 2> method;
        // The named row is switched off, which shows that a 不打印 first ticked mark is not replaced
        // by the next ticked one.
        const char* notPrinted; // a row set to 不打印
        QString other;
        std::vector<QPoint> marked;
        std::vector<QPoint> unmarked;
    } cases[] = {
        {"电汇 and 信汇",
         {true, true, false, false, false},
         {false, false},
         nullptr,
         {},
         {{300, 160}},
         {{500, 160}}},
        {"电汇 not printed: no business mark",
         {true, true, false, false, false},
         {false, false},
         "电汇业务标记",
         {},
         {},
         {{300, 160}, {500, 160}}},
        {"汇票申请书", {false, false, true, false, false}, {false, false}, nullptr, {}, {{750, 160}}, {}},
        {"本票申请书", {false, false, false, true, false}, {false, false}, nullptr, {}, {{1000, 160}}, {}},
        {"其他 without text",
         {false, false, false, false, true},
         {false, false},
         nullptr,
         {},
         {{100, 160}},
         {{120, 160}}},
        {"普通 and 加急",
         {false, false, false, false, false},
         {true, true},
         nullptr,
         {},
         {{130, 160}},
         {{140, 160}}},
        {"加急", {false, false, false, false, false}, {false, true}, nullptr, {}, {{140, 160}}, {{130, 160}}},
    };
    for (const auto& c : cases) {
        LayoutTable t = table(ModelKind::Entrust);
        if (c.notPrinted) {
            setPrinted(t, c.notPrinted, false);
        }
        EntrustInput in = sample<EntrustInput>(ModelKind::Entrust);
        in.businessTicked = c.business;
        in.methodTicked = c.method;
        in.otherBusiness = c.other;
        const Drawn d = draw(t, in);
        for (const QPoint& p : c.marked) {
            EXPECT_EQ(d.at(p.x(), p.y()), kTick) << c.what << " at " << p.x();
        }
        for (const QPoint& p : c.unmarked) {
            EXPECT_TRUE(d.at(p.x(), p.y()).isEmpty()) << c.what << " at " << p.x();
        }
        // Counting ticks on top 160 catches extra marks that the position checks alone would miss.
        EXPECT_EQ(int(d.row(160).count(kTick)), int(c.marked.size())) << c.what;
    }

    // 其他 with its text: the text too, at its own row (even when another kind is ticked first).
    LayoutTable t = table(ModelKind::Entrust);
    // 其他业务内容 is placed at 120,800. Its text prints even though 电汇 is ticked first and so gets the
    // only business mark.
    place(t, "其他业务内容", 120, 800, 400);
    EntrustInput in = sample<EntrustInput>(ModelKind::Entrust);
    in.businessTicked = {true, false, false, false, true};
    in.otherBusiness = QStringLiteral("代发工资");
    const Drawn d = draw(t, in);
    EXPECT_EQ(d.at(120, 800), QStringLiteral("代发工资"));
    EXPECT_EQ(d.at(300, 160), kTick);
    EXPECT_TRUE(d.at(100, 160).isEmpty());
}

TEST(EntrustLayout, ReceiptPart) {
    LayoutTable t = table(ModelKind::Entrust);
    // Both account rows get a 30 pitch, yet only the letter's is drawn cell by cell.
    setCell(t, "委托人账号", LayoutColumn::Pitch, QStringLiteral("30"));
    setCell(t, "回执委托人账号", LayoutColumn::Pitch, QStringLiteral("30"));
    EntrustInput in = sample<EntrustInput>(ModelKind::Entrust);
    in.dateInCapitals = true;
    Drawn d = draw(t, in);
    // Accounts: the letter's cell by cell, the receipt's as one box text.
    EXPECT_EQ(d.row(290).size(), in.entruster.account.size() + 1); // + the payee's account, a box
    EXPECT_EQ(d.at(1700, 280), in.entruster.account);
    EXPECT_EQ(d.at(1700, 180), in.entruster.name);
    EXPECT_EQ(d.at(1700, 380), in.payee.name);
    EXPECT_EQ(d.at(1700, 480), in.payee.account);
    EXPECT_EQ(d.at(1700, 550), QStringLiteral("￥"));
    // The receipt shows the date in figures even though dateInCapitals puts the letter's date in
    // capitals at 750,90.
    EXPECT_EQ(d.at(1700, 660), QStringLiteral("2019-10-20")); // never in capitals
    EXPECT_EQ(d.at(750, 90), QStringLiteral("贰零壹玖"));
    EXPECT_TRUE(d.at(1700, 600).isEmpty()); // 回执金额大写 不打印 by default

    // The payee label drops the letter's payee, not the receipt's.
    in.payeeOn = false;
    d = draw(t, in);
    for (int y : {230, 290, 330, 370}) {
        EXPECT_TRUE(d.at(1000, y).isEmpty()) << y;
    }
    EXPECT_EQ(d.at(1700, 380), in.payee.name);

    // The receipt column begins at x 1700, so with no receipt every item lies to its left.
    in.printReceipt = false;
    d = draw(t, in);
    for (const DrawnItem& it : d.items) {
        EXPECT_LT(it.x, 1700) << it.describe().toStdString();
    }
}

TEST(EntrustLayout, NoBankNameRowSkipsTheJoinedAddress) {
    LayoutTable t = table(ModelKind::Entrust);
    // With the bank-name row gone and the address joined, the entruster's joined address has
    // nowhere to go and is not drawn.
    removeRow(t, "委托人银行");
    EntrustInput in = sample<EntrustInput>(ModelKind::Entrust);
    in.splitBank = false;
    const Drawn d = draw(t, in);
    EXPECT_FALSE(d.failed);
    EXPECT_TRUE(d.at(0, 0).isEmpty());
    EXPECT_FALSE(d.contains(QStringLiteral("北京北京")));
    // The payee side still joins its own address and bank into one text at 1000,370.
    EXPECT_EQ(d.at(1000, 370), QStringLiteral("四川成都建行成都锦江支行"));
}

// ---- endorsements ---------------------------------------------------------------------------

TEST(EndorsementLayouts, DatesAsTypedAndTheDocumentNumber) {
    CashEndorsementInput cash = sample<CashEndorsementInput>(ModelKind::CashEndorsement);
    Drawn d = draw(table(ModelKind::CashEndorsement), cash);
    // A date in Y-M-D form is split into year, month and day on top 520.
    EXPECT_EQ(d.row(520), (QStringList{QStringLiteral("2019"), QStringLiteral("10"), QStringLiteral("20")}));
    // The document number is drawn one digit per cell at the pitch, 18 items, the first being 1 at
    // 910,660.
    EXPECT_EQ(d.row(660).size(), 18); // one digit per cell at the pitch
    EXPECT_EQ(d.at(910, 660), QStringLiteral("1"));

    // Endorsement dates not in Y-M-D form are printed as typed in one text at 1270,520 and do not
    // fail the bill.
    cash.date = QStringLiteral("2019年10月20日");
    LayoutTable t = table(ModelKind::CashEndorsement);
    // With pitch 0 the document number becomes a single text fitted into a 600 width.
    place(t, "身份证号", 910, 660, 600, 0);
    d = draw(t, cash);
    EXPECT_FALSE(d.failed) << d.error.toStdString();
    EXPECT_EQ(d.at(1270, 520), QStringLiteral("2019年10月20日"));
    EXPECT_EQ(d.at(910, 660), cash.documentNumber); // pitch 0: one fitted text

    TransferEndorsementInput transfer = sample<TransferEndorsementInput>(ModelKind::TransferEndorsement);
    // The transfer endorsement also prints a partial date as typed, at 740,532.
    transfer.date = QStringLiteral("10月21日");
    d = draw(table(ModelKind::TransferEndorsement), transfer);
    EXPECT_FALSE(d.failed);
    EXPECT_EQ(d.at(740, 532), QStringLiteral("10月21日"));
    EXPECT_EQ(d.at(680, 114), transfer.endorsee);
    EXPECT_EQ(d.at(553, 190), transfer.payeeAccount);
    EXPECT_EQ(d.at(553, 254), transfer.payeeBank);
    EXPECT_EQ(d.at(132, 164), transfer.extraInfo);
}

// ---- envelope and express waybill -----------------------------------------------------------

TEST(EnvelopeLayout, AddressBlanksAndTheMessageBox) {
    EnvelopeInput in = sample<EnvelopeInput>(ModelKind::Envelope);
    // With the district empty, the parts are still joined with single spaces, so the receiver's
    // address shows two spaces between 上海市 and 世纪大道100号.
    in.receiverDistrict.clear();
    Drawn d = draw(table(ModelKind::Envelope), in);
    EXPECT_EQ(d.at(325, 350), QStringLiteral("上海市 上海市  世纪大道100号"));
    EXPECT_EQ(d.at(521, 1143), QStringLiteral("北京市 北京市 海淀区 中关村大街27号"));
    EXPECT_EQ(d.at(1000, 290), in.message);
    // The postcode draws one digit per box, six items on top 119.
    EXPECT_EQ(d.row(119).size(), 6); // 邮编 one digit per box

    // useMessage off removes the message text from the whole drawing, not only from its box.
    in.useMessage = false;
    d = draw(table(ModelKind::Envelope), in);
    EXPECT_TRUE(d.at(1000, 290).isEmpty());
    EXPECT_FALSE(d.contains(in.message));
}

TEST(ExpressLayout, AddressRules) {
    LayoutTable t = table(ModelKind::Express);
    // The three split sender rows are placed at top 1300, so they can be seen once
    // splitSenderAddress is set.
    place(t, "寄件单位地址-省", 100, 1300, 300);
    place(t, "寄件单位地址-市/县", 400, 1300, 300);
    place(t, "寄件单位地址-区", 700, 1300, 300);
    ExpressInput in = sample<ExpressInput>(ModelKind::Express);

    Drawn d = draw(t, in);
    // Joined: the whole sender address is one text at 寄件单位地址, and the split rows stay empty.
    EXPECT_EQ(d.at(204, 519), QStringLiteral("北京市北京市海淀区中关村大街27号"));
    EXPECT_TRUE(d.row(1300).isEmpty());

    in.splitSenderAddress = true;
    d = draw(t, in);
    EXPECT_EQ(d.row(1300),
              (QStringList{QStringLiteral("北京市"), QStringLiteral("北京市"), QStringLiteral("海淀区")}));
    // Split: province, city and district go to their rows, and only the street stays at 204,519.
    EXPECT_EQ(d.at(204, 519), QStringLiteral("中关村大街27号"));

    // Joined, with the unsuffixed row off: no sender address at all.
    in.splitSenderAddress = false;
    // With the address joined and its unsuffixed row off, the split rows are not used instead; no
    // part of the sender address prints.
    setPrinted(t, "寄件单位地址", false);
    d = draw(t, in);
    EXPECT_TRUE(d.row(1300).isEmpty());
    EXPECT_FALSE(d.contains(QStringLiteral("中关村")));
    EXPECT_TRUE(d.contains(QStringLiteral("世纪大道"))); // the receiver's is another row
}

TEST(ExpressLayout, DateStyles) {
    LayoutTable t = table(ModelKind::Express);
    // The send date is placed at 1000,1200 with a 20 pitch; 2019-03-05 is drawn in each style
    // below.
    place(t, "寄件日期", 1000, 1200, 500, 20);
    ExpressInput in = sample<ExpressInput>(ModelKind::Express);
    in.date = QDate(2019, 3, 5);
    const struct {
        int style;
        QStringList texts;
        bool atItem; // the first text at the item position
    } cases[] = {
        {0, {QStringLiteral("2019"), QStringLiteral("03"), QStringLiteral("05")}, true},
        {1, {QStringLiteral("2019-03-05")}, true},
        {2, {QStringLiteral("2019年03月05日")}, true},
        {3, {QStringLiteral("03"), QStringLiteral("05")}, false},
        {4, {}, false},
        {-1, {}, false},
    };
    for (const auto& c : cases) {
        // For 2019-03-05, style 0 gives three pieces, 1 gives one hyphenated text, and 2 gives
        // 年月日. Style 3 gives month and day only, not starting at the item's left. Styles 4 and -1
        // draw nothing.
        in.dateStyle = c.style;
        const Drawn d = draw(t, in);
        EXPECT_EQ(d.row(1200), c.texts) << c.style;
        EXPECT_EQ(!d.at(1000, 1200).isEmpty(), c.atItem) << c.style;
    }
    in.dateStyle = 0;
    // An invalid QDate draws nothing even with style 0.
    in.date = QDate();
    EXPECT_TRUE(draw(t, in).row(1200).isEmpty());
}

TEST(ExpressLayout, EveryTickedMarkOfEveryGroup) {
    LayoutTable t = table(ModelKind::Express);
    // Marks in a row, 100 apart, each with a box to draw in.
    const char* marks[9] = {"第1组标记1", "第1组标记2", "第2组标记1", "第2组标记2", "第2组标记3",
                            "第3组标记1", "第3组标记2", "第3组标记3", "第3组标记4"};
    for (int i = 0; i < 9; ++i) {
        // Mark i goes to x = 100 × (i + 1), so box 3 (index 2, 第2组标记1) is at 300.
        place(t, marks[i], 100 * (i + 1), 1500, 50);
    }
    ExpressInput in = sample<ExpressInput>(ModelKind::Express);
    // Unlike the entrust marks, every ticked mark of a group prints, two here in group 2.
    in.markTicked = {false, false, true, false, true, false, false, false, false};
    Drawn d = draw(t, in);
    EXPECT_EQ(d.at(300, 1500), kTick); // box 3: 第2组标记1
    EXPECT_EQ(d.at(500, 1500), kTick); // box 5: 第2组标记3
    EXPECT_EQ(d.row(1500).size(), 2);

    in.markTicked.fill(true);
    d = draw(t, in);
    EXPECT_EQ(d.row(1500), QStringList(9, kTick));
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(d.at(100 * (i + 1), 1500), kTick) << marks[i];
    }
}

// ---- real-time transfer ---------------------------------------------------------------------

TEST(RealTimeLayout, TheDefaultTemplatePrintsEveryTickedFunction) {
    RealTimeInput in = sample<RealTimeInput>(ModelKind::RealTime);
    in.functionTicked.fill(true);
    const Drawn d = draw(table(ModelKind::RealTime), in);
    // The ten function boxes' positions in the default table; with every box ticked, each gets a
    // tick.
    const QPoint rows[10] = {{500, 212}, {844, 212}, {1201, 212}, {1466, 204}, {1889, 204},
                             {10, 670},  {11, 720},  {11, 760},   {11, 800},   {5, 850}};
    for (const QPoint& p : rows) {
        EXPECT_EQ(d.at(p.x(), p.y()), kTick) << p.x() << "," << p.y();
    }
}

TEST(RealTimeLayout, CaptionNamedRowsAndSwitchedOffRows) {
    // A template naming its rows by the boxes' captions.
    const LayoutTable captions = LayoutTable::fromLines({
        QStringLiteral("1,现金支票,打印,100,100,100,0,14,黑体,是"),
        QStringLiteral("2,汇兑功能,打印,200,100,100,0,14,黑体,是"),
        QStringLiteral("3,本票申请,打印,300,100,100,0,14,黑体,是"),
        QStringLiteral("4,现金支票存根,打印,100,200,100,0,14,黑体,是"),
        QStringLiteral("5,银行本票存根,打印,200,200,100,0,14,黑体,是"),
        QStringLiteral("6,汇兑功能存根,不打印,300,200,100,0,14,黑体,是"),
    });
    RealTimeInput in = sample<RealTimeInput>(ModelKind::RealTime);
    in.functionTicked.fill(true);
    Drawn d = draw(captions, in);
    EXPECT_EQ(d.row(100), QStringList(3, kTick));
    // 汇兑功能存根 is 不打印, so only two of the three stub boxes on top 200 get a tick.
    EXPECT_EQ(d.row(200), QStringList(2, kTick));
    EXPECT_EQ(d.at(100, 200), kTick);
    EXPECT_EQ(d.at(200, 200), kTick);

    // A default row set to 不打印 decides: the caption form is not tried.
    const LayoutTable both = LayoutTable::fromLines({
        QStringLiteral("1,现金支票功能,不打印,100,100,100,0,14,黑体,是"),
        QStringLiteral("2,现金支票,打印,200,100,100,0,14,黑体,是"),
    });
    // Only the first box is ticked, the rest being value-initialised to false. Since 现金支票功能 is
    // 不打印, 现金支票 is not tried and nothing draws.
    in.functionTicked = {true};
    EXPECT_TRUE(draw(both, in).items.empty());

    // Unticked boxes mark nothing.
    in.functionTicked = {};
    in.functionTicked[2] = true;
    d = draw(table(ModelKind::RealTime), in);
    EXPECT_EQ(d.at(1201, 212), kTick);
    EXPECT_TRUE(d.at(500, 212).isEmpty());
    EXPECT_TRUE(d.at(11, 760).isEmpty());
}

TEST(RealTimeLayout, PartyLabelsAndTheStub) {
    RealTimeInput in = sample<RealTimeInput>(ModelKind::RealTime);
    in.payerOn = false;
    // The stub date is text printed as typed at 136,421; the stub amount shows the ￥ symbol with
    // thousands separators and two decimals.
    in.stubDate = QStringLiteral("10-20"); // as typed
    Drawn d = draw(table(ModelKind::RealTime), in);
    // The payer label clears the payer block; the payee's name at 1550,270 and the stub stay.
    for (const QPoint& p : {QPoint(720, 262), QPoint(725, 323), QPoint(717, 384)}) {
        EXPECT_TRUE(d.at(p.x(), p.y()).isEmpty());
    }
    EXPECT_EQ(d.at(1550, 270), in.payeeName);
    EXPECT_EQ(d.at(136, 421), QStringLiteral("10-20"));
    EXPECT_EQ(d.at(143, 574), QStringLiteral("￥6,600.00"));
    EXPECT_EQ(d.at(135, 511), in.stubPayee);

    in.payerOn = true;
    // The reverse case: the payee label clears the payee block and keeps the payer's name at
    // 720,262.
    in.payeeOn = false;
    d = draw(table(ModelKind::RealTime), in);
    for (const QPoint& p : {QPoint(1550, 270), QPoint(1545, 320), QPoint(1545, 376)}) {
        EXPECT_TRUE(d.at(p.x(), p.y()).isEmpty());
    }
    EXPECT_EQ(d.at(720, 262), in.payerName);
}

// ---- one entry point ------------------------------------------------------------------------

TEST(Layouts, EveryKindThroughOneEntryPoint) {
    for (int k = 0; k < kModelKindCount; ++k) {
        const ModelKind kind = ModelKind(k);
        // An empty page draws nothing at all.
        const Drawn empty = draw(table(kind), emptyInput(kind));
        EXPECT_TRUE(empty.items.empty()) << ModelKinds::name(kind).toStdString();
        EXPECT_EQ(kindOf(emptyInput(kind)), kind);
        // The filled sample draws on the kind's own table without a fault.
        const Drawn filled = draw(table(kind), hj::test::sampleInput(kind));
        EXPECT_FALSE(filled.failed) << filled.error.toStdString();
        // At least five items rule out a sample that draws almost nothing without reporting a
        // fault.
        EXPECT_GE(filled.items.size(), 5u) << ModelKinds::name(kind).toStdString();
    }
}

TEST(Layouts, AnAmountThatIsNoAmountStillFailsTheBill) {
    ChequeInput in = sample<ChequeInput>(ModelKind::Cheque);
    // Three decimal places are not a valid amount. Unlike a bad date, which is only skipped, this
    // fails the whole bill with 金额无效！.
    in.amount = QStringLiteral("12.345");
    const Drawn d = draw(table(ModelKind::Cheque), in);
    EXPECT_TRUE(d.failed);
    EXPECT_EQ(d.error, QStringLiteral("金额无效！"));
}
