/*
 * Checks how bill inputs are read from JSON. Each kind's sample file must name exactly the fields
 * that kind takes. It must read both with no kind given and with its own kind, and its values must
 * reach the typed structs. Faulty documents must be refused with a message that names the
 * offending key. Kinds must also be found from their names and from stored model type numbers.
 * keysOf flattens nested objects so that field paths can be compared with billInputKeys as sorted
 * lists.
 */
#include "LayoutTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace hj::templates;
using namespace hj::templates::layouts;

namespace {

// The keys of a JSON object, nested objects' keys as "outer.inner".
QStringList keysOf(const QJsonObject& object, const QString& prefix = {}) {
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A nested object is not listed itself; only its leaves appear, each under its dotted
        // path, so {"payee":{"name":…}} gives "payee.name".
        if (it.value().isObject()) {
            keys += keysOf(it.value().toObject(), prefix + it.key() + u'.');
        } else {
            keys.append(prefix + it.key());
        }
    }
    return keys;
}

} // namespace

TEST(BillInputJson, TheSamplesFillEveryField) {
    for (int k = 0; k < kModelKindCount; ++k) {
        const ModelKind kind = ModelKind(k);
        const std::string file = kindShortName(kind).toStdString() + ".json";
        QFile f(QString::fromStdString((hj::test::fixtureDir("layouts") / file).string()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file;
        const QByteArray bytes = f.readAll();
        QStringList keys = keysOf(QJsonDocument::fromJson(bytes).object());
        // "kind" only selects the bill type and is not one of its fields, so it is removed before
        // comparing with the kind's key list.
        keys.removeAll(QStringLiteral("kind"));
        QStringList expected = billInputKeys(kind);
        // Sorting both lists makes the check independent of the order in which the JSON object and
        // billInputKeys list their keys.
        keys.sort();
        expected.sort();
        EXPECT_EQ(keys, expected) << file;

        // The kind comes from the file alone, or agrees with the template's.
        BillInput input;
        QString error;
        // With std::nullopt the reader must take the kind from the file's own "kind" value; the
        // second call passes the template's kind, which must agree with the file.
        ASSERT_TRUE(billInputFromJson(bytes, std::nullopt, input, &error)) << error.toStdString();
        EXPECT_EQ(kindOf(input), kind);
        ASSERT_TRUE(billInputFromJson(bytes, kind, input, &error)) << error.toStdString();
    }
    // Spot checks that a nested field (payee.district), a bill number, a tick array and a date
    // reach the typed structs with the sample's values.
    const WireInput wire = hj::test::sample<WireInput>(ModelKind::Wire);
    EXPECT_EQ(wire.payee.district, QStringLiteral("天河"));
    EXPECT_EQ(wire.billNumber.value(), 501);
    EXPECT_EQ(wire.kindTicked, (std::array<bool, 2>{true, false}));
    EXPECT_EQ(hj::test::sample<ExpressInput>(ModelKind::Express).date, QDate(2019, 10, 20));
}

TEST(BillInputJson, MistakesAreRefusedWithTheirKey) {
    const struct {
        const char* json;
        std::optional<ModelKind> kind;
        const char* message; // part of the message
    } cases[] = {
        {R"({"kind":"cheque","payee":"甲","payeee":"乙"})", {}, "不认识的项目“payeee”"},
        {R"({"kind":"cheque","amount":12.5})", {}, "“amount”应为文本"},
        {R"({"kind":"cheque","printStub":"yes"})", {}, "“printStub”应为 true 或 false"},
        {R"({"kind":"cheque","billNumber":"12a"})", {}, "“billNumber”应为整数"},
        {R"({"kind":"wire","payee":{"nme":"乙"}})", {}, "不认识的项目“payee.nme”"},
        {R"({"kind":"wire","payee":"乙"})", {}, "“payee”应为对象"},
        {R"({"kind":"wire","kindTicked":[true,false,true]})", {}, "“kindTicked”应为最多2项"},
        {R"({"kind":"express","date":"2019-02-30"})", {}, "“date”不是有效的日期"},
        {R"({"kind":"express","dateStyle":1.5})", {}, "“dateStyle”应为整数"},
        // Past any integer: refused, never converted (undefined behaviour before).
        {R"({"kind":"express","dateStyle":1e308})", {}, "“dateStyle”应为整数"},
        {R"({"kind":"express","dateStyle":-1e308})", {}, "“dateStyle”应为整数"},
        {R"({"kind":"express","dateStyle":2147483648})", {}, "“dateStyle”应为整数"},
        {R"({"kind":"cheque","billNumber":1e308})", {}, "“billNumber”应为整数"},
        {R"({"kind":"cheque","billNumber":-1e308})", {}, "“billNumber”应为整数"},
        {R"({"kind":"支票类","payee":"甲"})", ModelKind::Wire, "与模版的类型“普通电汇类”不符"},
        {R"({"kind":"cheques"})", {}, "票据类型“cheques”不认识"},
        {R"({"payee":"甲"})", {}, "没有“kind”"},
        {R"({"kind":"cheque",})", {}, "不是有效的JSON"},
        {R"(["cheque"])", {}, "应为一个JSON对象"},
        // A field of another kind is no field of this one.
        {R"({"drawerOn":false})", ModelKind::Cheque, "不认识的项目“drawerOn”"},
    };
    for (const auto& c : cases) {
        BillInput input = ChequeInput{};
        QString error;
        // Only the refusal and the message are checked, not what is left in input.
        EXPECT_FALSE(billInputFromJson(QByteArray(c.json), c.kind, input, &error)) << c.json;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message)))
            << c.json << " gave " << error.toStdString();
    }

    BillInput input;
    QString error;
    // With the kind given, the JSON needs no "kind" key. A quoted number and a 0 for a flag are
    // accepted, while the cases above refuse 1.5 and "yes".
    ASSERT_TRUE(billInputFromJson(R"({"billNumber":"0012","printStub":0,"payee":"甲"})", ModelKind::Cheque,
                                  input, &error))
        << error.toStdString();
    const ChequeInput& cheque = std::get<ChequeInput>(input);
    EXPECT_EQ(cheque.billNumber.text(), QStringLiteral("0012")); // leading zeros belong to it
    EXPECT_FALSE(cheque.printStub);
    EXPECT_TRUE(cheque.printYear); // left out: the page's default
}

