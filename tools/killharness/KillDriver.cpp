// The kill harness's driver: saves and appends through the program's own write paths in
// a loop, acknowledging each finished step on stdout, until it is killed. `check` reads
// the folder back and says what version each file holds. tools/killharness/kill-harness.py
// runs it and kills it at random moments.
#include "capture/TrapModuleOptions.h"
#include "platform/CommaText.h"
#include "platform/Gbk.h"
#include "platform/IniFile.h"
#include "platform/TextFile.h"
#include "records/AddressBook.h"
#include "records/PrintLog.h"
#include "records/TaskFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

using namespace hj;
namespace TextFile = platform::TextFile;

// Every whole-file version has this many lines or rows, each carrying the version number, so a
// file left half-written differs from any version check can rebuild.
constexpr int kListLines = 200;
constexpr int kTaskRows = 60;

// The path helpers append names straight to dir, so dir must end with '/', as main makes it.
QString listPath(const QString& dir) {
    return dir + QStringLiteral("用途.txt");
}
QString iniPath(const QString& dir) {
    return dir + QStringLiteral("Brevanta.ini");
}
QString taskPath(const QString& dir) {
    return records::TaskFile::filePath(dir, QStringLiteral("支票"));
}
QString logPath(const QString& dir) {
    return records::PrintLog::filePath(dir, QStringLiteral("支票"), 2024);
}
std::string optionsPath(const QString& dir) {
    return QFile::encodeName(dir + QStringLiteral("options.bin")).toStdString();
}

// The line goes to file descriptor 1 with write(2) rather than buffered stdio, so it leaves the
// process at once; buffered text could be lost at the kill or arrive after later steps. A short
// write exits at once with 3.
void ack(const char* what, long n) {
    char line[64];
    const int len = std::snprintf(line, sizeof line, "ack %s %ld\n", what, n);
    // Straight to the pipe: an acknowledgement is only written once the step is done.
    if (::write(1, line, std::size_t(len)) != len) {
        std::_Exit(3);
    }
}

// Line j of version n reads "用途<n>-<j> 货款" in quotes; for n = 7 the first line is "用途7-0 货款", from
// which check reads back the 7.
QStringList listVersion(long n) {
    QStringList lines;
    for (int j = 0; j < kListLines; ++j) {
        lines.append(QStringLiteral("\"用途%1-%2 货款\"").arg(n).arg(j));
    }
    return lines;
}

// The first field is "收款单位" followed by n, and check drops those four characters with mid(4): for
// n = 12, "收款单位12" gives 12.
QList<records::TaskRow> taskVersion(long n) {
    QList<records::TaskRow> rows;
    for (int j = 0; j < kTaskRows; ++j) {
        rows.append(records::TaskRow::fromFields({QStringLiteral("收款单位%1").arg(n), QString::number(j),
                                                  QStringLiteral("12.50"), QStringLiteral("货款")}));
    }
    return rows;
}

// Only billNumber, usage, payeeName and moreInfo vary; usage and payeeName end in " <n>", which
// check's last-word search finds. moreInfo carries 200 'x' characters after its label.
records::PrintLogRecord logRecord(long n) {
    records::PrintLogRecord r;
    r.printDate = QStringLiteral("2024-03-05");
    r.printTime = QStringLiteral("10:00:00");
    r.billDate = QStringLiteral("2024-03-05");
    r.templateName = QStringLiteral("支票");
    r.billType = QStringLiteral("支票类");
    r.modelType = QStringLiteral("0");
    r.voided = QStringLiteral("0");
    r.billNumber = QString::number(n);
    r.amount = QStringLiteral("1234.56");
    r.currency = QStringLiteral("人民币");
    r.usage = QStringLiteral("货款 %1").arg(n);
    r.payerName = QStringLiteral("北京某某科技发展有限公司");
    r.payerAccount = QStringLiteral("6222000000000000001");
    r.payerBank = QStringLiteral("中国工商银行北京分行营业部");
    r.payeeName = QStringLiteral("上海某某贸易有限公司 %1").arg(n);
    r.payeeAccount = QStringLiteral("6227000000000000002");
    r.payeeBank = QStringLiteral("中国建设银行上海分行营业部");
    r.payeeBankNo = QStringLiteral("105290036005");
    r.moreInfo = QStringLiteral("附加信息 %1").arg(QString(200, u'x'));
    r.password = QString();
    return r;
}

