#include "records/Pinyin.h"
#include "platform/Gbk.h"

#include <gtest/gtest.h>

namespace Pinyin = hj::records::Pinyin;
using hj::platform::Gbk;

namespace {
QByteArray gbk(const char* utf8) {
    QByteArray out;
    EXPECT_TRUE(Gbk::encode(QString::fromUtf8(utf8), out)) << utf8;
    return out;
}
QByteArray twoBytes(int lead, int trail) {
    QByteArray b(2, '\0');
    b[0] = char(lead);
    b[1] = char(trail);
    return b;
}
} // namespace

TEST(Pinyin, CasesOfTheConversion) {
    const struct {
        QByteArray bytes;
        int flags;
        int max;
        const char* expected;
    } cases[] = {
        {gbk("中国银行"), 0, 255, "ZGYH"},
        {gbk("中国银行"), Pinyin::FullSyllables, 255, "ZHONGGUOYINHANG"},
        {gbk("中国银行"), 0, 2, "ZG"},
        {gbk("中国银行"), 0, 0, ""},
        {gbk("中国银行"), -1, 255, ""},
        {gbk("ＡＢ１"), 0, 255, "AB1"},
        {gbk("ａｂ－"), 0, 255, "AB"},
        {gbk("ａｂ－"), Pinyin::KeepOthers, 255, "AB-"},
        {"A-B", 0, 255, "AB"},
        {"A-B", Pinyin::KeepOthers, 255, "A-B"},
        {"x y", Pinyin::KeepOthers, 255, "X Y"},
        // 、 (A1A2) has no pinyin: dropped, or "?" when asked.
        {gbk("北、京"), 0, 255, "BJ"},
        {gbk("北、京"), Pinyin::MarkMissing, 255, "B?J"},
        // A lone lead byte at the end is no character.
        {QByteArray("AB\xB0"), 0, 255, "AB"},
        {QByteArray("AB\xB0"), Pinyin::MarkMissing, 255, "AB?"},
        {QByteArray("\xB0"
                    "1"),
         0, 255, "1"}, // lead byte before a byte below 0x40
        // Numerals of row A2 and Greek letters of row A6.
        {gbk("①⑿Ⅻ"), 0, 255, "11212"},
        {gbk("αΘω"), 0, 255, "ATHO"},
        {gbk("〇"), Pinyin::FullSyllables, 255, "LING"},
        // Full syllables with ü.
        {gbk("女绿"), Pinyin::FullSyllables, 255, "NVLV"},
        {gbk("工商银行股份有限公司"), 0, 5, "GSYHG"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pinyin::gbkToPinyin(c.bytes, c.flags, c.max), QString::fromLatin1(c.expected))
            << c.bytes.toHex().constData() << " flags " << c.flags;
        const QString text = Gbk::decode(c.bytes);
        if (!text.contains(QChar::ReplacementCharacter)) {
            EXPECT_EQ(Pinyin::textToPinyin(text, c.flags, c.max), QString::fromLatin1(c.expected))
                << text.toStdString() << " flags " << c.flags;
        }
    }
}

TEST(Pinyin, ReadingsOfPolyphonesAndOverrides) {
    // Each character has one reading: the one clerks type in unit names.
    const struct {
        const char* ch;
        const char* syllable;
    } cases[] = {
        // overridden readings
        {"行", "HANG"},
        {"长", "CHANG"},
        {"重", "CHONG"},
        {"厦", "XIA"},
        {"藏", "ZANG"},
        {"都", "DU"},
        {"地", "DI"},
        {"曾", "ZENG"},
        {"番", "PAN"},
        // polyphones whose most common reading is kept
        {"朝", "CHAO"},
        {"乐", "LE"},
        {"单", "DAN"},
        {"会", "HUI"},
        {"沈", "SHEN"},
        {"区", "QU"},
        {"莞", "GUAN"},
        {"大", "DA"},
        {"和", "HE"},
        // common characters
        {"啊", "A"},
        {"中", "ZHONG"},
        {"国", "GUO"},
        {"银", "YIN"},
        {"款", "KUAN"},
        {"公", "GONG"},
        {"司", "SI"},
        {"鑫", "XIN"},
        {"圳", "ZHEN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pinyin::textToPinyin(QString::fromUtf8(c.ch), Pinyin::FullSyllables, 255),
                  QString::fromLatin1(c.syllable))
            << c.ch;
    }
    EXPECT_EQ(Pinyin::textToPinyin(QStringLiteral("重庆长安汽车厦门分公司"), 0, 255),
              QStringLiteral("CQCAQCXMFGS"));
    EXPECT_EQ(Pinyin::syllable(0xD6, 0xD0), QStringLiteral("zhong"));
    EXPECT_EQ(Pinyin::syllable(0xD0, 0xD0), QStringLiteral("hang"));
}

