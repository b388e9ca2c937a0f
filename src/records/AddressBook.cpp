/*
 * Keeps the address book's lines through ListFile and adds per-field column caches on top. Each
 * Column holds one field of every line together with the generation it matches; column() brings a
 * stale one up to date, either line by line from changesSince or by splitting every line again.
 * prepare() splits name, account and bank on a loading thread, and adopt() installs those columns
 * only when their row count matches what ListFile took in. Reads compare a cache's generation with
 * generation(), so any change counted there makes the cache stale.
 */
#include "records/AddressBook.h"

#include "platform/CommaText.h"
#include "platform/Prefault.h"

namespace hj::records {

AddressBook::AddressBook(const QString& path, QObject* parent) : ListFile(path, sampleLines(), parent) {}

AddressBook* AddressBook::inFolder(const QString& programDir, QObject* parent) {
    // The file name is appended as it is, so programDir must already end in a separator.
    return new AddressBook(programDir + fileName(), parent);
}

QStringList AddressBook::sampleLines() {
    // Every field is quoted, as the book writes its own lines.
    const auto line = [](std::initializer_list<const char*> values) {
        QStringList fields;
        for (const char* v : values) {
            fields.append(QString::fromUtf8(v));
        }
        return platform::CommaText::joinQuoted(fields);
    };
    return {
        line({"示例单位一有限公司", "示例一", "6222000000000000001", "中国工商银行北京分行营业部",
              "102100099996", "100000", "北京市", "北京市", "东城区", "示例大街1号", "张三", "010-12345678",
              "010-12345679", "13800000001"}),
        line({"示例单位二有限公司", "示例二", "6227000000000000002", "中国建设银行上海分行营业部",
              "105290036005", "200000", "上海市", "上海市", "黄浦区", "示例路2号", "李四", "021-12345678", "",
              "13900000002"}),
    };
}

CounterpartUnit AddressBook::unit(qsizetype line) const {
    // A line out of range yields a default unit rather than failing.
    if (line < 0 || line >= count()) {
        return {};
    }
    return CounterpartUnit::fromLine(lines().at(line));
}

QString AddressBook::field(qsizetype line, UnitField f) const {
    if (line < 0 || line >= count()) {
        return {};
    }
    const Column& c = m_columns[std::size_t(f)];
    // A cache of this generation answers without parsing; otherwise the field is cut from the line
    // itself, and the cache is not brought up to date here.
    if (c.valid && c.generation == generation()) {
        return c.values.at(line);
    }
    return platform::CommaText::field(lines().at(line), qsizetype(f));
}

AddressBook::Prepared AddressBook::prepare(ReadResult read, const QStringList& defaults) {
    Prepared p;
    // Read lines are used as read, a missing file falls back to the defaults, and any other
    // outcome gives no lines.
    const QStringList& lines = read.outcome == ReadResult::Read
                                   ? read.lines
                                   : (read.outcome == ReadResult::Missing ? defaults : QStringList());
    // Of each line only the fields up to the bank. On one thread: the strings of the
    // columns then lie together, and a key stroke that goes over them costs less than
    // when pieces made side by side scatter them.
    for (QStringList* column : {&p.names, &p.accounts, &p.banks}) {
        platform::reservePresent(*column, lines.size());
    }
    for (const QString& line : lines) {
        // Bank + 1 is passed as the field limit, so only the fields up to the bank are asked for;
        // value() gives an empty string when a line has fewer fields.
        const QStringList fields = platform::CommaText::parse(line, qsizetype(UnitField::Bank) + 1);
        p.names.append(fields.value(qsizetype(UnitField::Name)));
        p.accounts.append(fields.value(qsizetype(UnitField::Account)));
        p.banks.append(fields.value(qsizetype(UnitField::Bank)));
    }
    // The read result is moved in only after the loop, because `lines` may refer to read.lines and
    // moving it earlier would leave the loop reading a moved-from list.
    p.read = std::move(read);
    return p;
}

bool AddressBook::adopt(Prepared prepared, QString* error) {
    const bool ok = ListFile::adopt(std::move(prepared.read), error);
    // The prepared columns are kept only when ListFile holds exactly as many lines as were parsed;
    // otherwise the caches are left for column() to bring up to date.
    if (ok && prepared.names.size() == count()) {
        const std::pair<UnitField, QStringList*> columns[] = {{UnitField::Name, &prepared.names},
                                                              {UnitField::Account, &prepared.accounts},
                                                              {UnitField::Bank, &prepared.banks}};
        for (const auto& [f, values] : columns) {
            Column& c = m_columns[std::size_t(f)];
            c.values = std::move(*values);
            // Stamped with the generation after ListFile's adopt, so field() and column() take
            // them as current.
            c.generation = generation();
            c.valid = true;
        }
    }
    return ok;
}

void AddressBook::update(Column& c, UnitField f) const {
    if (c.valid && c.generation == generation()) {
        return;
    }
    // An invalid cache has no generation to work from, so it is rebuilt whole; an empty optional
    // from changesSince forces the same full rebuild.
    const auto changes = c.valid ? changesSince(c.generation) : std::nullopt;
    if (changes) {
        for (const LineChange& change : *changes) {
            const QString value = platform::CommaText::field(lines().at(change.line), qsizetype(f));
            // Appended values go on the end; any other change overwrites the value at its line.
            if (change.kind == LineChange::Appended) {
                c.values.append(value);
            } else {
                c.values[change.line] = value;
            }
        }
    } else {
        QStringList values;
        values.reserve(count());
        for (const QString& line : lines()) {
            values.append(platform::CommaText::field(line, qsizetype(f)));
        }
        c.values = std::move(values);
    }
    c.generation = generation();
    c.valid = true;
}

const QStringList& AddressBook::column(UnitField f) const {
    // update is called from a const method, which is why m_columns is mutable.
    Column& c = m_columns[std::size_t(f)];
    update(c, f);
    return c.values;
}

qsizetype AddressBook::indexOfField(const QString& text, UnitField f) const {
    // An exact, case-sensitive match on the cached column; among equal values the first line wins.
    return column(f).indexOf(text);
}

bool AddressBook::append(const CounterpartUnit& unit, QString* error) {
    return appendLine(unit.toLine(), error);
}

bool AddressBook::replace(qsizetype line, const CounterpartUnit& unit, QString* error) {
    return replaceLine(line, unit.toLine(), error);
}

bool AddressBook::saveUnits(const QList<CounterpartUnit>& units, QString* error) {
    QStringList all;
    all.reserve(units.size());
    // Each unit is turned back into a line, and saveLines replaces the file with the whole list.
    for (const CounterpartUnit& u : units) {
        all.append(u.toLine());
    }
    return saveLines(all, error);
}

} // namespace hj::records
