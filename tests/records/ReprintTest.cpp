// Reprint from a log row: (page, template type, row) → what goes into which control.
#include "records/Reprint.h"
#include "records/PrintLog.h"

#include <QHash>
#include <gtest/gtest.h>

using hj::records::ReprintField;
using Mode = ReprintField::Mode;

namespace {

// The row as the grid shows it: the serial, then the stored fields.
QStringList shown(const QStringList& fields) {
    // The serial in front shifts every stored field one place right, so field i of the record is
    // at row index i + 1, the index Reprint::fields reads.
    return QStringList{QStringLiteral("1")} + fields;
}

// The values exercise the cleanup Reprint applies. The usage is padded with blanks and comes back
// trimmed as 货款. The amount 1234.5 comes back as 1,234.50. Both bank addresses carry bar-separated
// parts, the payee's with an empty city and a bank name that itself holds a bar.
QStringList bankRow() {
    hj::records::PrintLogRecord r;
    r.billType = QStringLiteral("汇兑功能");
    r.amount = QStringLiteral("1234.5");
    r.usage = QStringLiteral(" 货款 ");
    r.payerName = QStringLiteral("本公司");
    r.payerAccount = QStringLiteral("000111");
    r.payerBank = QStringLiteral("北京|北京|西城|工行西单支行");
    r.payeeName = QStringLiteral("上海乙");
    r.payeeAccount = QStringLiteral("6222");
    r.payeeBank = QStringLiteral("上海||浦东|建行|陆家嘴");
    r.moreInfo = QStringLiteral("备注");
    r.password = QStringLiteral("987654");
    return shown(r.toList());
}

// control → (value, mode) of a page's fields.
QHash<QString, std::pair<QString, Mode>> byControl(const QList<ReprintField>& fields) {
    // Keyed by control name so a case can look a control up; a duplicate control within one page's
    // list fails here, since insert would keep only the last value.
    QHash<QString, std::pair<QString, Mode>> out;
    for (const ReprintField& f : fields) {
        EXPECT_FALSE(out.contains(f.control)) << f.control.toStdString();
        out.insert(f.control, {f.value, f.mode});
    }
    return out;
}

} // namespace

