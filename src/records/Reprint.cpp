/*
 * Turns a print-log row, as the grid holds it, into ReprintField entries for the controls of one
 * main-window page. In fields, each page's case chains Builder calls. Each call reads a cell by
 * column, trims it and appends one field, so the list comes out in call order. Grid column 0 is
 * the serial, so a stored field i sits at column i + 1: the amount, stored eighth from zero, is
 * read at 9. Composite cells are split before they go in: addresses by splitAddress, the express
 * volume by the parsing in case 5.
 */
#include "records/Reprint.h"

#include "templates/ShareRoutines.h"

namespace hj::records::Reprint {

namespace {

using Mode = ReprintField::Mode;

// The four parts of "province|city|district|rest"; the rest keeps any further bars.
QStringList splitAddress(const QString& text) {
    // Always four parts, so callers may index 0 to 3. "北京" gives "北京", "", "", "", and
    // "广东|深圳|南山|科技园|A座" gives "广东", "深圳", "南山", "科技园|A座".
    QStringList parts = text.split(u'|');
    while (parts.size() < 4) {
        parts.append(QString());
    }
    const QString rest = parts.mid(3).join(u'|');
    parts = parts.mid(0, 3);
    parts.append(rest);
    for (QString& p : parts) {
        p = p.trimmed();
    }
    return parts;
}

// For example ("ChbWTS", 1, 5) gives ChbWTS1 to ChbWTS5.
QStringList boxNames(const char* prefix, int first, int last) {
    QStringList names;
    for (int i = first; i <= last; ++i) {
        names.append(QLatin1String(prefix) + QString::number(i));
    }
    return names;
}

class Builder {
public:
    // m_row is a reference, so a Builder must not outlive the row it was given; in fields that row
    // is the parameter.
    explicit Builder(const QStringList& row) : m_row(row) {}

    // QStringList::value gives an empty string past the end, so missing cells give empty texts.
    QString cell(int column) const { return m_row.value(column).trimmed(); }
    QString amount(int column) const {
        const QString text = cell(column);
        // An empty cell stays empty instead of being passed to FormatAmountText.
        return text.isEmpty() ? text : hj::templates::FormatAmountText(text);
    }

    Builder& text(const char* control, const QString& value) { return add(control, value, Mode::Text); }
    // This overload reads the cell at that column; the overload above takes a ready value, such as
    // a split address part.
    Builder& text(const char* control, int column) { return text(control, cell(column)); }
    // `missing`: what the clerk is told when the row holds no value for it.
    Builder& select(const char* control, int column, const QString& missing) {
        return add(control, cell(column), Mode::Select, missing);
    }
    Builder& party(const char* control, int column) { return add(control, cell(column), Mode::Party); }
    Builder& tick(const char* prefix, int first, int last, int column) {
        const QStringList boxes = boxNames(prefix, first, last);
        // The field carries the first box's name as its control, the cell as the caption to match,
        // and the whole group in boxes.
        m_fields.append({boxes.first(), cell(column), Mode::Tick, boxes, {}});
        return *this;
    }
    // A party's name, account and bank columns.
    Builder& side(const char* name, const char* account, const char* bank, int first) {
        // Name, account and bank are three adjacent columns: first 12 reads 12, 13 and 14, the
        // payer; first 15 reads the payee.
        return party(name, first).text(account, first + 1).text(bank, first + 2);
    }
    // A party whose bank column holds "province|city|district|bank".
    Builder& sideWithPlace(const char* name, const char* account, const char* province, const char* city,
                           const char* district, const char* bank, int first) {
        party(name, first).text(account, first + 1);
        // The raw cell is passed, not cell(), because splitAddress trims each part itself.
        const QStringList parts = splitAddress(m_row.value(first + 2));
        return text(province, parts[0]).text(city, parts[1]).text(district, parts[2]).text(bank, parts[3]);
    }

    // Moves the collected list out; fields calls it once, after the page's chain.
    QList<ReprintField> take() { return std::move(m_fields); }

private:
    // missing stays empty for every mode but Select.
    Builder& add(const char* control, const QString& value, Mode mode, const QString& missing = {}) {
        m_fields.append({QLatin1String(control), value, mode, {}, missing});
        return *this;
    }

