/*
 * Reads a JSON object into the bill input of one kind, and lists the keys such an object may hold.
 * The per-kind fields templates name every field once, with its key. Both the Reader, which takes
 * each key into its field, and the KeyLister, which collects key names, walk those templates, so
 * adding a field there makes it both readable and listed. billInputFromJson first settles the
 * kind, from its argument or from the object's "kind". It then fills that kind's empty input field
 * by field, and finally rejects any key nobody took. Only the first error is kept, and after it no
 * further field is written.
 */
#include "templates/layouts/BillInputJson.h"

#include "templates/layouts/LayoutSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>

namespace hj::templates::layouts {

namespace {

// Every input's fields, once: the reader and the key list both walk them.
template <class V> void fields(BankParty& p, V& v) {
    v("name", p.name);
    v("account", p.account);
    v("bank", p.bank);
    v("province", p.province);
    v("city", p.city);
    v("district", p.district);
}

template <class V> void fields(ChequeInput& in, V& v) {
    v("date", in.date);
    v("payee", in.payee);
    v("amount", in.amount);
    v("usage", in.usage);
    v("password", in.password);
    v("payingBank", in.payingBank);
    v("account", in.account);
    v("bankNumber", in.bankNumber);
    v("extraInfo", in.extraInfo);
    v("billNumber", in.billNumber);
    v("drawer", in.drawer);
    v("stubPayee", in.stubPayee);
    v("stubUsage", in.stubUsage);
    v("printYear", in.printYear);
    v("printMonth", in.printMonth);
    v("printDay", in.printDay);
    v("printCapitals", in.printCapitals);
    v("printFigures", in.printFigures);
    v("printStub", in.printStub);
}

template <class V> void fields(CashEndorsementInput& in, V& v) {
    v("endorsee", in.endorsee);
    v("documentKind", in.documentKind);
    v("issuer", in.issuer);
    v("documentNumber", in.documentNumber);
    v("extraInfo", in.extraInfo);
    v("date", in.date);
}

template <class V> void fields(TransferEndorsementInput& in, V& v) {
    v("endorsee", in.endorsee);
    v("payeeAccount", in.payeeAccount);
    v("payeeBank", in.payeeBank);
    v("extraInfo", in.extraInfo);
    v("date", in.date);
}

template <class V> void fields(DepositSlipInput& in, V& v) {
    v("date", in.date);
    v("drawerName", in.drawerName);
    v("drawerAccount", in.drawerAccount);
    v("drawerBank", in.drawerBank);
    v("holderName", in.holderName);
    v("holderAccount", in.holderAccount);
    v("holderBank", in.holderBank);
    v("amount", in.amount);
    v("billKind", in.billKind);
    v("billCount", in.billCount);
    v("billNumber", in.billNumber);
    v("usage", in.usage);
    v("extraInfo", in.extraInfo);
    v("password", in.password);
    v("stubUsage", in.stubUsage);
    v("drawerOn", in.drawerOn);
    v("holderOn", in.holderOn);
    v("dateInCapitals", in.dateInCapitals);
    v("stubDateInCapitals", in.stubDateInCapitals);
    v("printStub", in.printStub);
}

template <class V> void fields(WireInput& in, V& v) {
    v("date", in.date);
    v("remitter", in.remitter);
    v("payee", in.payee);
    v("amount", in.amount);
    v("billNumber", in.billNumber);
    v("password", in.password);
    v("usage", in.usage);
    v("extraInfo", in.extraInfo);
    v("remitterOn", in.remitterOn);
    v("payeeOn", in.payeeOn);
    v("dateInCapitals", in.dateInCapitals);
    v("splitBank", in.splitBank);
    v("kindTicked", in.kindTicked);
}

template <class V> void fields(EntrustInput& in, V& v) {
    v("date", in.date);
    v("entruster", in.entruster);
    v("payee", in.payee);
    v("amount", in.amount);
    v("billNumber", in.billNumber);
    v("password", in.password);
    v("urgentSignature", in.urgentSignature);
    v("usage", in.usage);
    v("extraInfo", in.extraInfo);
    v("otherBusiness", in.otherBusiness);
    v("entrusterOn", in.entrusterOn);
    v("payeeOn", in.payeeOn);
    v("dateInCapitals", in.dateInCapitals);
    v("splitBank", in.splitBank);
    v("printReceipt", in.printReceipt);
    v("businessTicked", in.businessTicked);
    v("methodTicked", in.methodTicked);
}

template <class V> void fields(EnvelopeInput& in, V& v) {
    v("receiverZip", in.receiverZip);
    v("receiverProvince", in.receiverProvince);
    v("receiverCity", in.receiverCity);
    v("receiverDistrict", in.receiverDistrict);
    v("receiverAddress", in.receiverAddress);
    v("receiverUnit", in.receiverUnit);
    v("receiverDepartment", in.receiverDepartment);
    v("receiverName", in.receiverName);
    v("receiverTitle", in.receiverTitle);
    v("greeting", in.greeting);
    v("senderUnit", in.senderUnit);
    v("senderName", in.senderName);
    v("senderProvince", in.senderProvince);
    v("senderCity", in.senderCity);
    v("senderDistrict", in.senderDistrict);
    v("senderAddress", in.senderAddress);
    v("senderZip", in.senderZip);
    v("message", in.message);
    v("useMessage", in.useMessage);
}

template <class V> void fields(ExpressInput& in, V& v) {
    v("senderName", in.senderName);
    v("origin", in.origin);
    v("senderProvince", in.senderProvince);
    v("senderCity", in.senderCity);
    v("senderDistrict", in.senderDistrict);
    v("senderAddress", in.senderAddress);
    v("senderUnit", in.senderUnit);
    v("senderPhone", in.senderPhone);
    v("senderMobile", in.senderMobile);
    v("senderZip", in.senderZip);
    v("receiverName", in.receiverName);
    v("destination", in.destination);
    v("receiverProvince", in.receiverProvince);
    v("receiverCity", in.receiverCity);
    v("receiverDistrict", in.receiverDistrict);
    v("receiverAddress", in.receiverAddress);
    v("receiverUnit", in.receiverUnit);
    v("receiverPhone", in.receiverPhone);
    v("receiverMobile", in.receiverMobile);
    v("receiverZip", in.receiverZip);
    v("date", in.date);
    v("dateStyle", in.dateStyle);
    v("senderSignature", in.senderSignature);
    v("handlerSignature", in.handlerSignature);
    v("waybillNumber", in.waybillNumber);
    v("goods", in.goods);
    v("message", in.message);
    v("length", in.length);
    v("width", in.width);
    v("height", in.height);
    v("volumeWeight", in.volumeWeight);
    v("count", in.count);
    v("weight", in.weight);
    v("postage", in.postage);
    v("freight", in.freight);
    v("urgentFee", in.urgentFee);
    v("insuranceFee", in.insuranceFee);
    v("totalFee", in.totalFee);
    v("splitSenderAddress", in.splitSenderAddress);
    v("splitReceiverAddress", in.splitReceiverAddress);
    v("markTicked", in.markTicked);
}

template <class V> void fields(RealTimeInput& in, V& v) {
    v("date", in.date);
    v("payerName", in.payerName);
    v("payerAccount", in.payerAccount);
    v("payerBank", in.payerBank);
    v("payeeName", in.payeeName);
    v("payeeAccount", in.payeeAccount);
    v("payeeBank", in.payeeBank);
    v("amount", in.amount);
    v("usage", in.usage);
    v("password", in.password);
    v("stubExtraInfo", in.stubExtraInfo);
    v("stubDate", in.stubDate);
    v("stubPayee", in.stubPayee);
    v("stubAmount", in.stubAmount);
    v("stubUsage", in.stubUsage);
    v("payerOn", in.payerOn);
    v("payeeOn", in.payeeOn);
    v("functionTicked", in.functionTicked);
}

// Visitor that copies one JSON object's values into the fields it is handed, with one overload per
// field type. A key that is absent leaves its field as it was. A value of the wrong type records a
// message naming the full key path, such as "payee.name".
class Reader {
public:
    Reader(const QJsonObject& object, const QString& prefix) : m_object(object), m_prefix(prefix) {}

