// Fuzz targets for every reader of outside bytes, in one libFuzzer binary: the target is
// chosen by HJ_FUZZ_TARGET (see tests/fuzz/README.md). Each target checks properties
// beyond "no crash": round trips hold, and a rewrite of one key changes nothing else.
#include "capture/ELBinDebugScanner.h"
#include "capture/ELMapScanner.h"
#include "capture/ELTD32InfoParser.h"
#include "capture/ElfImage.h"
#include "capture/Restart.h"
#include "capture/SymbolTables.h"
#include "capture/TrapModuleOptions.h"
#include "capture/Watchdog.h"
#include "digest/Crc.h"
#include "files/IniProfile.h"
#include "net/HttpClient.h"
#include "platform/CommaText.h"
#include "platform/Gbk.h"
#include "platform/IniFile.h"
#include "platform/StoredText.h"
#include "platform/TextFile.h"
#include "records/CombinedLog.h"
#include "records/DataKinds.h"
#include "records/ListFile.h"
#include "records/PrintLog.h"
#include "records/SheetExchange.h"
#include "records/TaskFile.h"
#include "records/XlsFile.h"
#include "records/XlsxReader.h"
#include "reports/ReportLog.h"
#include "reports/net/MxLookup.h"
#include "templates/LayoutTable.h"
#include "templates/ModelOptions.h"
#include "templates/SoftwareSettings.h"
#include "templates/TemplateDocument.h"
#include "templates/TemplateList.h"
#include "templates/layouts/BillInputJson.h"
#include "update/UpdateInfo.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::string_view;
using namespace hj;

// A property that does not hold is a finding: stop with the reason, so libFuzzer keeps
// the input as a crash.
#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

QByteArray qbytes(Bytes b) {
    return QByteArray(b.data(), qsizetype(b.size()));
}

// A private scratch folder per process for the readers that take a path.
const QString& scratch() {
    static const QString dir = [] {
        char pattern[] = "/tmp/hjfuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        return QString::fromLocal8Bit(made ? made : "/tmp") + u'/';
    }();
    return dir;
}

QString writeScratch(const QString& name, Bytes b) {
    const QString path = scratch() + name;
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(b.data(), qint64(b.size()));
    }
    return path;
}

