// The data window on big print logs, measured from the user's action until the grid has
// repainted:
//
// - BM_CombinedQuery: 汇总联查 over 12 bank templates holding 1,000,000 log lines in all
//   (about 250 MB of GBK): 数据汇总 of every template, then 联合查询 for the payees
//   holding "北京", then the repaint. BM_CatIconvGrep runs, on the same files in the same
//   run, `cat files | iconv -f CP936 | grep -c 北京`; the target is that the first is no
//   slower than the second.
// - BM_OpenLog100k: the 打印记录 button on a template whose log has 100,000 lines, until
//   the grid is painted; target under 500 ms.
// - BM_ScrollPage100k: one page down in that log and its repaint; p95_ms is the 95th
//   percentile of single steps (smooth means well under one frame, 16 ms).

#include "platform/ui/MessageBox.h"
#include "records/AddressBook.h"
#include "records/TextList.h"
#include "records/ui/DataGridModel.h"
#include "records/ui/DataWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>

using hj::records::DataKind;

namespace {

const int kYear = QDate::currentDate().year();

QString dataDir(const char* name) {
    return QStringLiteral(HJ_BINARY_DIR "/bench-data/") + QString::fromUtf8(name) + QString::number(kYear) +
           u'/';
}

// Makes a program folder of logs once, with the committed generator.
bool ensureLogs(const QString& dir, int lines, int templates) {
    if (QFileInfo::exists(dir + QStringLiteral("Brevanta.ini"))) {
        return true;
    }
    const QString part = dir.chopped(1) + QStringLiteral(".part");
    QDir(part).removeRecursively();
    std::fprintf(stderr, "making %d log lines in %s ...\n", lines, qPrintable(dir));
    const int rc =
        QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral(HJ_SOURCE_DIR "/bench/datawindow/make_print_logs.py"), part,
                           QString::number(lines), QString::number(templates), QString::number(kYear)});
    return rc == 0 && QDir().rename(part, dir.chopped(1));
}

// The program folder of a benchmark's logs, made on its first use; empty (and the
// benchmark skipped) when they cannot be made.
QString logsFor(benchmark::State& state, const char* name, int lines, int templates) {
    const QString dir = dataDir(name);
    if (!ensureLogs(dir, lines, templates)) {
        state.SkipWithError("the logs could not be made");
        return {};
    }
    return dir;
}

class BenchHost : public hj::records::ui::DataWindowHost {
public:
    explicit BenchHost(QString name) : m_name(std::move(name)) {}
    int currentPage() const override { return 0; }
    QString currentTemplateName() const override { return m_name; }
    int depositSlipType() const override { return 0; }
    void dataSaved(DataKind) override {}
    void SetMainFormFocus() override {}
    bool startBatch(const hj::records::ui::BatchStart&) override { return false; }

private:
    QString m_name;
};

// The window over one program folder, as the program builds it.
struct Program {
    explicit Program(const QString& dir, const QString& templateName)
        : units(dir + QStringLiteral("往来单位数据.txt")), usages(dir + QStringLiteral("用途数据.txt"), {}),
          moreInfo(dir + QStringLiteral("附加信息数据.txt"), {}), host(templateName),
          window(dir, units, usages, moreInfo) {
        window.setHost(&host);
        window.resize(1280, 800);
    }
    hj::records::AddressBook units;
    hj::records::TextList usages;
    hj::records::TextList moreInfo;
    BenchHost host;
    hj::records::ui::DataWindow window;
};

// Counts the grid's paints, so a benchmark knows its repaint really drew the rows.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};
PaintCounter& paintCounter() {
    static PaintCounter counter;
    return counter;
}

// Until the grid has painted: a shown window first waits for the platform to expose it.
void repaint(hj::records::ui::DataWindow& window) {
    window.SgData->viewport()->installEventFilter(&paintCounter());
    const int before = paintCounter().paints;
    window.SgData->viewport()->repaint();
    for (int i = 0; i < 10000 && paintCounter().paints == before; ++i) {
        QApplication::processEvents();
    }
}

void BM_CombinedQuery(benchmark::State& state) {
    const QString dir = logsFor(state, "logs-1m-", 1000000, 12);
    if (dir.isEmpty()) {
        return;
    }
    Program p(dir, QStringLiteral("支票1号"));
    p.window.openKind(DataKind::CombinedQuery);
    std::size_t found = 0;
    for (auto _ : state) {
        p.window.N2Click(); // a new combination each time
        p.window.BtnComboLogClick();
        p.window.N1Click();
        p.window.BtnComboLogClick();
        p.window.DTPStart->setDate(QDate(kYear, 1, 1));
        p.window.DTPEnd->setDate(QDate(kYear, 12, 31));
        p.window.CmbSelect3->setCurrentIndex(3);
        p.window.CmbSkdw->setEditText(QStringLiteral("北京"));
        p.window.BtnComboQueryClick();
        repaint(p.window);
        found = std::size_t(p.window.model()->rowCount());
    }
    state.counters["lines"] = double(p.window.session().combined().lineCount());
    state.counters["found"] = double(found);
}
BENCHMARK(BM_CombinedQuery)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CatIconvGrep(benchmark::State& state) {
    const QString dir = logsFor(state, "logs-1m-", 1000000, 12);
    if (dir.isEmpty()) {
        return;
    }
    QStringList files;
    for (const QFileInfo& f :
         QDir(dir + QStringLiteral("打印记录")).entryInfoList({QStringLiteral("*.txt")}, QDir::Files)) {
        files << f.absoluteFilePath();
    }
    // The files go in as arguments: nothing of them is read as shell text.
    QStringList args = {QStringLiteral("-c"),
                        QStringLiteral("cat \"$@\" | iconv -f CP936 | grep -c -- \"$0\""),
                        QStringLiteral("北京")};
    args += files;
    QString count;
    for (auto _ : state) {
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), args);
        shell.waitForFinished(-1);
        count = QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
    }
    state.counters["matching_lines"] = count.toDouble();
}
BENCHMARK(BM_CatIconvGrep)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

const QString kBigLog = QStringLiteral("支票1号");

void BM_OpenLog100k(benchmark::State& state) {
    const QString dir = logsFor(state, "log-100k-", 100000, 1);
    if (dir.isEmpty()) {
        return;
    }
    Program p(dir, kBigLog);
    for (auto _ : state) {
        p.window.openKind(DataKind::PrintLog);
        repaint(p.window);
        state.PauseTiming();
        p.window.close();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(p.window.model()->rowCount());
}
BENCHMARK(BM_OpenLog100k)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ScrollPage100k(benchmark::State& state) {
    const QString dir = logsFor(state, "log-100k-", 100000, 1);
    if (dir.isEmpty()) {
        return;
    }
    Program p(dir, kBigLog);
    p.window.openKind(DataKind::PrintLog);
    repaint(p.window);
    QScrollBar* bar = p.window.SgData->verticalScrollBar();
    bar->setValue(0);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bar->setValue(bar->value() + bar->pageStep() >= bar->maximum() ? 0 : bar->value() + bar->pageStep());
        repaint(p.window);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["paints"] = paintCounter().paints;
    state.counters["p95_ms"] = ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["max_ms"] = ms.empty() ? 0.0 : ms.back();
}
BENCHMARK(BM_ScrollPage100k)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // A message box would wait for a click that never comes: say what it said instead.
    hj::platform::ui::setMessageHook([](const hj::platform::ui::MessageRequest& r) {
        std::fprintf(stderr, "message: %s\n", qPrintable(r.text));
        return QMessageBox::Ok;
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
