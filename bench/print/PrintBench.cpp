// Drawing a whole default cheque (every item of the cheque's default layout, stub
// included) on the recording canvas a print job uses, and on a preview image.
#include "platform/print/PainterCanvas.h"
#include "platform/print/RecordingCanvas.h"
#include "templates/DefaultLayouts.h"
#include "templates/ItemDrawing.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

using namespace hj::templates;
namespace print = hj::platform::print;

namespace {

// The cheque's default layout table with every item printed (the stub's optional rows
// and the double slash included).
LayoutTable chequeTable() {
    LayoutTable t = DefaultLayouts::table(ModelKind::Cheque);
    for (int r = 1; r < t.rowCount(); ++r) {
        t.setCell(r, LayoutColumn::Print, QStringLiteral("打印"));
    }
    return t;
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
