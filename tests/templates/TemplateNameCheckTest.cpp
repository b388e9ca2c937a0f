/*
 * Checks how new template names are judged and how the store treats names it must not use as
 * files. The first test runs `checkNewName` over a table of typed names against two existing ones.
 * An accepted name comes back trimmed through the out parameter with an empty message. A refused
 * one leaves the out parameter alone and gets a message with a fixed prefix and a hint. The second
 * test sends unsafe names to every store write and read, then checks that no stray file appeared.
 * It also shows an older bracketed name that still gets its own file but no section in
 * Brevanta.ini.
 */
#include "templates/TemplateNameCheck.h"
#include "TemplateTestSupport.h"
#include "templates/TemplateStore.h"

using namespace hj::templates;

TEST(TemplateNameCheck, NewNames) {
    // "abc" is refused as a duplicate of "Abc", so the duplicate check ignores case.
    const QStringList existing = {QStringLiteral("工行转账支票"), QStringLiteral("Abc")};
    const struct {
        QString typed;
        bool accepted;
        QString name;     // the name kept when accepted
        const char* hint; // part of the message when refused
    } cases[] = {
        {QStringLiteral("建行现金支票"), true, QStringLiteral("建行现金支票"), ""},
        {QStringLiteral("  建行 现金支票 "), true, QStringLiteral("建行 现金支票"), ""},
        {QStringLiteral("v1.2"), true, QStringLiteral("v1.2"), ""},
        {QString(), false, {}, "不能为空"},
        {QStringLiteral("   "), false, {}, "不能为空"},
        {QStringLiteral("a/b"), false, {}, "字符"},
        {QStringLiteral("a\\b"), false, {}, "字符"},
        {QStringLiteral(".."), false, {}, ".."},
        {QStringLiteral("a..b"), false, {}, ".."},
        {QStringLiteral("a\"b"), false, {}, "字符"},
        {QStringLiteral("a'b"), false, {}, "字符"},
        {QStringLiteral("[新]"), false, {}, "字符"},
        {QStringLiteral("a]b"), false, {}, "字符"},
        {QStringLiteral("a:b"), false, {}, "字符"},
        {QStringLiteral("a*b?"), false, {}, "字符"},
        {QStringLiteral("a<b>|"), false, {}, "字符"},
        {QStringLiteral("a\nb"), false, {}, "控制字符"},
        {QStringLiteral("a\tb"), false, {}, "控制字符"},
        {QStringLiteral("a") + QChar(0x7f), false, {}, "控制字符"},
        {QStringLiteral("main"), false, {}, "保留"},
        {QStringLiteral("MAIN"), false, {}, "保留"},
        {QStringLiteral(" 模版列表 "), false, {}, "保留"},
        {QStringLiteral("显示隐藏列"), false, {}, "保留"},
        {QStringLiteral("工行转账支票"), false, {}, "已经有"},
        {QStringLiteral("abc"), false, {}, "已经有"},
        {QStringLiteral("😀票据"), false, {}, "GBK"},
        {QString(100, u'票'), false, {}, "太长"},
    };
    for (const auto& c : cases) {
        // Seeded with a sentinel so a refusal can be seen to leave the out parameter unchanged.
        QString name = QStringLiteral("untouched");
        QString message;
        const bool ok = TemplateNameCheck::checkNewName(c.typed, existing, name, message);
        EXPECT_EQ(ok, c.accepted) << c.typed.toStdString();
        if (c.accepted) {
            EXPECT_EQ(name, c.name);
            EXPECT_TRUE(message.isEmpty());
        } else {
            EXPECT_EQ(name, QStringLiteral("untouched"));
            EXPECT_TRUE(message.startsWith(QStringLiteral("输入的名称不合适"))) << message.toStdString();
            // The hint is kept as UTF-8 bytes and decoded here; accepted cases carry an empty hint
            // that is never checked.
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.hint))) << message.toStdString();
        }
    }
}

// Whatever a caller passes, no file lands outside 票据模版 or as "票据模版/.ini".
TEST(TemplateNameCheck, StoreRefusesUnsafeNames) {
    hj::test::ProgramDir dir;
    TemplateStore store(dir.path());
    for (const QString& bad : {QString(), QStringLiteral(" "), QStringLiteral("../evil"),
                               QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral("x\ny")}) {
        EXPECT_FALSE(
            store.WriteModelOption(bad, TemplateStore::OptionBool, QStringLiteral("使用留言"), true));
        // Each refusal leaves a reason in `errorString`, not just a false result.
        EXPECT_FALSE(store.errorString().isEmpty());
        EXPECT_FALSE(store.saveLayout(bad, LayoutTable()));
        EXPECT_FALSE(store.savePrintSettings(bad, PrintSettings()));
        EXPECT_FALSE(store.writeBillNumber(bad, QStringLiteral("1")));
        // A refused name reads as a missing template rather than touching any file.
        EXPECT_EQ(store.GetModelType(bad), kModelTypeMissing);
    }
    EXPECT_FALSE(dir.exists(QStringLiteral("票据模版/.ini")));
    EXPECT_FALSE(dir.exists(QStringLiteral("票据模版/.set")));
    EXPECT_FALSE(dir.exists(QStringLiteral("evil.ini")));
    EXPECT_FALSE(dir.exists(QStringLiteral("Brevanta.ini")));
    // Older names with characters new names may not take still work as files…
    EXPECT_TRUE(store.WriteModelOption(QStringLiteral("工行[旧]"), TemplateStore::OptionInteger,
                                       QStringLiteral("打印份数"), 2));
    // The file is written in GBK with CRLF line ends under the 选项设置 section, which is why it is
    // compared through `text`.
    EXPECT_EQ(dir.text(QStringLiteral("票据模版/工行[旧].ini")),
              QStringLiteral("[选项设置]\r\n打印份数=2\r\n"));
    // …but "]" cannot head a section of Brevanta.ini.
    EXPECT_FALSE(store.writeBillNumber(QStringLiteral("工行[旧]"), QStringLiteral("5")));
    EXPECT_TRUE(store.errorString().contains(QStringLiteral("]")));
}