QByteArray readScratch(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Splits an input into two parts at the first "\n--\n" (for targets reading two files).
std::pair<Bytes, Bytes> twoParts(Bytes b) {
    const auto at = b.find("\n--\n");
    if (at == Bytes::npos) {
        return {b, Bytes()};
    }
    return {b.substr(0, at), b.substr(at + 4)};
}

void gbk(Bytes b) {
    const QString text = platform::Gbk::decode(qbytes(b));
    FUZZ_CHECK(text.size() <= qsizetype(b.size()));
    QByteArray again;
    if (!text.contains(QChar::ReplacementCharacter)) {
        FUZZ_CHECK(platform::Gbk::encode(text, again));
        FUZZ_CHECK(platform::Gbk::decode(again) == text);
    }
    // Text GBK cannot hold is refused whole, never replaced.
    QByteArray out;
    QString bad;
    const QString withEmoji = text + QStringLiteral("😀");
    FUZZ_CHECK(!platform::Gbk::encode(withEmoji, out, &bad) && out.isEmpty() &&
               bad.contains(QStringLiteral("😀")));
}

void commaText(Bytes b) {
    const QByteArray raw = qbytes(b);
    const QString line = platform::Gbk::decode(raw);
    const QStringList fields = platform::CommaText::parse(line);
    if (!line.contains(u'\n') && !line.contains(u'\r')) {
        // Written back quoted, a line reads as the same fields.
        bool breaks = false;
        for (const QString& f : fields) {
            breaks = breaks || f.contains(u'\n') || f.contains(u'\r');
        }
        // One empty field and none write alike (an empty line).
        const auto same = [](const QStringList& a, const QStringList& b) {
            const QStringList none{QString()};
            return a == b || (a.isEmpty() && b == none) || (b.isEmpty() && a == none);
        };
        if (!breaks) {
            FUZZ_CHECK(same(platform::CommaText::parse(platform::CommaText::joinQuoted(fields)), fields));
            FUZZ_CHECK(same(platform::CommaText::parse(platform::CommaText::joinMinimal(fields)), fields));
        }
    }
    // The byte reader finds the fields the text reader finds.
    if (!line.contains(QChar::ReplacementCharacter)) {
        std::vector<platform::CommaText::FieldSpan> spans(8);
        const qsizetype n = platform::CommaText::spans(raw, spans.data(), qsizetype(spans.size()));
        FUZZ_CHECK(n == fields.size() || (fields.isEmpty() && n <= 1));
        for (qsizetype i = 0; i < std::min<qsizetype>(n, 8) && i < fields.size(); ++i) {
            FUZZ_CHECK(platform::Gbk::decode(platform::CommaText::spanBytes(raw, spans[std::size_t(i)])) ==
                       fields.at(i));
        }
    }
}

// Every (section, key) of a profile with its value.
std::map<std::pair<std::string, std::string>, std::string> profileValues(const files::IniProfile& ini) {
    std::map<std::pair<std::string, std::string>, std::string> out;
    for (const std::string& s : ini.sections()) {
        for (const std::string& k : ini.keys(s)) {
            out[{s, k}] = ini.readString(s, k, "");
        }
    }
    return out;
}

void iniProfile(Bytes b) {
    files::IniProfile ini = files::IniProfile::fromBytes("fuzz.ini", b);
    FUZZ_CHECK(ini.bytes() == b); // read and written back untouched
    const auto before = profileValues(ini);
    if (before.empty()) {
        return;
    }
    // Rewriting one key changes nothing else, and reads back as written.
    const auto& [target, old] = *before.begin();
    const std::string value = " new value " + std::to_string(b.size()) + " ";
    ini.writeString(target.first, target.second, value);
    const files::IniProfile again = files::IniProfile::fromBytes("fuzz.ini", ini.bytes());
    auto after = profileValues(again);
    FUZZ_CHECK(again.readString(target.first, target.second, "") == value);
    after.erase(target);
    auto rest = before;
    rest.erase(target);
    FUZZ_CHECK(after == rest);
}

void iniFile(Bytes b) {
    const QString path = writeScratch(QStringLiteral("fuzz.ini"), b);
    platform::IniFile ini(path);
    if (ini.readAsUtf8() && !ini.readingNotice().isEmpty()) {
        // UTF-8 text GBK cannot hold: never saved, never turned into "?".
        ini.writeString(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
        FUZZ_CHECK(!ini.save() && ini.errorString() == ini.readingNotice());
        FUZZ_CHECK(readScratch(path) == qbytes(b));
        return;
    }
    const QStringList sections = ini.sections();
    QMap<QPair<QString, QString>, QString> before;
    for (const QString& s : sections) {
        for (const QString& k : ini.keys(s)) {
            before.insert({s, k}, ini.readString(s, k));
        }
    }
    // A name holding bytes that are no GBK cannot be written (the write says so): pick
    // a key whose names can.
    const auto writable =
        std::find_if(before.keyBegin(), before.keyEnd(), [](const QPair<QString, QString>& k) {
            return platform::Gbk::canEncode(k.first) && platform::Gbk::canEncode(k.second);
        });
    if (writable == before.keyEnd()) {
        return;
    }
    const auto target = *writable;
    const QString value = QStringLiteral(" 新值 %1 ").arg(b.size());
    FUZZ_CHECK(ini.writeString(target.first, target.second, value));
    FUZZ_CHECK(ini.save());
    const platform::IniFile again(path);
    FUZZ_CHECK(again.readString(target.first, target.second) == value);
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        if (it.key() != target && it.key().first.compare(target.first, Qt::CaseInsensitive) != 0) {
            FUZZ_CHECK(again.readString(it.key().first, it.key().second) == it.value());
        }
    }
}

void checkLayoutBounds(const templates::LayoutTable& t) {
    for (int r = 1; r < t.rowCount(); ++r) {
        for (const int v : {t.left(r), t.top(r), t.width(r), t.pitch(r)}) {
            FUZZ_CHECK(v >= -10000 && v <= 10000);
        }
        FUZZ_CHECK(t.fontSize(r) >= 0 && t.fontSize(r) <= 500);
    }
}

void layoutSet(Bytes b) {
    const QStringList lines = platform::TextFile::splitLines(platform::Gbk::decode(qbytes(b)));
    templates::LayoutTable t = templates::LayoutTable::fromLines(lines);
    checkLayoutBounds(t);
    // Written and read again, the table stays the same.
    bool breaks = false;
    for (int r = 1; r < t.rowCount(); ++r) {
        for (const QString& cell : t.row(r)) {
            breaks = breaks || cell.contains(u'\n') || cell.contains(u'\r');
        }
    }
    if (!breaks) {
        FUZZ_CHECK(templates::LayoutTable::fromLines(t.toLines()) == t);
    }
    t.clampNumbers();
    checkLayoutBounds(t);
}

void templateFiles(Bytes b) {
    // A .set and its .ini; the kind from the first byte.
    const auto [set, ini] = twoParts(b.empty() ? b : b.substr(1));
    const auto kind = templates::ModelKind(b.empty() ? 0 : std::uint8_t(b[0]) % templates::kModelKindCount);
    const QString dir = scratch() + QStringLiteral("program/");
    writeScratch(QStringLiteral("program/票据模版/模版.set"), set);
    writeScratch(QStringLiteral("program/票据模版/模版.ini"), ini);
    templates::TemplateDocument doc(dir);
    if (doc.LoadModelLayout(QStringLiteral("模版"), kind) || doc.isLoaded()) {
        checkLayoutBounds(doc.layout());
        FUZZ_CHECK(std::abs(doc.settings().offsetX) <= 10000 && std::abs(doc.settings().offsetY) <= 10000);
        templates::ModelOptions options;
        doc.AfterModelLoad(options);
    }
}

void brevantaIni(Bytes b) {
    const QString dir = scratch() + QStringLiteral("brevanta/");
    const QString path = writeScratch(QStringLiteral("brevanta/Brevanta.ini"), b);
    const platform::IniFile ini(path);
    const qsizetype keys = ini.keys(QStringLiteral("模版列表")).size();
    templates::TemplateList list(dir);
    for (int k = 0; k < templates::kModelKindCount; ++k) {
        FUZZ_CHECK(list.readModelList(templates::ModelKind(k)).size() <= keys);
    }
    const templates::SoftwareSettings settings = templates::SoftwareSettings::load(ini);
    (void)settings.dateFormat();
}

void listFile(Bytes b) {
    const QString path = writeScratch(QStringLiteral("list/往来单位.txt"), b);
    records::ListFile list(path, {});
    QString error;
    FUZZ_CHECK(list.load(&error));
    const QStringList lines = list.lines();
    if (records::ListFile::read(path).utf8 && !platform::Gbk::canEncode(lines.join(u'\n'))) {
        // A UTF-8 file whose text GBK cannot hold: its save is refused, the file kept. (A GBK
        // file's bytes that are no GBK are kept as they were, below.)
        FUZZ_CHECK(!list.saveLines(lines, &error) && !list.appendLine(QStringLiteral("x"), &error));
        FUZZ_CHECK(readScratch(path) == qbytes(b));
        return;
    }
    // Saving what was read never fails on bytes that are no GBK, and reads back the same.
    FUZZ_CHECK(list.saveLines(lines, &error));
    records::ListFile again(path, {});
    FUZZ_CHECK(again.load(&error));
    FUZZ_CHECK(again.lines() == lines);
    // An addition is kept.
    FUZZ_CHECK(again.appendLine(QStringLiteral("\"新单位\""), &error));
    records::ListFile third(path, {});
    FUZZ_CHECK(third.load(&error));
    FUZZ_CHECK(third.lines().size() == lines.size() + 1 &&
               third.lines().back() == QStringLiteral("\"新单位\""));
}

// How an own file's encoding is told: the same by the whole text and by the list reader's
// pieces, UTF-8 only where the bytes are (or begin with the mark), and GBK text written back
// reads the same.
void storedText(Bytes b) {
    const QByteArray bytes = qbytes(b);
    platform::StoredText::Reading reading;
    const QString text = platform::StoredText::decode(bytes, &reading);
    if (reading.encoding == platform::StoredText::Encoding::Utf8) {
        FUZZ_CHECK(reading.mark || platform::StoredText::isUtf8(bytes));
        FUZZ_CHECK(text == QString::fromUtf8(platform::StoredText::withoutMark(bytes)));
        FUZZ_CHECK(!reading.undecided);
    } else {
        FUZZ_CHECK(text == platform::Gbk::decode(bytes));
        FUZZ_CHECK(!reading.mark);
    }
    QString cut;
    const QStringList lines = platform::TextFile::splitLines(text, &cut);
    const QString path = writeScratch(QStringLiteral("stored/用途数据.txt"), b);
    const records::ListFile::ReadResult read = records::ListFile::read(path);
    FUZZ_CHECK(read.outcome == records::ListFile::ReadResult::Read);
    FUZZ_CHECK(read.lines == lines);
    FUZZ_CHECK(read.utf8 == (reading.encoding == platform::StoredText::Encoding::Utf8));
}

void printLog(Bytes b) {
    const QString path = writeScratch(QStringLiteral("log/模版2024.txt"), b);
    records::CombinedLog log;
    FUZZ_CHECK(log.addFiles({path}).size() <= 1);
    records::LogQuery q;
    q.start = QDate(1900, 1, 1);
    q.end = QDate(2100, 1, 1);
    q.includeVoided = true;
    QStringList header = records::PrintLogRecord::header().split(u',');
    const records::LogQueryResult r = log.query(header, q);
    FUZZ_CHECK(qsizetype(r.lines.size()) <= log.lineCount());
    // A record read and written again reads as the same record.
    for (const QString& line : platform::TextFile::splitLines(platform::Gbk::decode(qbytes(b)))) {
        const records::PrintLogRecord rec = records::PrintLogRecord::fromLine(line);
        const QString written = rec.toLine();
        FUZZ_CHECK(records::PrintLogRecord::fromLine(written).toLine() == written);
        FUZZ_CHECK(!written.contains(u'\n') && !written.contains(u'\r'));
    }
    // An append after whatever the file holds starts on a line of its own.
    QString error;
    FUZZ_CHECK(platform::TextFile::appendLine(path, QStringLiteral("\"a\",\"b\""), &error));
    FUZZ_CHECK(readScratch(path).endsWith("\n\"a\",\"b\"\r\n") || readScratch(path) == "\"a\",\"b\"\r\n");
}

void taskFile(Bytes b) {
    const QString path = writeScratch(QStringLiteral("task/模版.tsk"), b);
    QList<records::TaskRow> rows;
    bool exists = false;
    QString error;
    FUZZ_CHECK(records::TaskFile::read(path, rows, &exists, &error));
    const QString copy = scratch() + QStringLiteral("task/copy.tsk");
    FUZZ_CHECK(records::TaskFile::write(copy, rows, &error));
    QList<records::TaskRow> back;
    FUZZ_CHECK(records::TaskFile::read(copy, back, &exists, &error));
    FUZZ_CHECK(back.size() == rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        FUZZ_CHECK(back[i].fields == rows[i].fields);
    }
}

void optionsStream(Bytes b) {
    capture::TrapModuleOptions options;
    std::string error;
    std::size_t consumed = 0;
    if (!options.LoadFromStream(b, {}, &error, &consumed)) {
        return;
    }
    FUZZ_CHECK(consumed <= b.size());
    // What was read is written and read back to the same stream.
    std::string once;
    options.SaveToStream(once);
    capture::TrapModuleOptions back;
    FUZZ_CHECK(back.LoadFromStream(once, {}, &error));
    std::string twice;
    back.SaveToStream(twice);
    FUZZ_CHECK(once == twice);
}

void elfNotes(Bytes b) {
    const QString path = writeScratch(QStringLiteral("elf/module.so"), b);
    capture::VersionNoteTexts note;
    const std::string p = QFile::encodeName(path).toStdString();
    capture::readFileVersionNote(p, note);
    (void)capture::readFileSoname(p);
}

void billJson(Bytes b) {
    templates::layouts::BillInput input;
    QString error;
    templates::layouts::billInputFromJson(qbytes(b), std::nullopt, input, &error);
}

// As the data window takes it into a bank print log, 打印时间 numbers made times.
const QStringList& bankLogHeader() {
    static const QStringList header =
        records::DataKinds::titles(records::DataKinds::logHeader(records::LogFamily::Bank));
    return header;
}

void checkSheet(const records::SheetRead& r, const records::SheetLimits& limits) {
    if (r.ok) {
        FUZZ_CHECK(r.sheet.rows.size() <= limits.maxRows);
        qint64 text = 0;
        for (const auto& row : r.sheet.rows) {
            FUZZ_CHECK(row.size() <= limits.maxColumns);
            for (const auto& cell : row) {
                FUZZ_CHECK(cell.text.size() <= limits.maxCellText);
                text += cell.text.size();
            }
        }
        FUZZ_CHECK(text <= limits.maxText);
        const auto plan = records::SheetExchange::planImport(bankLogHeader(), r.sheet);
        FUZZ_CHECK(plan.ok || !plan.error.isEmpty());
    } else {
        FUZZ_CHECK(!r.error.isEmpty());
    }
}

void xlsx(Bytes b) {
    records::SheetLimits limits;
    limits.maxRows = 1000;
    limits.maxColumns = 100;
    limits.maxUnzipped = 8 << 20;
    limits.maxCellText = 4096;
    const records::SheetRead read = records::readXlsx(QByteArrayView(b.data(), qsizetype(b.size())), limits);
    checkSheet(read, limits);
    // The import that takes the rows as they are read from the file agrees with the one
    // made from the whole sheet.
    const QString path = writeScratch(QStringLiteral("xlsx/book.xlsx"), b);
    const auto streamed = records::SheetExchange::importFile(bankLogHeader(), path, limits);
    if (!read.ok) {
        FUZZ_CHECK(!streamed.ok && streamed.unreadable);
        return;
    }
    const auto whole = records::SheetExchange::planImport(bankLogHeader(), read.sheet);
    FUZZ_CHECK(streamed.ok == whole.ok && streamed.headerDiffers == whole.headerDiffers);
    FUZZ_CHECK(streamed.rows.toList() == whole.rows.toList());
}

// A workbook of stored (not deflated) parts around the given sheet XML, so that the fuzzer
// reaches the XML reader itself rather than the inflater.
QByteArray storedWorkbook(QByteArrayView sheetXml) {
    const std::pair<const char*, QByteArray> parts[] = {
        {"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet r:id=\"a\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"a\" Type=\"x/worksheet\" Target=\"s.xml\"/>"
         "<Relationship Id=\"b\" Type=\"x/sharedStrings\" Target=\"t.xml\"/></Relationships>"},
        {"xl/t.xml", "<sst><si><t>0</t></si><si><r><t>a</t></r><rPh><t>b</t></rPh></si></sst>"},
        {"xl/s.xml", sheetXml.toByteArray()},
    };
    auto le = [](QByteArray& out, quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.append(char((v >> (8 * i)) & 0xFF));
        }
    };
    QByteArray zip;
    QByteArray central;
    for (const auto& [name, data] : parts) {
        const quint32 crc = digest::crc32OfBuffer(data.constData(), std::size_t(data.size()));
        const quint32 offset = quint32(zip.size());
        const quint32 size = quint32(data.size());
        const quint32 nameSize = quint32(qstrlen(name));
        le(zip, 0x04034b50, 4);
        le(zip, 20, 2);
        le(zip, 0, 2);
        le(zip, 0, 2); // stored
        le(zip, 0, 4);
        le(zip, crc, 4);
        le(zip, size, 4);
        le(zip, size, 4);
        le(zip, nameSize, 2);
        le(zip, 0, 2);
        zip.append(name);
        zip.append(data);
        le(central, 0x02014b50, 4);
        le(central, 20, 2);
        le(central, 20, 2);
        le(central, 0, 2);
        le(central, 0, 2);
        le(central, 0, 4);
        le(central, crc, 4);
        le(central, size, 4);
        le(central, size, 4);
        le(central, nameSize, 2);
        le(central, 0, 2);
        le(central, 0, 2);
        le(central, 0, 2);
        le(central, 0, 2);
        le(central, 0, 4);
        le(central, offset, 4);
        central.append(name);
    }
    const quint32 centralAt = quint32(zip.size());
    zip.append(central);
    le(zip, 0x06054b50, 4);
    le(zip, 0, 2);
    le(zip, 0, 2);
    le(zip, 4, 2);
    le(zip, 4, 2);
    le(zip, quint32(central.size()), 4);
    le(zip, centralAt, 4);
    le(zip, 0, 2);
    return zip;
}

