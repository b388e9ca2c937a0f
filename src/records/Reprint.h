#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace hj::records {

// Reprint from a print-log row (重新打印): what goes into which control of the main
// window's current page. One table per page names the controls as the pages name them;
// the main window puts each value into its control.
struct ReprintField {
    enum class Mode {
        Text,   // into an edit, a memo or a combo's text (its item selected when it has that text)
        Select, // a drop-down's item of that text is chosen, as the clerk would; none when missing
        Party,  // the name of a party: its unit is chosen when the address book holds it
        Tick,   // the box of `boxes` whose caption equals the value is ticked; none: no change
    };
    QString control; // the control's name (for Tick, the first box's)
    QString value;
    Mode mode = Mode::Text;
    QStringList boxes; // Tick: the group's boxes, in order
    // Select: what the clerk is told when the log holds no value for it. An empty value
    // chooses nothing (it would match the first item without one, an unrelated unit):
    // the drop-down keeps what it shows.
    QString missing;

    bool operator==(const ReprintField&) const = default;
};

namespace Reprint {

// The fields of a log row (its cells as the grid shows them, the serial first) for the
// page (0 cheque … 6 real-time transfer). `modelType` is the stored 模版类型 of the log's
// template: on the deposit-slip page a log of any type but 2 swaps the two sides. Texts
// are trimmed, amounts formatted ("1,234.50"); composite fields are split: bank addresses
// and addresses at "|" (province, city, district, the rest), the express volume at "X"
// and "=". Missing cells give empty texts. An unknown page gives nothing.
QList<ReprintField> fields(int page, int modelType, const QStringList& row);

} // namespace Reprint

} // namespace hj::records
