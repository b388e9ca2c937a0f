// One key stroke on the cheque page over an address book of 100,000 units, measured the
// way a clerk meets it: from the key event to the repaint done (the handler, the look-up,
// the find list and the painting of what changed), not the model alone.
//
// Targets: p95 at most 5 ms for a key stroke in the payee name, in an account combo, in a
// bank combo and in the pinyin edit; the first key stroke after the address book changed
// (a unit added, as after a print) at most 16 ms.
#include "mainwindow/FindList.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PrintHost.h"
#include "mainwindow/pages/ChequePage.h"
#include "platform/print/PdfPrintBackend.h"
#include "records/CounterpartUnit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <random>
#include <time.h>

using namespace hj::mainwindow;
using hj::records::UnitField;

namespace {

constexpr int kUnits = 100000;

QString bookPath() {
    return QStringLiteral(HJ_BINARY_DIR "/bench-data/address-book-%1.txt").arg(kUnits);
}

bool ensureBook() {
    if (QFileInfo::exists(bookPath())) {
        return true;
    }
    QDir().mkpath(QFileInfo(bookPath()).path());
    const int rc = QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                     {QStringLiteral(HJ_SOURCE_DIR "/bench/lookup/make_address_book.py"),
                                      bookPath() + QStringLiteral(".part"), QString::number(kUnits)});
    return rc == 0 && QFile::rename(bookPath() + QStringLiteral(".part"), bookPath());
}

// The program's main window over a program folder holding the big address book.
struct Program {
    QString folder = QStringLiteral(HJ_BINARY_DIR "/bench-lookup-page/");
    std::unique_ptr<hj::platform::print::PdfPrintBackend> printers;
    std::unique_ptr<MainModel> model;
    std::unique_ptr<DocumentPrintHost> host;
    std::unique_ptr<MainWindow> window;
    pages::ChequePage* cheque = nullptr;

    Program() {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QFile::copy(bookPath(), folder + QStringLiteral("往来单位数据.txt"));
        printers = std::make_unique<hj::platform::print::PdfPrintBackend>(folder + QStringLiteral("out.pdf"));
        model = std::make_unique<MainModel>(folder);
        host = std::make_unique<DocumentPrintHost>(folder, *printers);
        window = std::make_unique<MainWindow>(*model);
        window->setPrintHost(host.get());
        window->setPasswordPrompt([](const QString&, QString&) { return false; });
        window->FormCreate();
        cheque = window->cheque();
        window->show();
        QApplication::setActiveWindow(window.get());
        settle();
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }
};

Program& program() {
    static Program* p = new Program;
    return *p;
}

// The processor time of this thread, in milliseconds: what a key stroke costs whatever
// else the machine is busy with (the wall time is reported too).
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

struct Stroke {
    double wallMs = 0;
    double cpuMs = 0;
};

// Key event to repaint done: the text typed as a key stroke, then every posted event
// (the update requests of the widgets that changed) handled.
Stroke keystroke(QWidget* target, const QString& text) {
    const double cpu = threadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
            threadCpuMs() - cpu};
}

// Queries cut from the texts of a column: what a clerk types, one to four letters.
std::vector<QString> queries(const QStringList& texts, int count, int maxLength) {
    std::mt19937 rng(4242);
    std::vector<QString> out;
    while (int(out.size()) < count) {
        const QString& t = texts.at(rng() % texts.size());
        const int length = 1 + int(rng() % unsigned(maxLength));
        if (t.size() >= length) {
            out.push_back(t.mid(rng() % (t.size() - length + 1), length));
        }
    }
    return out;
}

double p95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

void report(benchmark::State& state, const std::vector<Stroke>& strokes) {
    std::vector<double> wall;
    std::vector<double> cpu;
    for (const Stroke& s : strokes) {
        wall.push_back(s.wallMs);
        cpu.push_back(s.cpuMs);
    }
    state.counters["p95_ms"] = p95(wall);
    state.counters["cpu_p95_ms"] = p95(cpu);
    state.counters["max_ms"] = wall.empty() ? 0 : *std::max_element(wall.begin(), wall.end());
}