// The sheet's XML itself: what the reader takes, and that the streamed import agrees.
void xlsxSheetXml(Bytes b) {
    const QByteArray zip = storedWorkbook(QByteArrayView(b.data(), qsizetype(b.size())));
    xlsx(Bytes(zip.constData(), std::size_t(zip.size())));
}

void biff(Bytes b) {
    records::SheetLimits limits;
    limits.maxRows = 1000;
    limits.maxColumns = 100;
    checkSheet(records::readBiffStream(QByteArrayView(b.data(), qsizetype(b.size())), limits), limits);
    // The same bytes as a compound file whose sheets are measured before libfreexl reads them.
    qint64 cells = -1;
    if (records::xlsDeclaredCells(QByteArrayView(b.data(), qsizetype(b.size())), cells)) {
        FUZZ_CHECK(cells >= 0);
    }
}

// An .xls workbook as the data window imports it, compound file and all: the structure is
// checked, the workbook stream measured, and libfreexl reads only what passes.
void xlsFile(Bytes b) {
    records::SheetLimits limits;
    limits.maxRows = 1000;
    limits.maxColumns = 100;
    limits.maxUnzipped = 8 << 20;
    limits.maxText = 1 << 20;
    limits.maxXlsCells = 100000;
    const QString path = writeScratch(QStringLiteral("xls/book.xls"), b);
    const records::SheetRead read = records::SheetExchange::readSheetFile(path, limits);
    checkSheet(read, limits);
    const auto plan = records::SheetExchange::importFile(bankLogHeader(), path, limits);
    FUZZ_CHECK(plan.ok || !plan.error.isEmpty());
    if (read.ok) {
        const auto whole = records::SheetExchange::planImport(bankLogHeader(), read.sheet);
        FUZZ_CHECK(plan.ok == whole.ok && plan.rows.toList() == whole.rows.toList());
    }
    QByteArray stream;
    if (records::xlsWorkbookStream(QByteArrayView(b.data(), qsizetype(b.size())), stream)) {
        FUZZ_CHECK(records::xlsStreamDeclaredCells(stream) >= 0);
        std::vector<double> numbers;
        bool date1904 = false;
        records::xlsSheetNumbers(stream, {0, 1, 1u << 16, 2u << 16 | 3}, numbers, date1904);
        FUZZ_CHECK(numbers.size() == 4);
    }
}

