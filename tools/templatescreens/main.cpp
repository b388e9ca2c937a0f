// Renders the documentation pictures of the template windows:
//   print-position.png   the print-position settings window with the default cheque template
//   preview-cheque.png   the preview of a filled cheque over a cheque-form picture, with the ruler
//   cheque-form.jpg      the generated cheque-form picture itself (as a user's scan would be)
// With "--cheque-form <file.jpg>" it only writes the picture.
// The program folder is a fresh temporary one; printers are the system's (CUPS).
#include "ChequeForm.h"
#include "Shots.h"
#include "platform/print/CupsPrintBackend.h"
#include "templates/layouts/BillInput.h"
#include "templates/ui/PreviewWindow.h"
#include "templates/ui/PrintPositionWindow.h"

#include <QApplication>
#include <QDir>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextStream>

using namespace hj::templates;
using hj::tools::saveShot;

namespace {

// A cheque filled in as the cheque page would hand it over.
layouts::BillInput sampleCheque(ModelKind kind) {
    if (kind != ModelKind::Cheque) {
        return layouts::emptyInput(kind);
    }
    layouts::ChequeInput in;
    in.date = QStringLiteral("2024-03-15");
    in.payee = QStringLiteral("北京华远建材有限公司");
    in.amount = QStringLiteral("12,345.60");
    in.usage = QStringLiteral("货款");
    in.password = QStringLiteral("1234-5678-9012-3456");
    in.payingBank = QStringLiteral("工行北京朝阳支行");
    in.account = QStringLiteral("0200001209200012345");
    in.bankNumber = QStringLiteral("102100000458");
    in.billNumber = hj::templates::BillNumber(QStringLiteral("10203040"));
    in.drawer = QStringLiteral("北京衡笺贸易有限公司");
    return in;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QStringLiteral("--cheque-form")) {
        return drawChequeForm().save(args.at(2), "JPG", 90) ? 0 : 1;
    }
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: hj_template_screens <output folder> | --cheque-form <file.jpg>\n";
        return 2;
    }
    hj::tools::useShotFont(app, 9);
    const QString out = hj::tools::shotFolder(args.at(1));
    QTemporaryDir programDir;
    if (!programDir.isValid()) {
        return 1;
    }
    const QString folder = programDir.path() + QStringLiteral("/票据模版/");
    QDir().mkpath(folder);
    // Where a user puts the scan of the form: 票据模版/<template>.jpg.
    const QImage form = drawChequeForm();
    bool ok = form.save(folder + QStringLiteral("支票类模版.jpg"), "JPG", 90);
    ok = form.save(out + QStringLiteral("/cheque-form.jpg"), "JPG", 90) && ok;

    hj::platform::print::CupsPrintBackend backend;
    hj::templates::ui::PrintPositionWindow settings(programDir.path(), backend);
    settings.FormCreate();
    settings.show();
    settings.SGset->setCurrentCell(1, int(LayoutColumn::Left));
    ok = saveShot(&settings, out + QStringLiteral("/print-position.png")) && ok;

    hj::templates::ui::PreviewRequest request;
    request.billInput = sampleCheque;
    auto* preview = hj::templates::ui::PreviewWindow::ShowPrintPreview(settings, backend, request);
    if (!preview) {
        return 1;
    }
    ok = saveShot(preview, out + QStringLiteral("/preview-cheque.png")) && ok;
    preview->close();
    return ok ? 0 : 1;
}