// Types each query into `edit` one key at a time; the time of every key stroke counts.
void typeQueries(benchmark::State& state, QWidget* focus, QLineEdit* edit, const std::vector<QString>& qs) {
    std::vector<Stroke> strokes;
    std::size_t i = 0;
    for (auto _ : state) {
        edit->clear();
        focus->setFocus();
        Program::settle();
        double total = 0;
        for (const QChar c : qs[i++ % qs.size()]) {
            const Stroke t = keystroke(edit, QString(c));
            strokes.push_back(t);
            total += t.wallMs;
        }
        state.SetIterationTime(total / 1000.0);
    }
    report(state, strokes);
}

void BM_PageKeystrokeName(benchmark::State& state) {
    Program& p = program();
    const auto qs = queries(p.model->units().column(UnitField::Name), 200, 4);
    typeQueries(state, p.cheque->CmbChkSkr, p.cheque->CmbChkSkr->lineEdit(), qs);
}
BENCHMARK(BM_PageKeystrokeName)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_PageKeystrokePinyin(benchmark::State& state) {
    Program& p = program();
    QStringList initials;
    for (int i = 0; i < 2000; ++i) {
        initials.append(p.model->lookup().pinyinInitials(i * (kUnits / 2000)).toLower());
    }
    const auto qs = queries(initials, 200, 4);
    typeQueries(state, p.cheque->EdtChkPysx, p.cheque->EdtChkPysx, qs);
}
BENCHMARK(BM_PageKeystrokePinyin)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// The account and bank combos of the bank pages work as the payee name does, on their
// own column: measured on the transfer endorsement's account and bank combos.
void typeInColumn(benchmark::State& state, QComboBox* combo, UnitField field, int maxLength) {
    Program& p = program();
    PageContext& context = p.window->pageContext();
    QObject::disconnect(combo->lineEdit(), &QLineEdit::textEdited, nullptr, nullptr);
    QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo, [&context, combo, field] {
        const hj::records::LookupResult r = context.model->lookup().typed(field, combo->currentText());
        if (r.kind == hj::records::LookupResult::Kind::List) {
            context.findList->showFor(combo, r.lines);
        } else {
            context.findList->hideList();
        }
    });
    p.cheque->PageCChkBS->setCurrentIndex(1);
    const auto qs = queries(p.model->units().column(field), 200, maxLength);
    typeQueries(state, combo, combo->lineEdit(), qs);
}

void BM_PageKeystrokeAccount(benchmark::State& state) {
    typeInColumn(state, program().cheque->CmbZzbsSkzh, UnitField::Account, 6);
}
BENCHMARK(BM_PageKeystrokeAccount)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_PageKeystrokeBank(benchmark::State& state) {
    typeInColumn(state, program().cheque->CmbZzbsSkyh, UnitField::Bank, 4);
}
BENCHMARK(BM_PageKeystrokeBank)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// A unit joins the address book (as the payee of a printed cheque does), then the clerk
// types one letter of a name, and one pinyin initial.
void firstKeystrokeAfterChange(benchmark::State& state, bool pinyin) {
    Program& p = program();
    std::vector<Stroke> strokes;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        hj::records::CounterpartUnit unit;
        unit[UnitField::Name] = QStringLiteral("基准新增单位%1").arg(n++);
        p.model->units().append(unit, nullptr);
        QLineEdit* edit = pinyin ? p.cheque->EdtChkPysx : p.cheque->CmbChkSkr->lineEdit();
        edit->clear();
        (pinyin ? static_cast<QWidget*>(p.cheque->EdtChkPysx) : p.cheque->CmbChkSkr)->setFocus();
        Program::settle();
        state.ResumeTiming();
        const Stroke t = keystroke(edit, pinyin ? QStringLiteral("j") : QStringLiteral("基"));
        strokes.push_back(t);
        state.SetIterationTime(t.wallMs / 1000.0);
    }
    report(state, strokes);
}

void BM_FirstNameKeystrokeAfterChange(benchmark::State& state) {
    firstKeystrokeAfterChange(state, false);
}
BENCHMARK(BM_FirstNameKeystrokeAfterChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FirstPinyinKeystrokeAfterChangeOnThePage(benchmark::State& state) {
    firstKeystrokeAfterChange(state, true);
}
BENCHMARK(BM_FirstPinyinKeystrokeAfterChangeOnThePage)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (!ensureBook()) {
        std::fprintf(stderr, "cannot make the address book %s\n", bookPath().toLocal8Bit().constData());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