// The smallest sound compound file holding `stream` as its "Workbook" stream (at least
// 4096 bytes, as writers pad it, so that it lies in whole sectors).
QByteArray compoundFile(QByteArray stream) {
    constexpr quint32 kEnd = 0xFFFFFFFE;
    constexpr quint32 kFree = 0xFFFFFFFF;
    stream.append(QByteArray(std::max<qsizetype>(4096 - stream.size(), 0), '\0'));
    const quint32 size = quint32(stream.size());
    const quint32 streamSectors = (size + 511) / 512;
    quint32 fatSectors = 1;
    while (fatSectors * 128 < fatSectors + 1 + streamSectors) {
        ++fatSectors;
    }
    auto le = [](QByteArray& out, qsizetype at, quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out[at + i] = char((v >> (8 * i)) & 0xFF);
        }
    };
    QByteArray header(512, '\0');
    header.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    le(header, 0x18, 0x3E, 2);
    le(header, 0x1A, 3, 2);
    le(header, 0x1C, 0xFFFE, 2);
    le(header, 0x1E, 9, 2);
    le(header, 0x20, 6, 2);
    le(header, 0x2C, fatSectors, 4);
    le(header, 0x30, fatSectors, 4); // the directory follows the sector table
    le(header, 0x38, 4096, 4);
    le(header, 0x3C, kEnd, 4);
    le(header, 0x44, kEnd, 4);
    for (quint32 i = 0; i < 109; ++i) {
        le(header, 0x4C + 4 * i, i < fatSectors ? i : kFree, 4);
    }
    QByteArray fat(qsizetype(fatSectors) * 512, '\0');
    for (quint32 i = 0; i < fatSectors * 128; ++i) {
        quint32 v = kFree;
        if (i < fatSectors) {
            v = 0xFFFFFFFD;
        } else if (i == fatSectors) {
            v = kEnd;
        } else if (i <= fatSectors + streamSectors) {
            v = i == fatSectors + streamSectors ? kEnd : i + 1;
        }
        le(fat, 4 * i, v, 4);
    }
    QByteArray directory(512, '\0');
    auto entry = [&](int n, const QString& name, quint8 type, quint32 child, quint32 start, quint32 bytes) {
        const qsizetype at = qsizetype(n) * 128;
        for (qsizetype i = 0; i < name.size(); ++i) {
            le(directory, at + 2 * i, name[i].unicode(), 2);
        }
        le(directory, at + 0x40, quint32(2 * (name.size() + 1)), 2);
        directory[at + 0x42] = char(type);
        directory[at + 0x43] = 1;
        le(directory, at + 0x44, kFree, 4);
        le(directory, at + 0x48, kFree, 4);
        le(directory, at + 0x4C, child, 4);
        le(directory, at + 0x74, start, 4);
        le(directory, at + 0x78, bytes, 4);
    };
    entry(0, QStringLiteral("Root Entry"), 5, 1, kEnd, 0);
    entry(1, QStringLiteral("Workbook"), 2, kFree, fatSectors + 1, size);
    for (int n = 2; n < 4; ++n) {
        le(directory, n * 128 + 0x44, kFree, 4);
        le(directory, n * 128 + 0x48, kFree, 4);
        le(directory, n * 128 + 0x4C, kFree, 4);
    }
    stream.append(QByteArray(qsizetype(streamSectors) * 512 - stream.size(), '\0'));
    return header + fat + directory + stream;
}

