#pragma once

#include "records/CounterpartUnit.h"
#include "records/ListFile.h"

#include <QList>
#include <array>

namespace hj::records {

// The address book 往来单位数据.txt held in memory for the whole run. One object is
// shared by every party combo of every page and by the data window: combo item i stands
// for line i, and every change bumps generation() so that combos and look-up caches know
// to refill (a change that keeps the line count is a change all the same).
// New and changed lines are written with every field quoted, so a name holding a blank, a
// comma or a quote reads back as it was written.
class AddressBook : public ListFile {
    Q_OBJECT
public:
    explicit AddressBook(const QString& path, QObject* parent = nullptr);

    static QString fileName() { return QStringLiteral("往来单位数据.txt"); }
    // The two sample units a first start shows when there is no file yet.
    static QStringList sampleLines();

    // The address book of a program folder (ending in "/").
    static AddressBook* inFolder(const QString& programDir, QObject* parent = nullptr);

    CounterpartUnit unit(qsizetype line) const;
    // Field f of line `line`; empty beyond the end of the line or the book.
    QString field(qsizetype line, UnitField f) const;
    // Field f of every line, in order (what a party combo lists). Cached per generation,
    // and brought up to date line by line after small changes.
    const QStringList& column(UnitField f) const;

    // The columns the pages list (name, account, bank) of lines read on another thread,
    // made there too; adopt() takes the lines in with them ready.
    struct Prepared {
        ReadResult read;
        QStringList names;
        QStringList accounts;
        QStringList banks;
    };
    static Prepared prepare(ReadResult read, const QStringList& defaults = sampleLines());
    bool adopt(Prepared prepared, QString* error);
    // IndexOfField: the first line whose field f equals the text exactly; -1 when none.
    qsizetype indexOfField(const QString& text, UnitField f) const;

    // AppendUnitLine with the append flag: a new unit at the end of the book and the file.
    bool append(const CounterpartUnit& unit, QString* error);
    // AppendUnitLine without it: line `line` replaced, the whole file saved.
    bool replace(qsizetype line, const CounterpartUnit& unit, QString* error);
    // The data window's save: the whole book replaced (atomically on disk).
    bool saveUnits(const QList<CounterpartUnit>& units, QString* error);

private:
    struct Column {
        quint64 generation = 0;
        bool valid = false;
        QStringList values;
    };
    // Brings a column to the current generation: the changed lines only, when the list
    // changed line by line since.
    void update(Column& c, UnitField f) const;
    mutable std::array<Column, CounterpartUnit::FieldCount> m_columns;
};

} // namespace hj::records