// Each field ends in " <n>", so the last space-separated word of any field gives the record's
// number back.
records::CounterpartUnit unitRecord(long n) {
    records::CounterpartUnit u;
    for (int f = 0; f < records::CounterpartUnit::FieldCount; ++f) {
        u.fields[std::size_t(f)] = QStringLiteral("单位字段%1 %2").arg(f).arg(n);
    }
    return u;
}

// The address book is loaded once; then each round writes all six files with version n and
// acknowledges only the writes that reported success. A failed write is not acknowledged and the
// loop goes on; the function returns only by being killed.
int drive(const QString& dir, long start) {
    records::AddressBook book(dir + QStringLiteral("往来单位.txt"));
    QString error;
    book.load(&error);
    capture::TrapModuleOptions options;
    for (long n = start;; ++n) {
        {
            // A new IniFile is made each round and destroyed at the end of the block, before the
            // other files are written.
            platform::IniFile ini(iniPath(dir));
            if (ini.writeString(QStringLiteral("Main"), QStringLiteral("计数"), QString::number(n)) &&
                ini.save()) {
                ack("ini", n);
            }
        }
        if (TextFile::saveLines(listPath(dir), listVersion(n), &error)) {
            ack("list", n);
        }
        // Each round appends one more line to the 2024 log of template 支票, so the file grows by a
        // record per round.
        if (records::PrintLog::AppendPrintLog(dir, QStringLiteral("支票"), 2024, logRecord(n).toLine(),
                                              &error)) {
            ack("log", n);
        }
        if (book.append(unitRecord(n), &error)) {
            ack("book", n);
        }
        if (records::TaskFile::write(taskPath(dir), taskVersion(n), &error)) {
            ack("task", n);
        }
        // The version is carried in the mail subject as "subject <n>", which check parses back.
        options.setMailSubject("subject " + std::to_string(n));
        if (options.SaveToFile(optionsPath(dir))) {
            ack("options", n);
        }
    }
}

// The version number a whole-file save left, or -1 when the file is no complete version.
long wholeVersion(const QStringList& lines, const std::function<QStringList(long)>& version, long n) {
    // Every line must equal the rebuilt version n; one differing or missing line gives -1.
    return lines == version(n) ? n : -1;
}