TEST(Pinyin, UnitAndPlaceNamesReadAsTheyAreSaid) {
    // Characters the dictionary gives another initial (the GB2312 review's decisions).
    const struct {
        const char* name;
        const char* initials;
    } cases[] = {
        {"轧钢", "ZG"}, {"畜牧", "XM"}, {"伺服", "SF"}, {"黄埔", "HP"}, {"泊头", "BT"}, {"华晟", "HS"},
        {"乙炔", "YQ"}, {"番茄", "PQ"}, {"果脯", "GF"}, {"蛤蜊", "GL"}, {"止咳", "ZK"}, {"傀儡", "KL"},
        {"呼吁", "HY"}, {"辗转", "ZZ"}, {"脊椎", "JZ"}, {"开拓", "KT"}, {"著名", "ZM"}, {"什邡", "SF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pinyin::textToPinyin(QString::fromUtf8(c.name), 0, 255), QString::fromLatin1(c.initials))
            << c.name;
    }
    EXPECT_EQ(Pinyin::textToPinyin(QStringLiteral("佛山"), Pinyin::FullSyllables, 255),
              QStringLiteral("FOSHAN"));
}

TEST(Pinyin, BytesOutsideGbkHaveNoPinyin) {
    const struct {
        QByteArray bytes;
        const char* marked; // with MarkMissing
    } cases[] = {
        {QByteArray("\xFF\xA1"), "?"}, // lead 0xFF lies beyond the table
        {QByteArray("\xFE\xFF"), "?"}, // trail 0xFF, last row: would read past the end
        {QByteArray("\xB0\xFF"), "?"}, // trail 0xFF in the middle: would read the next row
        {QByteArray("\xB0\x7F"), "?"}, // no GBK trail
        {QByteArray("\xA2\xFF"), "?"}, // numeral row, outside the numerals
        {QByteArray("\xA3\x50"), "?"}, // full-width row, outside full-width ASCII
        {QByteArray("\xA3\xFF"), "?"},
        {QByteArray("\xA6\xF0"), ""},       // Greek row, outside the letters: nothing
        {QByteArray("\xA6\xFF"), "?"},      // ... but a trail outside GBK is no character
        {QByteArray("\xFF\xFF\xFF"), "??"}, // a pair, then a lone byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pinyin::gbkToPinyin(c.bytes, Pinyin::MarkMissing, 255), QString::fromLatin1(c.marked))
            << c.bytes.toHex().constData();
        EXPECT_EQ(Pinyin::gbkToPinyin(c.bytes, 0, 255), QString()) << c.bytes.toHex().constData();
    }
    // Every pair of bytes, in every mode: never more than a few characters, never a read
    // outside the tables (the sanitizer build watches this loop).
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int trail = 0; trail <= 0xFF; ++trail) {
            const QByteArray pair = twoBytes(lead, trail);
            for (int flags = 0; flags <= 7; ++flags) {
                ASSERT_LE(Pinyin::gbkToPinyin(pair, flags, 255).size(), 6) << lead << " " << trail;
            }
        }
    }
    // Text that GBK cannot hold.
    EXPECT_EQ(Pinyin::textToPinyin(QStringLiteral("中😀国\uFFFD"), Pinyin::MarkMissing, 255),
              QStringLiteral("Z?G?"));
    EXPECT_EQ(Pinyin::textToPinyin(QStringLiteral("中😀国"), 0, 255), QStringLiteral("ZG"));
}

TEST(Pinyin, TextAndBytesAgreeOverTheWholeGbkRange) {
    int withReading = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const QByteArray pair = twoBytes(lead, trail);
            const QString text = Gbk::decode(pair);
            if (text.size() != 1 || text.at(0) == QChar::ReplacementCharacter) {
                continue;
            }
            const int flags = Pinyin::FullSyllables | Pinyin::MarkMissing | Pinyin::KeepOthers;
            const QString fromBytes = Pinyin::gbkToPinyin(pair, flags, 255);
            ASSERT_EQ(Pinyin::textToPinyin(text, flags, 255), fromBytes) << lead << " " << trail;
            if (!Pinyin::syllable(lead, trail).isEmpty()) {
                ++withReading;
            }
        }
    }
    // Every hanzi of GBK (about 21,000) but a few rare ones.
    EXPECT_GT(withReading, 20800);
}
