// Address-book loading and counterpart look-up over 100,000 units.
//
// Targets: loading under 300 ms; one key stroke of look-up (name substring, account,
// bank, pinyin initials) under 15 ms at the 95th percentile. Each key-stroke benchmark
// runs a fixed set of queries taken from the book itself and reports the mean (Time) and
// the 95th percentile (p95_ms) of single key strokes.

#include "BenchBook.h"
#include "records/AddressBook.h"
#include "records/CounterpartLookup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <random>

using namespace hj::records;

namespace {

using hj::bench::bookPath;
using hj::bench::ensureBook;
using hj::bench::kUnits;

AddressBook& sharedBook() {
    static AddressBook* book = [] {
        auto* b = new AddressBook(bookPath());
        QString error;
        if (!b->load(&error)) {
            std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
            std::exit(1);
        }
        return b;
    }();
    return *book;
}

// A query of `length` characters cut at random from a random text of the column.
std::vector<QString> queries(const QStringList& texts, int count, int minLength, int maxLength) {
    std::mt19937 rng(12345);
    std::vector<QString> out;
    while (int(out.size()) < count) {
        const QString& t = texts.at(rng() % texts.size());
        const int length = minLength + int(rng() % unsigned(maxLength - minLength + 1));
        if (t.size() < length) {
            continue;
        }
        out.push_back(t.mid(rng() % (t.size() - length + 1), length));
    }
    return out;
}

template <class F>
void timeKeystrokes(benchmark::State& state, const std::vector<QString>& qs, F&& keystroke) {
    std::vector<double> ms;
    std::size_t i = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const QString& q = qs[i++ % qs.size()];
        const auto start = std::chrono::steady_clock::now();
        const LookupResult r = keystroke(q);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(r);
        found += r.lines.size();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p95_ms"] = ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["max_ms"] = ms.empty() ? 0.0 : ms.back();
    state.counters["lines_found"] = ms.empty() ? 0.0 : double(found) / double(ms.size());
}

void BM_Load(benchmark::State& state) {
    for (auto _ : state) {
        AddressBook book(bookPath());
        QString error;
        if (!book.load(&error)) {
            state.SkipWithError(error.toLocal8Bit().constData());
            return;
        }
        benchmark::DoNotOptimize(book.count());
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(10);

// Loading and the three columns every page's party combos list.
void BM_LoadWithColumns(benchmark::State& state) {
    for (auto _ : state) {
        AddressBook book(bookPath());
        book.load(nullptr);
        benchmark::DoNotOptimize(book.column(UnitField::Name).size());
        benchmark::DoNotOptimize(book.column(UnitField::Account).size());
        benchmark::DoNotOptimize(book.column(UnitField::Bank).size());
    }
}
BENCHMARK(BM_LoadWithColumns)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_KeystrokeName(benchmark::State& state) {
    const AddressBook& book = sharedBook();
    static CounterpartLookup lookup(book);
    const auto qs = queries(book.column(UnitField::Name), 500, 1, 4);
    lookup.typed(UnitField::Name, qs.front()); // caches of this generation
    timeKeystrokes(state, qs, [](const QString& q) { return lookup.typed(UnitField::Name, q); });
}
BENCHMARK(BM_KeystrokeName)->Unit(benchmark::kMillisecond)->Iterations(500);

void BM_KeystrokeAccount(benchmark::State& state) {
    const AddressBook& book = sharedBook();
    static CounterpartLookup lookup(book);
    const auto qs = queries(book.column(UnitField::Account), 500, 1, 6);
    lookup.typed(UnitField::Account, qs.front());
    timeKeystrokes(state, qs, [](const QString& q) { return lookup.typed(UnitField::Account, q); });
}
BENCHMARK(BM_KeystrokeAccount)->Unit(benchmark::kMillisecond)->Iterations(500);

void BM_KeystrokeBank(benchmark::State& state) {
    const AddressBook& book = sharedBook();
    static CounterpartLookup lookup(book);
    const auto qs = queries(book.column(UnitField::Bank), 500, 1, 4);
    lookup.typed(UnitField::Bank, qs.front());
    timeKeystrokes(state, qs, [](const QString& q) { return lookup.typed(UnitField::Bank, q); });
}
BENCHMARK(BM_KeystrokeBank)->Unit(benchmark::kMillisecond)->Iterations(500);

void BM_KeystrokePinyin(benchmark::State& state) {
    const AddressBook& book = sharedBook();
    static CounterpartLookup lookup(book);
    QStringList initials;
    for (int i = 0; i < 2000; ++i) {
        initials.append(lookup.pinyinInitials(i * (kUnits / 2000)).toLower());
    }
    const auto qs = queries(initials, 500, 1, 4);
    lookup.pinyin(qs.front()); // the search buffer of this generation
    timeKeystrokes(state, qs, [](const QString& q) { return lookup.pinyin(q); });
}
BENCHMARK(BM_KeystrokePinyin)->Unit(benchmark::kMillisecond)->Iterations(500);

// The first key stroke after the address book changed: the name column, the pinyin of
// every unit and the search buffer are built again.
void BM_FirstPinyinKeystrokeAfterChange(benchmark::State& state) {
    AddressBook book(bookPath());
    book.load(nullptr);
    CounterpartLookup lookup(book);
    lookup.pinyin(QStringLiteral("bj"));
    for (auto _ : state) {
        state.PauseTiming();
        book.load(nullptr); // a new generation
        state.ResumeTiming();
        benchmark::DoNotOptimize(lookup.pinyin(QStringLiteral("bjhx")));
    }
}
BENCHMARK(BM_FirstPinyinKeystrokeAfterChange)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return hj::bench::runBenchmarksWithBook(argc, argv);
}