// Prints "<name> <version>" for each whole file (-1: torn, -2: missing), and for each
// appended file "<name> <whole records, comma separated> cut=<damaged lines>".
int check(const QString& dir) {
    // Output lines look like "ini 42", one per file.
    const auto report = [](const char* name, long v) { std::printf("%s %ld\n", name, v); };
    {
        const platform::IniFile ini(iniPath(dir));
        bool ok = false;
        // The count is read from the file, then the whole expected file is rebuilt with that
        // count; anything but byte equality, or an unreadable count, gives -1.
        const long v = ini.readString(QStringLiteral("Main"), QStringLiteral("计数")).toLong(&ok);
        // Every other line must be as the harness wrote it.
        QByteArray bytes;
        TextFile::readBytes(iniPath(dir), bytes, nullptr);
        QByteArray expected;
        platform::Gbk::encode(
            QStringLiteral("; 设置\r\n[模版列表]\r\n支票类总数=1\r\n支票类1=支票\r\n[Main]\r\n计数=%1\r\n"
                           "日期大写加零=0\r\n[支票]\r\n票据号码=00012345\r\n")
                .arg(ok ? v : 0),
            expected);
        report("ini", ok && bytes == expected ? v : -1);
    }
    const auto whole = [&](const char* name, const QString& path,
                           const std::function<QStringList(long)>& version) {
        QStringList lines;
        if (!QFile::exists(path)) {
            return report(name, -2);
        }
        TextFile::readLines(path, lines, nullptr);
        QByteArray bytes;
        TextFile::readBytes(path, bytes, nullptr);
        const QString first = lines.value(0);
        // For the first line "用途7-0 货款" in quotes, the text after "用途" is cut at '-', giving 7.
        const long n = first.section(QStringLiteral("用途"), 1).section(u'-', 0, 0).toLong();
        // The bytes must also end in CRLF, so a file that lost only its last line break counts as
        // torn.
        report(name, bytes.endsWith("\r\n") ? wholeVersion(lines, version, n) : -1);
    };
    whole("list", listPath(dir), listVersion);
    {
        QList<records::TaskRow> rows;
        bool exists = false;
        QString error;
        long v = -2;
        // A read that fails leaves v at -2, the same as an absent file; an empty file gives -1.
        if (records::TaskFile::read(taskPath(dir), rows, &exists, &error) && exists) {
            v = rows.isEmpty() ? -1 : rows.first().fields.value(0).mid(4).toLong();
            QList<records::TaskRow> expected = taskVersion(v);
            bool same = rows.size() == expected.size();
            for (qsizetype i = 0; same && i < rows.size(); ++i) {
                same = rows[i].fields == expected[i].fields;
            }
            v = same ? v : -1;
        }
        report("task", v);
    }
    {
        capture::TrapModuleOptions options;
        std::string error;
        long v = -2;
        // A missing file gives -2; a failed load, or a subject without the "subject " prefix,
        // gives -1; otherwise the number after its 8 characters.
        if (::access(optionsPath(dir).c_str(), F_OK) == 0) {
            v = options.LoadFromFile(optionsPath(dir), &error) &&
                        options.MailSubject().rfind("subject ", 0) == 0
                    ? std::stol(options.MailSubject().substr(8))
                    : -1;
        }
        report("options", v);
    }
    // The appended file is decoded from GBK and split into complete lines, with any unterminated
    // rest in tail. A line is whole when a field's last word parses as n and the record rebuilt
    // for n is exactly that line; cut counts the complete lines that match no record.
    const auto appended = [](const char* name, const QString& path,
                             const std::function<QString(long)>& line) {
        QByteArray bytes;
        TextFile::readBytes(path, bytes, nullptr);
        QString tail;
        const QStringList lines = TextFile::splitLines(platform::Gbk::decode(bytes), &tail);
        QStringList whole;
        int cut = 0;
        for (const QString& l : lines) {
            const QStringList fields = platform::CommaText::parse(l);
            // The number is the record's own; a whole record is exactly the line it makes.
            bool found = false;
            for (const QString& f : fields) {
                const QString digits = f.section(u' ', -1);
                bool ok = false;
                const long n = digits.toLong(&ok);
                if (ok && line(n) == l) {
                    whole.append(QString::number(n));
                    found = true;
                    break;
                }
            }
            cut += found ? 0 : 1;
        }
        std::printf("%s %s cut=%d tail=%d\n", name, qPrintable(whole.join(u',')), cut,
                    tail.isEmpty() ? 0 : 1);
    };
    appended("log", logPath(dir), [](long n) { return logRecord(n).toLine(); });
    appended("book", dir + QStringLiteral("往来单位.txt"), [](long n) { return unitRecord(n).toLine(); });
    return 0;
}

// The folder as the harness starts it.
int init(const QString& dir) {
    // Only the ini and an empty address book are written; the list, task and options files are
    // left absent, so check reports -2 for them until the driver's first writes.
    QDir().mkpath(records::TaskFile::folder(dir));
    QDir().mkpath(records::PrintLog::folder(dir));
    QByteArray ini;
    platform::Gbk::encode(
        QStringLiteral("; 设置\r\n[模版列表]\r\n支票类总数=1\r\n支票类1=支票\r\n[Main]\r\n计数=0\r\n"
                       "日期大写加零=0\r\n[支票]\r\n票据号码=00012345\r\n"),
        ini);
    return TextFile::saveBytes(iniPath(dir), ini, nullptr) &&
                   TextFile::saveBytes(dir + QStringLiteral("往来单位.txt"), QByteArray(), nullptr)
               ? 0
               : 1;
}

} // namespace

// The first argument picks init or run; any other word runs check. Without a third argument, run
// starts at 0.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: hjkilldriver init|run|check <folder> [first number]\n");
        return 2;
    }
    // The trailing '/' is what the path helpers rely on.
    const QString dir = QDir(args.at(2)).absolutePath() + u'/';
    if (args.at(1) == QLatin1String("init")) {
        return init(dir);
    }
    if (args.at(1) == QLatin1String("run")) {
        return drive(dir, args.value(3).toLong());
    }
    return check(dir);
}