// A workbook stream (BIFF records) in a sound compound file: what libfreexl makes of the
// records themselves.
void xlsStream(Bytes b) {
    const QByteArray file = compoundFile(qbytes(b));
    QByteArray stream;
    FUZZ_CHECK(records::xlsWorkbookStream(file, stream));
    FUZZ_CHECK(stream.startsWith(qbytes(b)));
    xlsFile(Bytes(file.constData(), std::size_t(file.size())));
}

void mapFile(Bytes b) {
    capture::SymbolTables tables;
    capture::ELMapScanner::Facts facts;
    capture::ELMapScanner::parse(b, tables, facts);
    // Read in parts: the index, then every unit; a look-up in each stays in its frames.
    capture::ELMapIndex index;
    capture::SymbolTables base;
    if (!capture::ELMapIndex::read(b, index, base, facts)) {
        return;
    }
    std::vector<std::uint32_t> units;
    for (std::uint32_t u = 0; u < index.unitCount() && u < 64; ++u) {
        units.push_back(u);
    }
    capture::SymbolTables parts;
    if (index.readUnits(b, base, units, parts)) {
        parts.finish();
        capture::SourceFrame frames[4];
        for (const auto& range : index.ranges(base)) {
            FUZZ_CHECK(parts.locate(range.start, frames, 4) <= 4);
        }
    }
}

