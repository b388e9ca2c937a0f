// billtool render --template DIR/NAME --input FILE.json (--pdf OUT | --png OUT | --trace)
//                [--dpi N] [--kind KIND]
//
// Draws one bill of a template with the field values of a JSON file:
//   DIR/NAME   a template: NAME.set (layout table) and NAME.ini ([打印设置], 模版类型) in
//              DIR, which may be a program folder's 票据模版 or any folder. Without
//              NAME.set the kind's default layout table is used.
//   --kind     the bill kind (支票类 … 实时通类 or cheque, cash-endorsement,
//              transfer-endorsement, deposit-slip, wire, entrust, envelope, express,
//              real-time) when 模版类型 does not give it; the JSON's "kind" may give it too.
//   --input    a JSON object whose keys are the fields of the kind's input structure
//              (src/templates/layouts/BillInput.h, BillInputJson.h), plus "kind".
//   --pdf      prints through the PDF backend on the template's paper (--dpi, default 600).
//   --png      paints the bill on white at --dpi (default 254), page of the template's paper.
//   --trace    lists every drawn item at 254 dpi, so positions are in 0.1 mm.
// When DIR lies in a program folder, that folder's Brevanta.ini [Main] print settings
// (amount and date styles, smallest font size) apply.
// Items the bill draws past the edges of the template's paper are named on standard
// error (what the program asks about before it prints); the output is made all the same.
#include "Commands.h"

#include "platform/IniFile.h"
#include "platform/print/PainterCanvas.h"
#include "platform/print/PdfPrintBackend.h"
#include "platform/print/RecordingCanvas.h"
#include "templates/DefaultLayouts.h"
#include "templates/TemplateNameCheck.h"
#include "templates/TemplatePrinter.h"
#include "templates/TemplateStore.h"
#include "templates/layouts/BillInputJson.h"
#include "templates/layouts/BillLayouts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

