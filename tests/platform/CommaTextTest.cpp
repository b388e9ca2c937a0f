#include "platform/CommaText.h"
#include "platform/Gbk.h"

#include <gtest/gtest.h>

namespace CommaText = hj::platform::CommaText;

TEST(CommaText, ParseTable) {
    const struct {
        const char* line;
        std::vector<const char*> fields;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"a,b", {"a", "b"}},
        {"a, b", {"a", "b"}}, // blanks after a comma are skipped
        {"a ,b", {"a", "b"}},
        {"\"a b\",c d", {"a b", "c", "d"}}, // an unquoted blank splits a field
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}}, // trailing comma as the very last character
        {"a, ", {"a"}},    // ... but not when blanks follow it
        {"\"x\"\"y\"", {"x\"y"}},
        {"\"open quote, rest", {"open quote, rest"}}, // unterminated quote takes the rest
        {"  lead,\ttab", {"lead", "tab"}},
        {"\"\",\"\"", {"", ""}},
        {"中文,\"带,逗号\",末", {"中文", "带,逗号", "末"}},
        {",a", {"", "a"}},
        {"\"a\"\"b\"c,d", {"a\"b", "c", "d"}}, // text after a closing quote starts a field
        {"\"q\" , \"r\",", {"q", "r", ""}},
    };
    for (const auto& c : cases) {
        QStringList expected;
        for (const char* f : c.fields) {
            expected << QString::fromUtf8(f);
        }
        const QString line = QString::fromUtf8(c.line);
        EXPECT_EQ(CommaText::parse(line), expected) << c.line;
        // field() walks only as far as it needs, with the same result.
        for (qsizetype n = -1; n <= expected.size() + 1; ++n) {
            EXPECT_EQ(CommaText::field(line, n), expected.value(n)) << c.line << " field " << n;
        }
    }
    EXPECT_EQ(CommaText::field(QStringLiteral("\"a b\",c d"), 1), QStringLiteral("c"));
    EXPECT_EQ(CommaText::field(QStringLiteral("\"a b\",c d"), 2), QStringLiteral("d"));
    EXPECT_EQ(CommaText::field(QStringLiteral("a,b"), -1), QString());
    EXPECT_EQ(CommaText::field(QStringLiteral("a,b"), 2), QString());

    // The same lines as GBK bytes: the byte walk finds the same fields in place.
    for (const auto& c : cases) {
        const QString line = QString::fromUtf8(c.line);
        QByteArray bytes;
        ASSERT_TRUE(hj::platform::Gbk::encode(line, bytes));
        CommaText::FieldSpan found[8];
        const qsizetype n = CommaText::spans(bytes, found, 8);
        ASSERT_EQ(n, qsizetype(c.fields.size())) << c.line;
        for (qsizetype i = 0; i < n; ++i) {
            EXPECT_EQ(hj::platform::Gbk::decode(CommaText::spanBytes(bytes, found[i])),
                      QString::fromUtf8(c.fields[std::size_t(i)]))
                << c.line << " field " << i;
        }
    }
}

TEST(CommaText, GbkSecondBytesNeverEndAField) {
    // 乗 is 81 81 ... and many characters have a second byte in 0x40-0x7E, where ASCII
    // letters live: none of them is a quote, a comma or a blank.
    const QString line = QStringLiteral("\"丂乗,亐\" 腀腅,\"兀\"\"嗀\",€x");
    QByteArray bytes;
    ASSERT_TRUE(hj::platform::Gbk::encode(line, bytes));
    CommaText::FieldSpan found[8];
    const QStringList expected = CommaText::parse(line);
    ASSERT_EQ(CommaText::spans(bytes, found, 8), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(hj::platform::Gbk::decode(CommaText::spanBytes(bytes, found[i])), expected.at(i));
    }
    // More fields than room: the count is still the whole line's.
    EXPECT_EQ(CommaText::spans(bytes, found, 1), expected.size());
}

TEST(CommaText, WriteThenReadRoundTrip) {
    const QStringList fields = {
        QStringLiteral("北京 分公司"), QStringLiteral("say \"hi\""), QStringLiteral("a,b"),     QString(),
        QStringLiteral("  lead"),      QStringLiteral("普通"),       QStringLiteral("1,234.50")};
    EXPECT_EQ(CommaText::parse(CommaText::joinQuoted(fields)), fields);
    EXPECT_EQ(CommaText::parse(CommaText::joinMinimal(fields)), fields);
    EXPECT_EQ(
        CommaText::joinMinimal({QStringLiteral("1"), QStringLiteral("出票日期"), QStringLiteral("a b")}),
        QStringLiteral("1,出票日期,\"a b\""));
    EXPECT_EQ(CommaText::joinQuoted({QStringLiteral("x\"y"), QString()}), QStringLiteral("\"x\"\"y\",\"\""));
}

TEST(CommaText, LineBreaksInAFieldNeverSplitTheRecord) {
    const QString line = CommaText::joinQuoted({QStringLiteral("第一行\r\n第二行"), QStringLiteral("b")});
    EXPECT_FALSE(line.contains(u'\n'));
    EXPECT_FALSE(line.contains(u'\r'));
    EXPECT_EQ(CommaText::parse(line), QStringList({QStringLiteral("第一行 第二行"), QStringLiteral("b")}));
}

TEST(CommaText, ParseOfTheFirstFieldsStopsThere) {
    for (const char* line :
         {"", "a", "a,b,c,d,e", "\"x,y\",\"q\"\"r\", s t,,", "中文,\"带,逗号\",末", "\"open, rest"}) {
        const QStringList all = CommaText::parse(QString::fromUtf8(line));
        for (qsizetype count = 0; count <= 6; ++count) {
            EXPECT_EQ(CommaText::parse(QString::fromUtf8(line), count), all.mid(0, count))
                << line << " " << count;
        }
    }
}
