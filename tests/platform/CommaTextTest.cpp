#include "platform/CommaText.h"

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
