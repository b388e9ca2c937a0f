#include "platform/Gbk.h"

#include <gtest/gtest.h>

using hj::platform::Gbk;

TEST(Gbk, RoundTripOfChineseAsciiAndEuro) {
    const QString text = QStringLiteral("衡笺 abc ￥1,234.50 € 〇");
    QByteArray bytes;
    ASSERT_TRUE(Gbk::encode(text, bytes));
    EXPECT_EQ(Gbk::decode(bytes), text);
    // Code page 936 holds the euro sign as the single byte 0x80.
    ASSERT_TRUE(Gbk::encode(QStringLiteral("€"), bytes));
    EXPECT_EQ(bytes, QByteArray("\x80"));
    EXPECT_EQ(Gbk::byteLength(QChar(0x20AC)), 1);
    EXPECT_EQ(Gbk::byteLength(QChar(u'￥')), 2);
    ASSERT_TRUE(Gbk::encode(QStringLiteral("中"), bytes));
    EXPECT_EQ(bytes, QByteArray("\xd6\xd0"));
}

TEST(Gbk, InvalidBytesReadAsReplacementCharacters) {
    // A lone lead byte at the end, and 0xFF, which starts nothing.
    EXPECT_EQ(Gbk::decode(QByteArray("ok\xb0")), QStringLiteral("ok\uFFFD"));
    EXPECT_EQ(Gbk::decode(QByteArray("\xff\xa1\xa1"
                                     "end")),
              QStringLiteral("\uFFFD\u3000end"));
}

TEST(Gbk, UnencodableCharactersAreReportedNeverReplaced) {
    QByteArray bytes("stale");
    QString bad;
    // An emoji (surrogate pair) and a Korean syllable cannot be held in GBK.
    EXPECT_FALSE(Gbk::encode(QStringLiteral("付款😀人한😀"), bytes, &bad));
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(bad, QStringLiteral("😀한"));
    EXPECT_FALSE(Gbk::canEncode(QStringLiteral("한")));
    EXPECT_EQ(Gbk::byteLength(QChar(0xD55C)), 0);
}
