// Which encoding one of the program's own files is in: GBK as the program writes it, or the
// UTF-8 an editor leaves when a clerk adds a line by hand.
#include "platform/StoredText.h"
#include "platform/Gbk.h"

#include <QFile>
#include <QRandomGenerator>
#include <filesystem>
#include <gtest/gtest.h>

using hj::platform::Gbk;
using hj::platform::StoredText;
using Encoding = StoredText::Encoding;

namespace {

QByteArray gbk(const QString& text) {
    QByteArray bytes;
    EXPECT_TRUE(Gbk::encode(text, bytes)) << text.toStdString();
    return bytes;
}

// Texts as the program's files hold them: settings, template options, address-book, usage
// and word-list lines, with rare, traditional and full-width characters among them.
const char* const kTexts[] = {
    "[支票类模版]\r\n票据号码=00012345\r\n默认本单位索引=1\r\n",
    "[Main]\r\n证件名称=居民身份证\r\n发证机关=公安局\r\n身份证号=110101190001010000\r\n",
    "[模版列表]\r\n支票类总数=2\r\n支票类1=支票类模版\r\n支票类2=建行 现金支票\r\n",
    "[快递单类模版]\r\n票据号码=EMS1234567890CN\r\n快递单经办人=王喆\r\n",
    "[选项设置]\r\n模版类型=7\r\n第1组标记组名=业务类型\r\n第1组标记1=文件\r\n第1组标记2=物品\r\n",
    "\"北京市某某贸易有限公司\",\"某某贸易\",\"0200001234567890123\",\"中国工商银行北京海淀支行\","
    "\"102100000001\"",
    "\"上海浦东发展银行\",\"\",\"6225888812345678\",\"浦发银行上海分行营业部\",\"\",\"200120\",\"上海\","
    "\"浦东新区\"",
    "货款\r\n备用金\r\n",
    "财务部\r\n采购部\r\n",
    "元",
    "书籍",
    "\"文件\"\r\n\"样品\"\r\n\"合同\"\r\n",
    "李堃、朱镕基、王喆",         // names with characters outside GB2312
    "銀行帳號：臺灣",             // traditional characters
    "（注：本单位，请勿折叠！）", // full-width punctuation
    "ＡＢＣ有限公司　第１号",     // full-width letters and digits
    "￥1,234.50元 № 123 ★ §2",    // symbols
    "Café 北京分店",              // Latin with an accent
    "律师 lǜ shī",                // pinyin letters
    "Москва 莫斯科分行，αβγ",     // Cyrillic and Greek
    "备注=支票存根联,第2联",
    "序号,打印项目,是否打印,距左端,距上端,宽度,间距,字号,字体,自动缩小",
    ",出票日期,打印,400,140,0,45,12,宋体,否\r\n,收款人,打印,300,200,1200,0,12,黑体,是\r\n",
};

} // namespace

TEST(StoredText, RealTextsAreToldApartInBothEncodings) {
    for (const char* t : kTexts) {
        const QString text = QString::fromUtf8(t);
        SCOPED_TRACE(t);
        const StoredText::Reading asGbk = StoredText::detect(gbk(text));
        EXPECT_EQ(asGbk.encoding, Encoding::Gbk);
        EXPECT_FALSE(asGbk.undecided);
        EXPECT_EQ(StoredText::decode(gbk(text)), text);

        const QByteArray utf8 = text.toUtf8();
        const StoredText::Reading asUtf8 = StoredText::detect(utf8);
        EXPECT_EQ(asUtf8.encoding, Encoding::Utf8);
        EXPECT_FALSE(asUtf8.mark);
        EXPECT_EQ(StoredText::decode(utf8), text);

        const QByteArray marked = QByteArray("\xEF\xBB\xBF") + utf8;
        StoredText::Reading reading;
        EXPECT_EQ(StoredText::decode(marked, &reading), text);
        EXPECT_EQ(reading.encoding, Encoding::Utf8);
        EXPECT_TRUE(reading.mark);
    }
}

