/*
 * Turns TrapModuleOptions into name/value text pairs and sets single options back from such text.
 * optionFieldTexts walks the plain fields through the HJ_TRAP_PLAIN_OPTION_FIELDS list macro with
 * toText, then adds the fields that need their own accessors. setOptionFromText expands the same
 * list into a chain of name tests that parse with the fromText overload picked by the field's
 * type, then handles the special names by hand. A plain field added to the list is therefore both
 * listed and settable with no change here.
 */
#include "capture/OptionFields.h"

#include <charconv>
#include <limits>
#include <type_traits>

namespace hj::capture {

namespace {

std::string toText(const std::string& v) {
    return v;
}
std::string toText(bool v) {
    return v ? "1" : "0";
}
template <class T> std::enable_if_t<std::is_integral_v<T>, std::string> toText(T v) {
    return std::to_string(v);
}

bool fromText(std::string_view text, std::string& out) {
    out = std::string(text);
    return true;
}

// Only the exact texts "1" and "0" are accepted; "true" or an empty text return false and leave
// `out` unchanged.
bool fromText(std::string_view text, bool& out) {
    if (text == "1" || text == "0") {
        out = text == "1";
        return true;
    }
    return false;
}

// An optional '-' comes first, then an optional "0x"/"0X" for base 16, so "-0x10" reads as -16.
// The magnitude is checked against T before the cast: for std::int8_t "-128" passes (128 is max
// 127 plus 1), "128" fails, and any '-' fails for an unsigned T.
template <class T> std::enable_if_t<std::is_integral_v<T>, bool> fromText(std::string_view text, T& out) {
    int base = 10;
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // The size above 2 keeps a bare "0x" in base 10, where parsing stops at the 'x' and the
    // whole-text test rejects it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    unsigned long long magnitude = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // Trailing characters ("12a"), a second sign, or nothing left after the prefixes all make the
    // text invalid.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.empty()) {
        return false;
    }
    if (negative) {
        if (!std::is_signed_v<T> ||
            magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1) {
            return false;
        }
        out = static_cast<T>(-static_cast<long long>(magnitude));
        return true;
    }
    if (magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max())) {
        return false;
    }
    out = static_cast<T>(magnitude);
    return true;
}

bool isSecret(std::string_view name) {
    return name == "SMTPPassword" || name == "WebPassword" || name == "ProxyPassword";
}

} // namespace

std::vector<OptionFieldText> optionFieldTexts(const TrapModuleOptions& options) {
    std::vector<OptionFieldText> list;
// Each entry takes the stringified field name, the getter's value as text, and whether it is one
// of the password names.
#define HJ_FIELD_TEXT(type, name, init) list.push_back({#name, toText(options.name()), isSecret(#name)});
    HJ_TRAP_PLAIN_OPTION_FIELDS(HJ_FIELD_TEXT)
#undef HJ_FIELD_TEXT
    list.push_back({"FreezeActive", toText(options.FreezeActive())});
    list.push_back({"LogMaxReports", toText(options.LogMaxReports())});
    list.push_back({"ReportFields", options.ReportFieldsText()});
    list.push_back({"Active", toText(options.Active())});
    // Web texts are numbered from 1, custom texts from 0 in brackets.
    for (int i = 1; i <= 10; ++i) {
        list.push_back({"WebText" + std::to_string(i), options.WebText(i)});
    }
    for (int i = 0; i < kCustomTextCount; ++i) {
        list.push_back({"CustomText[" + std::to_string(i) + "]", options.CustomText(i)});
    }
    for (int i = 0; i < options.Filters().count(); ++i) {
        const TrapExceptionFilter& f = options.Filters().at(i);
        // Filters are flattened into one comma-joined value; setOptionFromText has no branch for
        // "Filter[i]", so such names come back as unknown.
        list.push_back({"Filter[" + std::to_string(i) + "]",
                        toText(f.Active) + "," + f.ClassName + "," + f.Text + "," + toText(f.HandledState) +
                            "," + toText(f.DialogType) + "," + toText(f.Handling) + "," + toText(f.Action)});
    }
    return list;
}

bool setOptionFromText(TrapModuleOptions& options, std::string_view name, std::string_view value,
                       std::string* error) {
    const auto bad = [&](const char* what) {
        if (error) {
            *error = std::string(what) + "：" + std::string(name) + " = " + std::string(value);
        }
        return false;
    };
// Each plain field becomes one name test; a match parses into a value-initialised object of the
// field's type and returns, so later branches see only the other names.
#define HJ_FIELD_SET(type, field, init)                                                                      \
    if (name == #field) {                                                                                    \
        type v{};                                                                                            \
        if (!fromText(value, v)) {                                                                           \
            return bad("选项值无效");                                                                        \
        }                                                                                                    \
        options.set##field(std::move(v));                                                                    \
        return true;                                                                                         \
    }
    HJ_TRAP_PLAIN_OPTION_FIELDS(HJ_FIELD_SET)
#undef HJ_FIELD_SET
    if (name == "FreezeActive" || name == "Active") {
        bool v = false;
        if (!fromText(value, v)) {
            return bad("选项值无效");
        }
        name == "Active" ? options.setActive(v) : options.setFreezeActive(v);
        return true;
    }
    if (name == "LogMaxReports") {
        std::int32_t v = 0;
        if (!fromText(value, v)) {
            return bad("选项值无效");
        }
        options.setLogMaxReports(v);
        return true;
    }
    if (name == "ReportFields") {
        // Exactly kReportFieldCount characters, each '0' or '1'.
        if (value.size() != kReportFieldCount || value.find_first_not_of("01") != std::string_view::npos) {
            return bad("选项值无效");
        }
        options.setReportFieldsText(value);
        return true;
    }
    // The digits must fill the rest of the name and lie in 1..10: "WebText10" sets text 10, while
    // "WebText", "WebText11" and "WebText1x" are unknown names.
    if (name.substr(0, 7) == "WebText") {
        int n = 0;
        const auto digits = name.substr(7);
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || n < 1 || n > 10) {
            return bad("未知的选项");
        }
        options.setWebText(n, std::string(value));
        return true;
    }
    // The bracketed digits must form a number below kCustomTextCount; "CustomText[]" leaves no
    // digits and is rejected. The passing prefix test means the name is not empty when back() is
    // read.
    if (name.substr(0, 11) == "CustomText[" && name.back() == ']') {
        int n = -1;
        const auto digits = name.substr(11, name.size() - 12);
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || n < 0 || n >= kCustomTextCount) {
            return bad("未知的选项");
        }
        options.setCustomText(n, std::string(value));
        return true;
    }
    return bad("未知的选项");
}

} // namespace hj::capture