namespace {

using namespace hj::billtool;
using namespace hj::templates;
using namespace hj::templates::layouts;
namespace print = hj::platform::print;

const QString kUsage =
    QStringLiteral("render --template DIR/NAME --input FILE.json (--pdf OUT | --png OUT | --trace) "
                   "[--dpi N] [--kind KIND]");

int usage(const QString& why = {}) {
    if (!why.isEmpty()) {
        printError(QStringLiteral("render: ") + why);
    }
    printError(QStringLiteral("usage: billtool ") + kUsage);
    return 2;
}

int fail(const QString& message) {
    printError(message);
    return 1;
}

struct Options {
    QString templatePath;
    QString input;
    QString pdf;
    QString png;
    bool trace = false;
    int dpi = 0;
    QString kind;
};

// The template's printer set-up on the PDF backend's papers.
ModelPrinter pdfPrinter(const PrintSettings& ps, int dpi) {
    const print::PdfPrintBackend papers(QString(), dpi);
    return ApplyModelPrinter(papers, ps, 1);
}

// The page of the template's paper at a resolution, in pixels.
QSize pagePixels(const PrintSettings& ps, int dpi) {
    const ModelPrinter mp = pdfPrinter(ps, dpi);
    QSize size = mp.paper.size; // portrait, 0.1 mm
    if (mp.orientation == print::kLandscape) {
        size.transpose();
    }
    return QSize(MmToPixel(dpi, size.width()), MmToPixel(dpi, size.height()));
}

int render(const QStringList& args) {
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString& out) {
            if (i + 1 >= args.size()) {
                return false;
            }
            out = args[++i];
            return true;
        };
        bool ok = true;
        if (a == QLatin1String("--template")) {
            ok = value(o.templatePath);
        } else if (a == QLatin1String("--input")) {
            ok = value(o.input);
        } else if (a == QLatin1String("--pdf")) {
            ok = value(o.pdf);
        } else if (a == QLatin1String("--png")) {
            ok = value(o.png);
        } else if (a == QLatin1String("--trace")) {
            o.trace = true;
        } else if (a == QLatin1String("--kind")) {
            ok = value(o.kind);
        } else if (a == QLatin1String("--dpi")) {
            QString v;
            ok = value(v);
            o.dpi = v.toInt(&ok);
            ok = ok && o.dpi >= 50 && o.dpi <= 2400;
            if (!ok) {
                return usage(QStringLiteral("--dpi 应为 50 到 2400 之间的整数"));
            }
        } else {
            return usage(QStringLiteral("不认识的参数“%1”").arg(a));
        }
        if (!ok) {
            return usage(QStringLiteral("“%1”后面缺少值").arg(a));
        }
    }
    if (o.templatePath.isEmpty() || o.input.isEmpty()) {
        return usage();
    }
    if (int(!o.pdf.isEmpty()) + int(!o.png.isEmpty()) + int(o.trace) != 1) {
        return usage(QStringLiteral("--pdf、--png 和 --trace 只能选一个"));
    }

    // The template: DIR/NAME, with or without the file extension.
    const QFileInfo path(o.templatePath);
    QString name = path.fileName();
    if (name.endsWith(QLatin1String(".set"), Qt::CaseInsensitive) ||
        name.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive)) {
        name.chop(4);
    }
    if (!TemplateNameCheck::isSafeFileName(name)) {
        return fail(TemplateNameCheck::unsafeNameMessage(name));
    }
    if (!path.dir().exists()) {
        return fail(QStringLiteral("文件夹“%1”不存在").arg(path.path()));
    }
    TemplateStore store = TemplateStore::forTemplateDir(path.path());

    std::optional<ModelKind> kind;
    const int modelType = store.GetModelType(name);
    if (modelType != kModelTypeMissing) {
        kind = kindOfModelType(modelType);
        if (!kind) {
            return fail(QStringLiteral("模版“%1”的模版类型 %2 不认识").arg(name).arg(modelType));
        }
    }
    if (!o.kind.isEmpty()) {
        const std::optional<ModelKind> asked = kindFromText(o.kind);
        if (!asked) {
            return usage(QStringLiteral("不认识的票据类型“%1”").arg(o.kind));
        }
        if (kind && *kind != *asked) {
            return fail(
                QStringLiteral("--kind %1 与模版的类型“%2”不符").arg(o.kind, ModelKinds::name(*kind)));
        }
        kind = asked;
    }

    QFile inputFile(o.input);
    if (!inputFile.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("无法读取输入文件“%1”：%2").arg(o.input, inputFile.errorString()));
    }
    BillInput input;
    QString error;
    if (!billInputFromJson(inputFile.readAll(), kind, input, &error)) {
        return fail(error);
    }
    kind = kindOf(input);

    QStringList lines;
    bool exists = false;
    PrintSettings ps;
    if (!store.readLayoutLines(name, lines, exists) || !store.readPrintSettings(name, ps)) {
        return fail(store.errorString());
    }
    const LayoutTable table = exists ? LayoutTable::fromLines(lines) : DefaultLayouts::table(*kind);

    SoftwareSettings software;
    if (QFileInfo::exists(store.settingsFilePath()) && path.dir().dirName() == QStringLiteral("票据模版")) {
        const hj::platform::IniFile ini(store.settingsFilePath());
        if (!ini.isValid()) {
            return fail(ini.errorString());
        }
        software = SoftwareSettings::load(ini);
    }

    const ModelPrinter paper = pdfPrinter(ps, 254);
    const QStringList outside =
        ItemsOutsidePaper(paper, ps, software, [&](PrintContext& ctx) { drawBill(ctx, table, input); });
    if (!outside.isEmpty()) {
        printError(QStringLiteral("render: 这些项目超出了纸张“%1”的边缘，打印不出来或者打印不全：%2")
                       .arg(paper.paper.name, outside.join(QStringLiteral("、"))));
    }

    if (!o.pdf.isEmpty()) {
        print::PdfPrintBackend backend(o.pdf, o.dpi > 0 ? o.dpi : 600);
        ps.printerName = print::PdfPrintBackend::printerName();
        const TemplatePrintResult r = PrintBill(backend, table, ps, software, input, 1, name);
        if (!r.printed) {
            return fail(r.error);
        }
        return 0;
    }
    if (!o.png.isEmpty()) {
        const int dpi = o.dpi > 0 ? o.dpi : 254;
        const QSize size = pagePixels(ps, dpi);
        if (size.isEmpty() || qint64(size.width()) * size.height() > 400'000'000) {
            return fail(QStringLiteral("页面太大，请用较小的 --dpi"));
        }
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            print::PainterCanvas canvas(painter, dpi, dpi);
            PrintContext ctx =
                PrintContext::forPaper(canvas, print::DeviceInfo{dpi, dpi, 0, 0}, ps, software);
            drawBill(ctx, table, input);
            if (ctx.failed()) {
                return fail(ctx.errorString());
            }
        }
        if (!image.save(o.png, "PNG")) {
            return fail(QStringLiteral("无法写入文件“%1”").arg(o.png));
        }
        return 0;
    }
    print::RecordingCanvas canvas(254, 254);
    PrintContext ctx = PrintContext::forPaper(canvas, print::DeviceInfo{254, 254, 0, 0}, ps, software);
    drawBill(ctx, table, input);
    if (ctx.failed()) {
        return fail(ctx.errorString());
    }
    for (const QString& line : canvas.describe()) {
        printLine(line);
    }
    return 0;
}

const Registration renderCommand(QStringLiteral("render"), kUsage, render);

} // namespace
