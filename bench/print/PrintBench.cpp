// Drawing a whole default cheque (every item of the cheque's default layout, stub
// included) on the recording canvas a print job uses, and on a preview image.
#include "platform/print/PainterCanvas.h"
#include "platform/print/RecordingCanvas.h"
#include "templates/ItemDrawing.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

using namespace hj::templates;
namespace print = hj::platform::print;

namespace {

// The cheque's default layout table, every item printed.
LayoutTable chequeTable() {
    return LayoutTable::fromLines({
        QStringLiteral("1,出票日期,打印,945,155,0,50,10,黑体,是"),
        QStringLiteral("2,收款人,打印,790,210,750,0,10,黑体,是"),
        QStringLiteral("3,大写金额,打印,810,290,800,0,13,黑体,是"),
        QStringLiteral("4,小写金额（分位）,打印,2100,312,0,39,10,黑体,是"),
        QStringLiteral("5,用途,打印,750,380,300,0,10,黑体,是"),
        QStringLiteral("6,密码,打印,1610,385,500,0,10,黑体,是"),
        QStringLiteral("7,行号,打印,1617,442,500,0,10,黑体,是"),
        QStringLiteral("8,付款行名称,打印,1700,160,500,0,10,黑体,是"),
        QStringLiteral("9,出票人账号,打印,1700,215,500,0,10,黑体,是"),
        QStringLiteral("10,存根日期,打印,255,440,0,45,10,黑体,是"),
        QStringLiteral("11,存根收款人,打印,230,505,300,0,10,黑体,否"),
        QStringLiteral("12,存根收款人换行,打印,120,555,420,0,10,黑体,是"),
        QStringLiteral("13,存根金额,打印,230,605,300,0,10,宋体,是"),
        QStringLiteral("14,存根用途,打印,230,655,300,0,10,黑体,是"),
        QStringLiteral("15,存根附加信息,打印,127,328,400,0,10,黑体,是"),
        QStringLiteral("16,存根支票号码,打印,225,238,450,0,10,黑体,是"),
        QStringLiteral("17,存根付款行名称,打印,103,335,450,0,10,黑体,是"),
        QStringLiteral("18,存根出票人账号,打印,103,400,450,0,10,黑体,是"),
        QStringLiteral("19,双斜线标记,打印,450,0,200,20,10,黑体,是"),
        QStringLiteral("20,出票人全称,打印,580,610,600,0,10,黑体,是"),
    });
}

// The cheque layout's items in its drawing order, with typical values.
void drawCheque(PrintContext& ctx, const LayoutTable& t) {
    const QString date = QStringLiteral("2019-10-20");
    const QString amount = QStringLiteral("103,040.56");
    const QString payee = QStringLiteral("北京市海淀区某某科技发展有限公司");
    const QString bank = QStringLiteral("中国工商银行北京市分行海淀支行");
    const QString account = QStringLiteral("0200 0045 0902 4567 890");
    auto row = [&](const char* name) { return t.findRow(QString::fromUtf8(name)); };

    PrintDateItem(ctx, t, date, row("出票日期"), DateItemFlags{true, false});
    PrintTextItem(ctx, t, payee, row("收款人"));
    PrintAmountItem(ctx, t, amount, row("大写金额"), true);
    PrintAmountItem(ctx, t, amount, row("小写金额（分位）"), false);
    PrintTextItem(ctx, t, QStringLiteral("货款"), row("用途"));
    PrintSpacedItem(ctx, t, QStringLiteral("1234567890123456"), row("密码"));
    PrintTextItem(ctx, t, bank, row("付款行名称"));
    PrintTextItem(ctx, t, account, row("出票人账号"));
    PrintTextItem(ctx, t, QStringLiteral("102100000458"), row("行号"));
    PrintDateItem(ctx, t, date, row("存根日期"), DateItemFlags{});
    PrintTwoRowItem(ctx, t, payee, row("存根收款人"), row("存根收款人换行"));
    PrintStubAmountItem(ctx, t, amount, row("存根金额"), true);
    PrintTextItem(ctx, t, QStringLiteral("货款"), row("存根用途"));
    PrintTextItem(ctx, t, QStringLiteral("合同号 HT-2019-0815"), row("存根附加信息"));
    PrintTextItem(ctx, t, QStringLiteral("10203040"), row("存根支票号码"));
    PrintTextItem(ctx, t, bank, row("存根付款行名称"));
    PrintTextItem(ctx, t, account, row("存根出票人账号"));
    PrintTextItem(ctx, t, QStringLiteral("北京某某贸易有限责任公司"), row("出票人全称"));
    PrintDoubleSlashItem(ctx, t, row("双斜线标记"));
}

PrintSettings chequeSettings() {
    PrintSettings ps;
    ps.currencySymbol = QStringLiteral("￥");
    ps.currencyName = QStringLiteral("人民币");
    return ps;
}

// A print job's page: a fresh recording canvas at printer resolution.
void BM_ChequeOnRecordingCanvas(benchmark::State& state) {
    const LayoutTable t = chequeTable();
    const PrintSettings ps = chequeSettings();
    const int dpi = int(state.range(0));
    std::size_t items = 0;
    for (auto _ : state) {
        print::RecordingCanvas canvas(dpi, dpi);
        PrintContext ctx =
            PrintContext::forPaper(canvas, print::DeviceInfo{dpi, dpi, 0, 0}, ps, SoftwareSettings{});
        drawCheque(ctx, t);
        items = canvas.items().size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = double(items);
}
BENCHMARK(BM_ChequeOnRecordingCanvas)->Arg(254)->Arg(600)->Unit(benchmark::kMicrosecond);

// The preview: painting onto an image of the cheque at screen resolution.
void BM_ChequeOnImage(benchmark::State& state) {
    const LayoutTable t = chequeTable();
    const PrintSettings ps = chequeSettings();
    const int dpi = int(state.range(0));
    QImage image(dpi * 240 / 25, dpi * 100 / 25, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        print::PainterCanvas canvas(painter, dpi, dpi);
        PrintContext ctx = PrintContext::forPreview(canvas, ps, SoftwareSettings{});
        drawCheque(ctx, t);
    }
}
BENCHMARK(BM_ChequeOnImage)->Arg(96)->Arg(254)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