    const QString& error() const { return m_error; }

    // Only a JSON string is accepted. A number such as 5 is an error rather than being turned into
    // text.
    void operator()(const char* key, QString& field) {
        if (const auto v = take(key)) {
            if (!v->isString()) {
                return fail(key, QStringLiteral("应为文本"));
            }
            field = v->toString();
        }
    }
    // Accepts true/false, or a number exactly 0 or 1. For example 1.0 gives true, while 2 or the
    // string "true" is an error.
    void operator()(const char* key, bool& field) {
        if (const auto v = take(key)) {
            if (v->isBool()) {
                field = v->toBool();
            } else if (v->isDouble() && (v->toDouble() == 0 || v->toDouble() == 1)) {
                field = v->toDouble() == 1;
            } else {
                fail(key, QStringLiteral("应为 true 或 false"));
            }
        }
    }
    // The value must be a JSON number, integral, and within ±1e9, which keeps int(d) inside int's
    // range. For example 3.0 gives 3, while 3.5 or 2e9 is an error. The negated range test also
    // rejects NaN.
    void operator()(const char* key, int& field) {
        if (const auto v = take(key)) {
            // Range first: converting 1e308 to an integer is undefined.
            const double d = v->toDouble(0.5);
            if (!v->isDouble() || !(d >= -1e9 && d <= 1e9) || d != std::trunc(d)) {
                return fail(key, QStringLiteral("应为整数"));
            }
            field = int(d);
        }
    }
    // A string counts only when BillNumber prints it back unchanged after trimming, so any text
    // BillNumber would alter is an error. Blank text is accepted as is.
    void operator()(const char* key, BillNumber& field) {
        if (const auto v = take(key)) {
            // Digits as text keep their leading zeros; a JSON number has none.
            bool ok = false;
            if (v->isString()) {
                const BillNumber n(v->toString());
                ok = n.text() == v->toString().trimmed() || v->toString().trimmed().isEmpty();
                field = n;
            } else if (v->isDouble()) {
                const double d = v->toDouble();
                // The bound 9e15 stays below 2^53, where a double still holds every integer
                // exactly, so the cast to qint64 loses nothing.
                ok = d >= 0 && d < 9e15 && d == std::trunc(d);
                if (ok) {
                    field = BillNumber::fromValue(qint64(d));
                }
            }
            if (!ok) {
                return fail(key, QStringLiteral("应为整数"));
            }
        }
    }
    // Blank text clears the date to a null QDate. Any other text must pass parseBillDate or it is
    // an error.
    void operator()(const char* key, QDate& field) {
        if (const auto v = take(key)) {
            if (!v->isString()) {
                return fail(key, QStringLiteral("应为日期文本 yyyy-mm-dd"));
            }
            if (v->toString().trimmed().isEmpty()) {
                field = QDate();
                return;
            }
            const std::optional<QDate> d = parseBillDate(v->toString());
            if (!d) {
                return fail(key, QStringLiteral("不是有效的日期"));
            }
            field = *d;
        }
    }
    // The whole array is replaced, not merged: entries missing from a shorter array become false.
    // For example, with N = 3, [true] gives {true, false, false}. An entry that is not a bool or
    // 0/1 fails the whole array.
    template <std::size_t N> void operator()(const char* key, std::array<bool, N>& field) {
        if (const auto v = take(key)) {
            const QJsonArray a = v->toArray();
            if (!v->isArray() || a.size() > qsizetype(N)) {
                return fail(key, QStringLiteral("应为最多%1项的 true/false 数组").arg(N));
            }
            std::array<bool, N> ticked{};
            for (qsizetype i = 0; i < a.size(); ++i) {
                if (a[i].isBool()) {
                    ticked[std::size_t(i)] = a[i].toBool();
                } else if (a[i].isDouble() && (a[i].toDouble() == 0 || a[i].toDouble() == 1)) {
                    ticked[std::size_t(i)] = a[i].toDouble() == 1;
                } else {
                    return fail(key, QStringLiteral("应为最多%1项的 true/false 数组").arg(N));
                }
            }
            field = ticked;
        }
    }
    // Reads the nested object with its own Reader and a longer prefix, so nested errors and
    // unknown keys are reported as "key.sub". Nested keys that are left out keep the party's
    // current values. The sub-reader's error is copied only when this reader has none yet.
    void operator()(const char* key, BankParty& party) {
        if (const auto v = take(key)) {
            if (!v->isObject()) {
                return fail(key, QStringLiteral("应为对象"));
            }
            Reader sub(v->toObject(), m_prefix + QString::fromUtf8(key) + u'.');
            fields(party, sub);
            sub.finish();
            if (m_error.isEmpty()) {
                m_error = sub.error();
            }
        }
    }