TEST(BillInputJson, KindsByNameShortNameAndModelType) {
    // A Chinese name is taken only with its 类 suffix ("支票" alone is refused). Short names match
    // regardless of case, so "Deposit-Slip" works.
    EXPECT_EQ(kindFromText(QStringLiteral("实时通类")), ModelKind::RealTime);
    EXPECT_EQ(kindFromText(QStringLiteral("Deposit-Slip")), ModelKind::DepositSlip);
    EXPECT_EQ(kindFromText(QStringLiteral("支票")), std::nullopt);
    // Stored model type numbers: 0 and 1 both mean cheque, 2 and 3 both mean deposit slip, and the
    // endorsements take -1 and -2. Numbers outside -2 to 8 have no kind.
    const std::pair<int, std::optional<ModelKind>> types[] = {
        {0, ModelKind::Cheque},
        {1, ModelKind::Cheque},
        {-1, ModelKind::CashEndorsement},
        {-2, ModelKind::TransferEndorsement},
        {2, ModelKind::DepositSlip},
        {3, ModelKind::DepositSlip},
        {4, ModelKind::Wire},
        {5, ModelKind::Entrust},
        {6, ModelKind::Envelope},
        {7, ModelKind::Express},
        {8, ModelKind::RealTime},
        {-3, std::nullopt},
        {9, std::nullopt},
    };
    for (const auto& [type, kind] : types) {
        EXPECT_EQ(kindOfModelType(type), kind) << type;
    }
}