void td32(Bytes b) {
    capture::SymbolTables tables;
    std::string error;
    capture::ELTD32InfoParser::parse(reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), tables,
                                     error);
}

void jcl(Bytes b) {
    // The module's code size in the first two bytes, the JCL data after them.
    if (b.size() < 2) {
        return;
    }
    const std::uint64_t codeSize = std::uint64_t(std::uint8_t(b[0])) << 8 | std::uint8_t(b[1]);
    const auto* data = reinterpret_cast<const std::uint8_t*>(b.data()) + 2;
    capture::SymbolTables tables;
    std::string error;
    if (!capture::ELBinDebugScanner::parse(data, b.size() - 2, codeSize, tables, error)) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    // Every answer stays within the frames given, its names within the bound a name has,
    // and its procedure starts at or before the offset asked.
    capture::SourceFrame frames[4];
    for (std::uint64_t at = 0; at < codeSize + 0x20; at += 1 + codeSize / 16) {
        const std::size_t n = tables.locate(at, frames, 4);
        FUZZ_CHECK(n <= 4);
        for (std::size_t i = 0; i < n; ++i) {
            FUZZ_CHECK(frames[i].unit.size() <= 1024 && frames[i].file.size() <= 1024);
            FUZZ_CHECK(frames[i].procedure.size() <= 2 * 1024 + 1);
            FUZZ_CHECK(frames[i].procedure.empty() || frames[i].procedureStart <= at);
        }
    }
}