    // Keys nobody took are misspelt or of another kind.
    void finish(const QSet<QString>& allowed = {}) {
        // Stops at the first key that was neither taken nor in allowed. allowed holds keys the
        // caller read itself, such as "kind".
        for (auto it = m_object.begin(); it != m_object.end() && m_error.isEmpty(); ++it) {
            if (!m_seen.contains(it.key()) && !allowed.contains(it.key())) {
                m_error = QStringLiteral("输入文件中有不认识的项目“%1”").arg(m_prefix + it.key());
            }
        }
    }

private:
    // The key is marked seen even when it is absent or an error is already recorded, so finish
    // never calls a real field key unknown. Once an error exists, nothing further is returned and
    // no field changes.
    std::optional<QJsonValue> take(const char* key) {
        const QString k = QString::fromUtf8(key);
        m_seen.insert(k);
        if (!m_error.isEmpty() || !m_object.contains(k)) {
            return std::nullopt;
        }
        return m_object.value(k);
    }
    // Only the first failure is recorded. Later calls cannot overwrite it.
    void fail(const char* key, const QString& what) {
        if (m_error.isEmpty()) {
            m_error = QStringLiteral("输入文件中的“%1”%2").arg(m_prefix + QString::fromUtf8(key), what);
        }
    }

    QJsonObject m_object;
    // Empty at the top level; "key." inside a nested party. It is put before every key in
    // messages.
    QString m_prefix;
    // Every key asked for so far, whether present or not; finish compares the object's keys
    // against it.
    QSet<QString> m_seen;
    QString m_error;
};

// Visitor that collects key names in field order, with party fields expanded under their parent
// key.
class KeyLister {
public:
    explicit KeyLister(QString prefix = {}) : m_prefix(std::move(prefix)) {}
    const QStringList& keys() const { return m_keys; }

