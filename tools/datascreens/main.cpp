// Renders the data window as the main window's look-up buttons open it, over a program
// folder the caller made: data-address-book.png (往来单位), data-print-log.png (打印记录 of
// the cheque page's template), data-make-tasks.png (its 自动生成 tab) and data-combined-query.png (汇总联查
// over every bank template, queried for a payee). Prints how long each took to open.
#include "Shots.h"
#include "app/DataWindowHost.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PrintHost.h"
#include "platform/print/CupsPrintBackend.h"
#include "records/ui/DataGridModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTextStream>

using hj::records::DataKind;
using hj::tools::saveShot;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        QTextStream(stderr) << "usage: hj_datascreens <output folder> <program folder>\n";
        return 2;
    }
    hj::tools::useShotFont(app, 10);
    const QString out = hj::tools::shotFolder(app.arguments().at(1));

    hj::mainwindow::MainModel model(QDir(QString::fromLocal8Bit(argv[2])).absolutePath());
    hj::mainwindow::MainWindow window(model);
    hj::platform::print::CupsPrintBackend printers;
    hj::mainwindow::DocumentPrintHost printHost(model.programDir(), printers);
    window.setPrintHost(&printHost);
    window.setPasswordPrompt([](const QString&, QString&) { return false; });
    if (!window.FormCreate()) {
        return 1;
    }
    hj::records::ui::DataWindow data(model.programDir(), model.units(), model.usages(), model.moreInfo());
    hj::app::MainWindowDataHost host(window);
    hj::app::wireDataWindow(window, data, host);
    window.show();
    hj::tools::settle();

    QElapsedTimer timer;
    const auto report = [&](const char* what) {
        QTextStream(stdout) << what << ": " << data.model()->rowCount() << " rows in " << timer.elapsed()
                            << " ms\n";
    };

    timer.start();
    window.BtnLookKhdw->click();
    report("address book");
    bool ok = saveShot(&data, out + QStringLiteral("/data-address-book.png"));
    data.close();

    timer.restart();
    window.BtnLookLog->click();
    report("print log");
    data.setCurrentCell(data.model()->rowCount() - 1, 1);
    data.SgDataClick();
    ok = saveShot(&data, out + QStringLiteral("/data-print-log.png")) && ok;
    // The same log with its 自动生成 tab: deposit-slip tasks from the printed cheques.
    data.PageCData->setCurrentWidget(data.TabMakeTask);
    ok = saveShot(&data, out + QStringLiteral("/data-make-tasks.png")) && ok;
    data.close();

    timer.restart();
    window.BtnAllQuery->click();
    report("combined query, first template");
    data.N1Click();
    timer.restart();
    data.BtnComboLogClick();
    report("数据汇总 of every template");
    const QDate today = QDate::currentDate();
    data.DTPStart->setDate(QDate(today.year(), 1, 1));
    data.DTPEnd->setDate(QDate(today.year(), 12, 31));
    data.CmbSelect3->setCurrentIndex(3);
    data.CmbSelect3Change();
    data.CmbSkdw->setEditText(QStringLiteral("北京"));
    // Fewer columns, so that the payees show.
    for (const char* title :
         {"打印时间", "票据类型", "模版类型", "是否作废", "货币名称", "付款人账号", "付款人银行"}) {
        const auto items = data.CheckListBoxCols->findItems(QString::fromUtf8(title), Qt::MatchExactly);
        if (!items.isEmpty()) {
            items.first()->setCheckState(Qt::Unchecked);
        }
    }
    timer.restart();
    data.BtnComboQueryClick();
    report("联合查询 收款人名称 北京");
    ok = saveShot(&data, out + QStringLiteral("/data-combined-query.png")) && ok;
    data.close();
    return ok ? 0 : 1;
}