void reportLog(Bytes b) {
    // No round trip is asked of a damaged log: it is split, and each piece read.
    const std::vector<std::string> reports = reports::splitLogReports(b);
    (void)reports::joinLogReports(reports);
    for (const std::string& r : reports) {
        (void)reports::reportVersion(r);
        (void)reports::splitReportSections(r);
    }
}

void dnsReply(Bytes b) {
    const std::uint16_t id = b.size() >= 2 ? std::uint16_t(std::uint8_t(b[0]) << 8 | std::uint8_t(b[1])) : 0;
    const reports::DnsReply reply = reports::parseMxReply(b, id, "example.com");
    for (const auto& r : reply.records) {
        (void)r;
    }
}

void httpResponse(Bytes b) {
    long code = 0;
    std::string text;
    if (net::parseStatusLines(b, code, text)) {
        FUZZ_CHECK(code >= 0 && code <= 999);
    }
}

void updateInfo(Bytes b) {
    const update::UpdateInfoResult r = update::parseUpdateInfo(b);
    FUZZ_CHECK(r.info.has_value() != !r.error.empty());
    (void)update::decideUpdate(b, "00000000000000000000000000000000", {});
}

// The file a program hands to the reporter program: whatever it holds, what is taken from
// it is whole (a pid the kernel can give, an action of 0 to 2, no NUL to cut a value), and
// what is taken writes back to the same.
void handOver(Bytes b) {
    const std::string text(b);
    capture::FrozenReport frozen;
    if (capture::parseFrozenReport(text, frozen)) {
        FUZZ_CHECK(frozen.processId >= 1 && frozen.processId <= 4194304);
        FUZZ_CHECK(frozen.terminateAction >= -1 && frozen.terminateAction <= 2);
        FUZZ_CHECK(frozen.className.find('\0') == std::string::npos);
        FUZZ_CHECK(frozen.message.find('\0') == std::string::npos);
        capture::FrozenReport again;
        FUZZ_CHECK(capture::parseFrozenReport(capture::formatFrozenReport(frozen), again));
        FUZZ_CHECK(again.processId == frozen.processId && again.terminateAction == frozen.terminateAction &&
                   again.reportText == frozen.reportText);
    }
    capture::RestartCommand command;
    bool damaged = false;
    if (capture::parseRestartHandOver(text, command, &damaged)) {
        FUZZ_CHECK(!damaged && !command.executable.empty());
        for (const std::vector<std::string>* list : {&command.arguments, &command.environment}) {
            for (const std::string& value : *list) {
                FUZZ_CHECK(value.find('\0') == std::string::npos);
            }
        }
        FUZZ_CHECK(command.executable.find('\0') == std::string::npos);
        FUZZ_CHECK(command.folder.find('\0') == std::string::npos);
    }
}