    // Any non-party field contributes just its prefixed key; the value is never touched.
    template <class T> void operator()(const char* key, T&) {
        m_keys.append(m_prefix + QString::fromUtf8(key));
    }
    // Recurses with the prefix "key." so a party yields "payee.name", "payee.account" and so on.
    void operator()(const char* key, BankParty& party) {
        KeyLister sub(m_prefix + QString::fromUtf8(key) + u'.');
        BankParty copy = party;
        fields(copy, sub);
        m_keys += sub.keys();
    }

private:
    QString m_prefix;
    QStringList m_keys;
};

// Indexed by int(ModelKind): kindShortName reads it by kind and kindFromText turns a position back
// into a kind. Its order must therefore follow ModelKind's order.
const char* const kShortNames[kModelKindCount] = {
    "cheque",  "cash-endorsement", "transfer-endorsement", "deposit-slip", "wire", "entrust", "envelope",
    "express", "real-time",
};

} // namespace

QString kindShortName(ModelKind kind) {
    // No range check is made, so kind must be one of the kModelKindCount values.
    return QString::fromLatin1(kShortNames[int(kind)]);
}

// The full name via ModelKinds::fromName is tried first. Then the short names are matched without
// regard to case. For example, " WIRE " is trimmed and matches "wire".
std::optional<ModelKind> kindFromText(const QString& text) {
    const QString t = text.trimmed();
    if (const auto kind = ModelKinds::fromName(t)) {
        return kind;
    }
    for (int i = 0; i < kModelKindCount; ++i) {
        if (t.compare(QLatin1String(kShortNames[i]), Qt::CaseInsensitive) == 0) {
            return ModelKind(i);
        }
    }
    return std::nullopt;
}

// Returns the first kind whose ModelKinds::acceptsModelType says yes, trying kinds in ModelKind
// order.
std::optional<ModelKind> kindOfModelType(int modelType) {
    for (int i = 0; i < kModelKindCount; ++i) {
        if (ModelKinds::acceptsModelType(ModelKind(i), modelType)) {
            return ModelKind(i);
        }
    }
    return std::nullopt;
}

// An empty input is enough, since only the field layout matters, not any values.
QStringList billInputKeys(ModelKind kind) {
    BillInput input = emptyInput(kind);
    KeyLister lister;
    std::visit([&](auto& in) { fields(in, lister); }, input);
    return lister.keys();
}

bool billInputFromJson(const QByteArray& json, std::optional<ModelKind> kind, BillInput& out,
                       QString* error) {
    auto failWith = [&](const QString& message) {
        if (error) {
            *error = message;
        }
        return false;
    };
    // errorString is used only when the parse fails, that is, when doc is null.
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (doc.isNull()) {
        return failWith(QStringLiteral("输入文件不是有效的JSON：%1").arg(parseError.errorString()));
    }
    if (!doc.isObject()) {
        return failWith(QStringLiteral("输入文件应为一个JSON对象"));
    }
    const QJsonObject object = doc.object();
    const QString kindKey = QStringLiteral("kind");
    // A "kind" in the object, when present, must name a known kind and must agree with any kind
    // the template gave. Otherwise it decides the kind itself.
    if (object.contains(kindKey)) {
        const std::optional<ModelKind> named = kindFromText(object.value(kindKey).toString());
        if (!named) {
            return failWith(
                QStringLiteral("输入文件中的票据类型“%1”不认识").arg(object.value(kindKey).toString()));
        }
        if (kind && *kind != *named) {
            return failWith(QStringLiteral("输入文件的票据类型“%1”与模版的类型“%2”不符")
                                .arg(ModelKinds::name(*named), ModelKinds::name(*kind)));
        }
        kind = named;
    }
    // Without a template kind and without "kind" there is no input type to fill.
    if (!kind) {
        return failWith(QStringLiteral("不知道票据类型：模版没有模版类型，输入文件也没有“kind”"));
    }
    // Starts from the kind's defaults, so any key left out of the JSON keeps its default value.
    BillInput input = emptyInput(*kind);
    Reader reader(object, QString());
    std::visit([&](auto& in) { fields(in, reader); }, input);
    // "kind" was read above rather than by the reader, so it is allowed here explicitly.
    reader.finish({kindKey});
    if (!reader.error().isEmpty()) {
        return failWith(reader.error());
    }
    // out is written only on success, so a failed read leaves the caller's input untouched.
    out = std::move(input);
    return true;
}

} // namespace hj::templates::layouts