// Two-byte UTF-8 letters and GBK hanzi share their bytes: a UTF-8 text of nothing but
// Latin, Greek or Cyrillic letters with accents reads as the GBK hanzi (the program's
// text is Chinese), and goes back byte for byte.
TEST(StoredText, AsciiAndTextGbkCannotHoldReadAsTheyShould) {
    EXPECT_EQ(StoredText::detect("[Main]\r\nkey=1\r\n").encoding, Encoding::Gbk);
    EXPECT_EQ(StoredText::detect("").encoding, Encoding::Gbk);
    // An emoji in a hand-written note: only UTF-8 can be meant.
    EXPECT_EQ(StoredText::detect(QStringLiteral("备注=请勿折叠🙂").toUtf8()).encoding,
              Encoding::Utf8);
    // A mark followed by bytes that are no UTF-8 is still the editor's mark.
    EXPECT_EQ(StoredText::detect("\xEF\xBB\xBF\xD6\xD0").encoding, Encoding::Utf8);
    const QByteArray letters = QStringLiteral("lǜ shī lǚ xíng").toUtf8();
    EXPECT_EQ(StoredText::detect(letters).encoding, Encoding::Gbk);
    EXPECT_FALSE(StoredText::detect(letters).undecided);
    EXPECT_EQ(gbk(StoredText::decode(letters)), letters);
}

// Every GBK file the tests hold of the program's own kinds (settings, templates, logs, task
// and list files) reads as GBK still.
TEST(StoredText, EveryGbkFixtureReadsAsGbk) {
    int files = 0;
    for (const char* area : {"mainwindow", "platform", "records", "templates"}) {
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(std::filesystem::path(HJ_TEST_DATA) / area)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() ||
                (ext != ".ini" && ext != ".set" && ext != ".txt" && ext != ".tsk")) {
                continue;
            }
            QFile f(QString::fromStdString(entry.path().string()));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const StoredText::Reading r = StoredText::detect(f.readAll());
            EXPECT_EQ(r.encoding, Encoding::Gbk) << entry.path();
            EXPECT_FALSE(r.undecided) << entry.path();
            ++files;
        }
    }
    EXPECT_GT(files, 30);
}

// Short random texts of GB2312's hanzi, with or without a separator after them: GBK text
// never reads as UTF-8, and UTF-8 text of the common hanzi never as GBK.
TEST(StoredText, RandomChineseIsNeverTakenForTheOtherEncoding) {
    QString common;
    QString all;
    for (int lead = 0xB0; lead <= 0xF7; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const char pair[2] = {char(lead), char(trail)};
            const QString c = Gbk::decode(pair, 2);
            if (c.size() == 1 && c != QChar::ReplacementCharacter &&
                !(c[0] >= u'\uE000' && c[0] <= u'\uF8FF')) {
                all += c;
                if (lead <= 0xD7) {
                    common += c;
                }
            }
        }
    }
    ASSERT_GT(common.size(), 3700);
    QRandomGenerator random(42);
    const QString separators[] = {QString(),           QStringLiteral("\r\n"), QStringLiteral("="),
                                  QStringLiteral(","), QStringLiteral("A"),    QStringLiteral("\"")};
    int gbkAsUtf8 = 0;
    int utf8AsGbk = 0;
    for (int i = 0; i < 20000; ++i) {
        QString fromAll;
        QString fromCommon;
        const int length = random.bounded(1, 7);
        for (int k = 0; k < length; ++k) {
            fromAll += all[random.bounded(int(all.size()))];
            fromCommon += common[random.bounded(int(common.size()))];
        }
        const QString& separator = separators[random.bounded(6)];
        gbkAsUtf8 += StoredText::detect(gbk(fromAll + separator)).encoding == Encoding::Utf8;
        utf8AsGbk += StoredText::detect((fromCommon + separator).toUtf8()).encoding == Encoding::Gbk;
    }
    EXPECT_EQ(gbkAsUtf8, 0);
    EXPECT_EQ(utf8AsGbk, 0);
}

TEST(StoredText, Utf8IsCheckedStrictly) {
    const struct {
        const char* bytes;
        bool valid;
    } cases[] = {
        {"abc", true},
        {"\xC3\xA9", true},          // é
        {"\xE4\xB8\xAD", true},      // 中
        {"\xF0\x9F\x99\x82", true},  // an emoji
        {"\xC0\x80", false},         // overlong
        {"\xE0\x80\xAF", false},     // overlong
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xE4\xB8", false},         // cut short
        {"\xD6\xD0", false},         // GBK 中
        {"\xFF", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoredText::isUtf8(c.bytes), c.valid) << c.bytes;
    }
    bool multibyte = true;
    EXPECT_TRUE(StoredText::isUtf8("plain", &multibyte));
    EXPECT_FALSE(multibyte);
}