using Target = void (*)(Bytes);
const std::map<std::string, Target>& targets() {
    static const std::map<std::string, Target> t = {
        {"gbk", gbk},
        {"commatext", commaText},
        {"iniprofile", iniProfile},
        {"inifile", iniFile},
        {"layoutset", layoutSet},
        {"template", templateFiles},
        {"brevanta", brevantaIni},
        {"listfile", listFile},
        {"storedtext", storedText},
        {"printlog", printLog},
        {"taskfile", taskFile},
        {"options", optionsStream},
        {"elfnote", elfNotes},
        {"billjson", billJson},
        {"xlsx", xlsx},
        {"xlsxsheet", xlsxSheetXml},
        {"biff", biff},
        {"xls", xlsFile},
        {"xlsstream", xlsStream},
        {"map", mapFile},
        {"td32", td32},
        {"jcl", jcl},
        {"reportlog", reportLog},
        {"dns", dnsReply},
        {"http", httpResponse},
        {"updateinfo", updateInfo},
        {"handover", handOver},
    };
    return t;
}

Target chosen = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* name = std::getenv("HJ_FUZZ_TARGET");
    const auto it = name ? targets().find(name) : targets().end();
    if (it == targets().end()) {
        std::fprintf(stderr, "Set HJ_FUZZ_TARGET to one of:");
        for (const auto& [n, f] : targets()) {
            std::fprintf(stderr, " %s", n.c_str());
        }
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
    chosen = it->second;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    chosen(Bytes(reinterpret_cast<const char*>(data), size));
    return 0;
}
