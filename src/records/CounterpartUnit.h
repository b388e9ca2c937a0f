#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace hj::records {

// Field positions of one address-book line; fixed, the pages and the look-up rely on them.
enum class UnitField {
    Name = 0,      // 单位名称
    ShortName = 1, // 单位简称
    Account = 2,   // 银行账号
    Bank = 3,      // 开户银行
    BankNo = 4,    // 行号
    PostCode = 5,  // 邮政编码
    Province = 6,  // 省
    City = 7,      // 市县
    District = 8,  // 区
    Address = 9,   // 详细地址
    Contact = 10,  // 联系人
    Phone = 11,    // 单位电话
    Fax = 12,      // 单位传真
    Mobile = 13,   // 联系人手机
};

// One counterpart unit (往来单位), one comma line of 往来单位数据.txt.
struct CounterpartUnit {
    static constexpr int FieldCount = 14;
    std::array<QString, FieldCount> fields;

    const QString& operator[](UnitField f) const { return fields[std::size_t(f)]; }
    QString& operator[](UnitField f) { return fields[std::size_t(f)]; }

    // Reads a line by the comma-line rules; fields beyond the end read as empty, fields
    // beyond the fourteenth are ignored.
    static CounterpartUnit fromLine(const QString& line);
    // Takes the first fourteen values; missing ones stay empty.
    static CounterpartUnit fromFields(const QStringList& values);

    // The line as the data files hold it: all fourteen fields quoted, joined by ",".
    QString toLine() const;
    QStringList toList() const;

    bool operator==(const CounterpartUnit&) const = default;
};

// The column headings of the fourteen fields, in order.
QStringList unitFieldTitles();

} // namespace hj::records
