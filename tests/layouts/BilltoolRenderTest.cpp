// billtool render: a cheque from the default cheque template to a PDF on the template's
// paper, a PNG and a trace, run as a person would run the tool.
#include "platform/Gbk.h"
#include "support/PdfCheck.h"
#include "support/ScratchDir.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

const QString kBilltool = QStringLiteral(HJ_BINARY_DIR "/bin/billtool");

QString sampleJson(const char* kind) {
    return QString::fromStdString((hj::test::fixtureDir("layouts") / (std::string(kind) + ".json")).string());
}

using hj::test::ToolRun;

ToolRun billtool(const QStringList& args) {
    return hj::test::runTool(kBilltool, args);
}

// Page width and height in points, from pdfinfo.
QSizeF pdfPageSize(const QString& pdf) {
    QString info;
    if (hj::test::runProgram(QStringLiteral("pdfinfo"), {pdf}, &info) != 0) {
        return {};
    }
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)")).match(info);
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

class BilltoolRender : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(kBilltool)) << kBilltool.toStdString();
        m_dir = QString::fromStdString(m_scratch.path().string()) + QStringLiteral("/票据模版");
        ASSERT_TRUE(QDir().mkpath(m_dir));
    }
    // A template settings file in GBK with CRLF lines; no layout file, so the kind's
    // default table stands in.
    static void writeGbk(const QString& path, const QString& text) {
        QByteArray bytes;
        ASSERT_TRUE(hj::platform::Gbk::encode(QString(text).replace(u'\n', QStringLiteral("\r\n")), bytes));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void writeIni(const QString& name, const QString& text) {
        writeGbk(m_dir + u'/' + name + QStringLiteral(".ini"), text);
    }
    QString out(const char* file) const { return QString::fromStdString(m_scratch.file(file)); }

    hj::test::ScratchDir m_scratch;
    QString m_dir;
};

} // namespace

TEST_F(BilltoolRender, ChequeFromTheDefaultTemplateToAPdfOnTheTemplatesPaper) {
    writeIni(QStringLiteral("转账支票"),
             QStringLiteral("[打印设置]\n纸张尺寸=3\n其他纸张索引=300-支票 241x93mm\n"
                            "货币名称=人民币\n[选项设置]\n模版类型=0\n"));
    const QString pdf = out("cheque.pdf");
    const ToolRun r =
        billtool({QStringLiteral("render"), QStringLiteral("--template"), m_dir + QStringLiteral("/转账支票"),
                  QStringLiteral("--input"), sampleJson("cheque"), QStringLiteral("--pdf"), pdf});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QSizeF size = pdfPageSize(pdf);
    EXPECT_NEAR(size.width(), 241 / 25.4 * 72, 0.5);
    EXPECT_NEAR(size.height(), 93 / 25.4 * 72, 0.5);

    // The payee's ink where the default cheque table puts 收款人 (790, 210).
    const QImage page = hj::test::rasterPdf(pdf, out("page"));
    ASSERT_FALSE(page.isNull());
    const QRect payee = hj::test::inkBox(page, QRect(780, 200, 600, 50));
    ASSERT_FALSE(payee.isNull());
    EXPECT_NEAR(payee.left(), 790, 5);

    // The same as a PNG at 100 dpi: the paper's size in pixels, with ink.
    const QString png = out("cheque.png");
    const ToolRun p =
        billtool({QStringLiteral("render"), QStringLiteral("--template"), m_dir + QStringLiteral("/转账支票"),
                  QStringLiteral("--input"), sampleJson("cheque"), QStringLiteral("--png"), png,
                  QStringLiteral("--dpi"), QStringLiteral("100")});
    ASSERT_EQ(p.code, 0) << p.err.toStdString();
    const QImage image(png);
    EXPECT_EQ(image.size(), QSize(949, 366));
    EXPECT_FALSE(hj::test::inkBox(image, image.rect()).isNull());
}

TEST_F(BilltoolRender, TraceListsItemsInTenthsOfAMillimetre) {
    // No settings file at all: the kind comes from the input, the paper is A4. The
    // program folder's print settings apply (金额大写类型 1: style 2 capitals).
    writeGbk(QString::fromStdString(m_scratch.file("Brevanta.ini")),
             QStringLiteral("[Main]\n金额大写类型=1\n"));
    const ToolRun r =
        billtool({QStringLiteral("render"), QStringLiteral("--template"), m_dir + QStringLiteral("/无设置"),
                  QStringLiteral("--input"), sampleJson("cheque"), QStringLiteral("--trace")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 20);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("text 945,155 \"贰零壹玖\" 黑体 10pt")))
        << lines[0].toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("text 790,210 \"北京市海淀区华信科技发展有限公司\"")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("text 810,290 \"壹拾万零叁仟零肆拾元零伍角陆分\"")))
        << r.out.toStdString();

    const QString pdf = out("a4.pdf");
    ASSERT_EQ(
        billtool({QStringLiteral("render"), QStringLiteral("--template"), m_dir + QStringLiteral("/无设置"),
                  QStringLiteral("--input"), sampleJson("cheque"), QStringLiteral("--pdf"), pdf})
            .code,
        0);
    const QSizeF size = pdfPageSize(pdf);
    EXPECT_NEAR(size.width(), 595.3, 0.5);
    EXPECT_NEAR(size.height(), 841.9, 0.5);
}