    const QStringList& m_row;
    QList<ReprintField> m_fields;
};

} // namespace

QList<ReprintField> fields(int page, int modelType, const QStringList& row) {
    Builder b(row);
    switch (page) {
    case 0: // cheques
        // Column 13 is the payer account, chosen by Select; column 15, the payee name, goes in as
        // a Party.
        b.select("CmbChkCprzh", 13, QStringLiteral("这条打印记录没有出票人账号，出票人保持不变。"))
            .party("CmbChkSkr", 15)
            .text("EdtChkXxJe", b.amount(9))
            .text("CmbChkUsage", 11)
            .text("EdtChkPassWord", 20)
            .text("CmbChkInfo", 19);
        break;
    case 1: { // deposit slips: a payer's slip keeps its sides, any other log swaps them
        // A modelType of 2 puts columns 12 to 14 into the Chpr controls and 15 to 17 into the Cpr
        // ones; with modelType 1, for example, Chpr reads 15 to 17 instead.
        const bool swap = modelType != 2;
        b.side("CmbJzdChprQC", "CmbJzdChprZh", "CmbJzdChprYh", swap ? 15 : 12)
            .side("CmbJzdCprQC", "CmbJzdCprZh", "CmbJzdCprYh", swap ? 12 : 15)
            .text("EdtJzdXxJe", b.amount(9))
            .text("CmbJzdUsage", 11)
            .text("CmbJzdInfo", 19)
            .text("EdtJzdPwd", 20);
        break;
    }
    case 2: // wire transfers
        // The bank columns 14 and 17 hold "province|city|district|bank" and fill four controls
        // each.
        b.sideWithPlace("CmbDhHkrQc", "CmbDhHkrZh", "EdtPtDhHkrSs", "EdtPtDhHkrDs", "EdtPtDhHkrQx",
                        "CmbDhHkrYh", 12)
            .sideWithPlace("CmbDhSkrQc", "CmbDhSkrZh", "EdtPtDhSkrSs", "EdtPtDhSkrDs", "EdtPtDhSkrQx",
                           "CmbDhSkrYh", 15)
            .text("EdtDhXxJe", b.amount(9))
            .text("CmbDhUsage", 11)
            .text("CmbDhInfo", 19)
            .text("EdtDhPassWord", 20);
        break;
    case 3: // entrust letters
        // Column 5 is 票据类型, so the box whose caption equals the logged bill type is ticked.
        b.tick("ChbWTS", 1, 5, 5)
            .sideWithPlace("CmbWtsLeftQc", "CmbWtsLeftZh", "EdtWtsLeftSs", "EdtWtsLeftDs", "EdtWtsLeftQx",
                           "CmbWtsLeftYh", 12)
            .sideWithPlace("CmbWtsRightQc", "CmbWtsRightZh", "EdtWtsRightSs", "EdtWtsRightDs",
                           "EdtWtsRightQx", "CmbWtsRightYh", 15)
            .text("EdtWtsJeXx", b.amount(9))
            .text("CmbWtsUsage", 11)
            .text("EdtWtsPassWord", 20)
            .text("CmbWtsInfo", 19);
        break;
    case 4: { // envelopes
        // Column 7 is the envelope's 收件地址.
        const QStringList place = splitAddress(row.value(7));
        b.text("CmbLetterSxrXm", 5)
            .text("CmbLetterSxrDw", 6)
            .text("EdtLetterSxrSs", place[0])
            .text("EdtLetterSxrDs", place[1])
            .text("EdtLetterSxrQx", place[2])
            .text("EdtLetterSxrAdd", place[3])
            .text("EdtLetterSxrZip", 8)
            .select("CmbLetterJxrDw", 9, QStringLiteral("这条打印记录没有寄件单位，寄件单位保持不变。"))
            .text("MmLetterLy", 10);
        break;
    }
    case 5: { // express waybills
        // Column 9 is the waybill's 收件地址; column 16 is its volume text.
        const QStringList place = splitAddress(row.value(9));
        // The volume "length X width X height = volume weight".
        const QString volume = b.cell(16);
        // "30X20X10=1.2" gives sides "30X20X10" and weight "1.2". Without "=", the whole text is
        // the sides and the weight stays empty.
        const qsizetype eq = volume.indexOf(u'=');
        const QString sides = eq < 0 ? volume : volume.left(eq);
        const QString weight = eq < 0 ? QString() : volume.mid(eq + 1).trimmed();
        // When fewer than three parts come out, value gives empty strings for the rest.
        const QStringList lwh = sides.split(u'X');
        // The district part fills both EdtEmsSjDwQx and EdtEmsTo. Columns 24 to 26 are the three
        // mark captions, each matched against its own box group.
        b.text("CmbEmsSjrXm", 7)
            .text("EdtEmsSjDwSs", place[0])
            .text("EdtEmsSjDwDs", place[1])
            .text("EdtEmsSjDwQx", place[2])
            .text("EdtEmsTo", place[2])
            .text("EdtEmsSjDwAddress", place[3])
            .text("CmbEmsSjDwMc", 8)
            .text("EdtEmsSjDwTel", 10)
            .text("EdtEmsSjrMobile", 11)
            .text("EdtEmsSjDwZip", 12)
            // 经办人 is logged from the handler's signature.
            .text("EdtEmsJbrQm", 13)
            .text("CmbEmsWP", 14)
            .text("CmbEmsLY", 15)
            .text("EdtEmsLength", lwh.value(0).trimmed())
            .text("EdtEmsWidth", lwh.value(1).trimmed())
            .text("EdtEmsHeight", lwh.value(2).trimmed())
            .text("EdtEmsTjGk", weight)
            .text("EdtEmsCount", 17)
            .text("EdtEmsWeigth", 18)
            .text("EdtEmsZf", 19)
            .text("EdtEmsYf", 20)
            .text("EdtEmsJjf", 21)
            .text("EdtEmsBjf", 22)
            .text("EdtEmsTotalFY", 23)
            .tick("ChbEms", 1, 2, 24)
            .tick("ChbEms", 3, 5, 25)
            .tick("ChbEms", 6, 9, 26)
            .select("CmbEmsJjDwMc", 27, QStringLiteral("这条打印记录没有寄件单位，寄件单位保持不变。"));
        break;
    }
    case 6: // real-time transfers
        // Only the payee side, columns 15 to 17, is set here. Columns 15 and 11 are written a
        // second time into the LeSSTCg controls.
        b.tick("ChbSST", 1, 5, 5)
            .side("CmbSSTRightQC", "CmbSSTRightZH", "CmbSSTRightYH", 15)
            .text("EdtSSTJEXx", b.amount(9))
            .text("CmbSSTUsage", 11)
            .text("EdtSSTPassword", 20)
            .text("CmbSSTMoreInfo", 19)
            .text("LeSSTCgSKR", 15)
            .text("LeSSTCgUsage", 11);
        break;
    // An unknown page adds nothing, so take returns an empty list.
    default:
        break;
    }
    return b.take();
}

} // namespace hj::records::Reprint