TEST(Reprint, TableOfPagesTypesAndRows) {
    const QStringList bank = bankRow();
    const QStringList envelope =
        shown({QStringLiteral("2024-01-01"), QStringLiteral("10:00:00"), QString(), QStringLiteral("信封丁"),
               QStringLiteral("张三"), QStringLiteral("甲公司"), QStringLiteral("广东|深圳||科技园|8栋"),
               QStringLiteral("518000"), QStringLiteral("乙公司"), QStringLiteral("请回复")});
    // Serial 1 followed by f1 to f28, so express[i] reads fi; a field copied unchanged shows up by
    // its name, e.g. the recipient control gets f7 from index 7.
    QStringList express{QStringLiteral("1")};
    for (int i = 1; i <= 28; ++i) {
        express.append(QStringLiteral("f%1").arg(i));
    }
    // Four bar-separated parts; the third, 西湖, feeds both the district and the destination
    // controls, and the fourth, 文三路1号, the address.
    express[9] = QStringLiteral("浙江|杭州|西湖|文三路1号");
    // Split at X and =: the case below expects 30, 20 and 10 in the length, width and height
    // controls and 1.2 from after the = in a fourth control.
    express[16] = QStringLiteral("30X20X10=1.2");
    express[24] = QStringLiteral("标准快递");
    express[27] = QStringLiteral("乙公司");

    // Each case names a page, a template type and a row; only the listed controls are checked, so
    // a page may fill more. Bank addresses split into three parts from the first three bars, and
    // the rest keeps its bars: 上海||浦东|建行|陆家嘴 gives 上海, an empty city, 浦东 and 建行|陆家嘴.
    const struct {
        int page;
        int type;
        // Refers to the locals above, which outlive the array.
        const QStringList& row;
        std::vector<std::tuple<const char*, QString, Mode>> expected;
    } cases[] = {
        {0,
         0,
         bank,
         {{"CmbChkCprzh", "000111", Mode::Select},
          {"CmbChkSkr", "上海乙", Mode::Party},
          {"EdtChkXxJe", "1,234.50", Mode::Text},
          {"CmbChkUsage", "货款", Mode::Text},
          {"EdtChkPassWord", "987654", Mode::Text},
          {"CmbChkInfo", "备注", Mode::Text}}},
        // A payer's slip log on the slip page keeps the payer as the drawer …
        {1,
         2,
         bank,
         {{"CmbJzdChprQC", "本公司", Mode::Party},
          {"CmbJzdChprZh", "000111", Mode::Text},
          {"CmbJzdCprQC", "上海乙", Mode::Party},
          {"CmbJzdCprZh", "6222", Mode::Text},
          {"EdtJzdPwd", "987654", Mode::Text}}},
        // … a cheque log (or a payee's slip) puts it on the payee side.
        {1,
         0,
         bank,
         {{"CmbJzdChprQC", "上海乙", Mode::Party},
          {"CmbJzdChprYh", "上海||浦东|建行|陆家嘴", Mode::Text},
          {"CmbJzdCprQC", "本公司", Mode::Party},
          {"CmbJzdCprZh", "000111", Mode::Text}}},
        {1, 3, bank, {{"CmbJzdChprQC", "上海乙", Mode::Party}, {"CmbJzdCprQC", "本公司", Mode::Party}}},
        // Bank addresses split at "|"; a bank name with a bar keeps it.
        {2,
         4,
         bank,
         {{"CmbDhHkrQc", "本公司", Mode::Party},
          {"EdtPtDhHkrSs", "北京", Mode::Text},
          {"EdtPtDhHkrDs", "北京", Mode::Text},
          {"EdtPtDhHkrQx", "西城", Mode::Text},
          {"CmbDhHkrYh", "工行西单支行", Mode::Text},
          {"EdtPtDhSkrSs", "上海", Mode::Text},
          {"EdtPtDhSkrDs", "", Mode::Text},
          {"EdtPtDhSkrQx", "浦东", Mode::Text},
          {"CmbDhSkrYh", "建行|陆家嘴", Mode::Text},
          {"EdtDhXxJe", "1,234.50", Mode::Text}}},
        {3,
         5,
         bank,
         {{"ChbWTS1", "汇兑功能", Mode::Tick},
          {"CmbWtsLeftQc", "本公司", Mode::Party},
          {"EdtWtsRightQx", "浦东", Mode::Text},
          {"EdtWtsPassWord", "987654", Mode::Text}}},
        {4,
         6,
         envelope,
         {{"CmbLetterSxrXm", "张三", Mode::Text},
          {"CmbLetterSxrDw", "甲公司", Mode::Text},
          {"EdtLetterSxrSs", "广东", Mode::Text},
          {"EdtLetterSxrDs", "深圳", Mode::Text},
          {"EdtLetterSxrQx", "", Mode::Text},
          {"EdtLetterSxrAdd", "科技园|8栋", Mode::Text},
          {"EdtLetterSxrZip", "518000", Mode::Text},
          {"CmbLetterJxrDw", "乙公司", Mode::Select},
          {"MmLetterLy", "请回复", Mode::Text}}},
        // The volume in four fields; the district is also the destination.
        {5,
         7,
         express,
         {{"CmbEmsSjrXm", "f7", Mode::Text},
          {"EdtEmsSjDwQx", "西湖", Mode::Text},
          {"EdtEmsTo", "西湖", Mode::Text},
          {"EdtEmsSjDwAddress", "文三路1号", Mode::Text},
          {"EdtEmsJbrQm", "f13", Mode::Text},
          {"EdtEmsLength", "30", Mode::Text},
          {"EdtEmsWidth", "20", Mode::Text},
          {"EdtEmsHeight", "10", Mode::Text},
          {"EdtEmsTjGk", "1.2", Mode::Text},
          {"EdtEmsTotalFY", "f23", Mode::Text},
          {"ChbEms1", "标准快递", Mode::Tick},
          {"ChbEms3", "f25", Mode::Tick},
          {"ChbEms6", "f26", Mode::Tick},
          {"CmbEmsJjDwMc", "乙公司", Mode::Select}}},
        {6,
         8,
         bank,
         {{"ChbSST1", "汇兑功能", Mode::Tick},
          {"CmbSSTRightQC", "上海乙", Mode::Party},
          {"EdtSSTJEXx", "1,234.50", Mode::Text},
          {"LeSSTCgSKR", "上海乙", Mode::Text},
          {"LeSSTCgUsage", "货款", Mode::Text}}},
    };
    // On page 1 the type decides the side of the log's payer: type 2 keeps 本公司 as the drawer,
    // while types 0 and 3 move it to the payee side.
    for (const auto& c : cases) {
        const auto fields = byControl(hj::records::Reprint::fields(c.page, c.type, c.row));
        for (const auto& [control, value, mode] : c.expected) {
            const auto it = fields.find(QLatin1String(control));
            // A control missing from the page's output stops this case before its value and mode
            // are compared.
            ASSERT_NE(it, fields.end()) << c.page << " " << control;
            EXPECT_EQ(it->first, value) << c.page << " " << control;
            EXPECT_EQ(it->second, mode) << c.page << " " << control;
        }
    }
    // The mark groups name their boxes.
    const QList<ReprintField> marks = hj::records::Reprint::fields(5, 7, express);
    // The express page returns ChbEms3 for a group of three checkboxes; its boxes list every box
    // of the group, starting with the named control.
    const auto group2 = std::find_if(marks.begin(), marks.end(), [](const ReprintField& f) {
        return f.control == QStringLiteral("ChbEms3");
    });
    ASSERT_NE(group2, marks.end());
    EXPECT_EQ(group2->boxes,
              QStringList({QStringLiteral("ChbEms3"), QStringLiteral("ChbEms4"), QStringLiteral("ChbEms5")}));
}

// Nothing is checked: a short row copies empty texts; an empty volume gives four empty fields.
TEST(Reprint, ShortRowsGiveEmptyTexts) {
    // A row holding only the serial: every field index lies past its end, and reading there gives
    // empty text rather than an error.
    const auto fields = byControl(hj::records::Reprint::fields(5, 7, {QStringLiteral("1")}));
    for (const char* c :
         {"CmbEmsSjrXm", "EdtEmsLength", "EdtEmsWidth", "EdtEmsHeight", "EdtEmsTjGk", "EdtEmsTo"}) {
        EXPECT_EQ(fields.value(QLatin1String(c)).first, QString()) << c;
    }
    const auto volume = byControl(hj::records::Reprint::fields(5, 7, [] {
        // Seventeen entries, so index 16 exists but holds XX= with no numbers; the height control
        // must come back empty.
        QStringList row(17);
        row[16] = QStringLiteral("XX=");
        return row;
    }()));
    EXPECT_EQ(volume.value(QStringLiteral("EdtEmsHeight")).first, QString());
    // With an empty row the third field of page 0 has an empty value; value(2) would also give a
    // default field if the list were shorter.
    EXPECT_EQ(hj::records::Reprint::fields(0, 0, {}).value(2).value, QString());
    // Page 7 lies outside the table of pages, so no fields come back at all.
    EXPECT_TRUE(hj::records::Reprint::fields(7, 0, bankRow()).isEmpty());
}