TEST_F(BilltoolRender, RefusesWhatItCannotDraw) {
    // Templates kept in any folder, not only a program folder's 票据模版.
    const QString elsewhere = QString::fromStdString(m_scratch.file("模版副本"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    writeGbk(elsewhere + QStringLiteral("/电汇.ini"), QStringLiteral("[选项设置]\n模版类型=4\n"));
    const QString tmpl = elsewhere + QStringLiteral("/电汇");
    const struct {
        QStringList args;
        int code;
        const char* message;
    } cases[] = {
        // The template is a wire transfer; the input says cheque.
        {{QStringLiteral("--input"), sampleJson("cheque"), QStringLiteral("--trace")}, 1, "不符"},
        {{QStringLiteral("--input"), sampleJson("wire"), QStringLiteral("--kind"), QStringLiteral("cheque"),
          QStringLiteral("--trace")},
         1,
         "不符"},
        {{QStringLiteral("--input"), sampleJson("wire")}, 2, "只能选一个"},
        {{QStringLiteral("--input"), sampleJson("wire"), QStringLiteral("--png"), QStringLiteral("x.png"),
          QStringLiteral("--dpi"), QStringLiteral("0")},
         2,
         "--dpi"},
        {{QStringLiteral("--input"), QStringLiteral("/nonexistent.json"), QStringLiteral("--trace")},
         1,
         "无法读取"},
    };
    for (const auto& c : cases) {
        const ToolRun r =
            billtool(QStringList{QStringLiteral("render"), QStringLiteral("--template"), tmpl} + c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    }
    // The wire sample on its own template draws.
    const ToolRun ok = billtool({QStringLiteral("render"), QStringLiteral("--template"), tmpl,
                                 QStringLiteral("--input"), sampleJson("wire"), QStringLiteral("--trace")});
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    EXPECT_TRUE(ok.out.contains(QStringLiteral("\"√\"")));
}

// What lies past the edges of the template's paper is named on standard error, in every
// output mode; the output is made all the same.
TEST_F(BilltoolRender, ItemsOffThePaperAreNamedOnStandardError) {
    // A stored cheque template without a paper prints on A4 fed lengthwise, 210 mm wide:
    // the 分 digit of 小写金额 sits at 210 mm, a long bank name in 付款行名称 runs past it.
    writeIni(QStringLiteral("旧支票"), QStringLiteral("[选项设置]\n模版类型=0\n"));
    // The own paper a new cheque template gets holds everything.
    writeIni(QStringLiteral("新支票"),
             QStringLiteral("[打印设置]\n纸张尺寸=3\n其他纸张索引=256-模版纸张 225.0x74.0mm\n"
                            "[选项设置]\n模版类型=0\n"));
    // The sample cheque drawn on a bank whose name fills 付款行名称's box (170 to 220 mm).
    QFile sample(sampleJson("cheque"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QString longBank = out("long-bank.json");
    QFile changed(longBank);
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write(QString::fromUtf8(sample.readAll())
                      .replace(QStringLiteral("工行北京海淀支行"),
                               QStringLiteral("中国工商银行股份有限公司北京海淀支行"))
                      .toUtf8());
    changed.close();
    // A deposit slip on A3: only its rows parked at 9900 lie off the sheet, on purpose.
    writeIni(QStringLiteral("进账单"), QStringLiteral("[打印设置]\n纸张尺寸=1\n[选项设置]\n模版类型=2\n"));
    const struct {
        const char* name;
        QString input;
        QStringList mode;
        QStringList named;
    } cases[] = {
        {"旧支票", longBank, {QStringLiteral("--trace")}, {"小写金额（分位）", "付款行名称"}},
        {"旧支票",
         sampleJson("cheque"),
         {QStringLiteral("--png"), out("old.png"), QStringLiteral("--dpi"), "50"},
         {"小写金额（分位）"}},
        {"旧支票", longBank, {QStringLiteral("--pdf"), out("old.pdf")}, {"小写金额（分位）", "付款行名称"}},
        {"新支票", longBank, {QStringLiteral("--pdf"), out("new.pdf")}, {}},
        {"进账单", sampleJson("deposit-slip"), {QStringLiteral("--trace")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.mode.first().toStdString());
        const ToolRun r = billtool(QStringList{QStringLiteral("render"), QStringLiteral("--template"),
                                               m_dir + u'/' + QString::fromUtf8(c.name),
                                               QStringLiteral("--input"), c.input} +
                                   c.mode);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        if (c.named.isEmpty()) {
            EXPECT_FALSE(r.err.contains(QStringLiteral("超出了纸张"))) << r.err.toStdString();
            continue;
        }
        EXPECT_TRUE(r.err.contains(QStringLiteral("超出了纸张“A4”的边缘"))) << r.err.toStdString();
        for (const QString& item : c.named) {
            EXPECT_TRUE(r.err.contains(item)) << item.toStdString() << " in " << r.err.toStdString();
        }
        // Items on the sheet are not named.
        EXPECT_FALSE(r.err.contains(QStringLiteral("收款人"))) << r.err.toStdString();
    }
    EXPECT_TRUE(QFile::exists(out("old.png")));
    EXPECT_TRUE(QFile::exists(out("old.pdf")));
}
