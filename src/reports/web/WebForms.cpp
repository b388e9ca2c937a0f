/*
 * A forgiving HTML and URL toolkit for the tracker senders. scrapeForms scans a page with readTag
 * and turns it into forms with their inputs, textareas and selects; controls outside any form go
 * into one extra form at the end. HtmlPage finds controls and options by name or visible text, and
 * FormFields collects ordered name/value pairs copied from those pages, then encodes them as query
 * text or a multipart body. The URL helpers split, join and resolve links against a page address,
 * and decodeEntities turns markup text into plain characters. Broken markup never fails a parse:
 * it is skipped, or read to the end of the text.
 */
#include "reports/web/WebForms.h"

#include <charconv>
#include <random>
#include <sys/random.h>

namespace hj::reports {

namespace {

// Lowers ASCII only, so the bytes of UTF-8 sequences pass unchanged and no locale is involved.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = lower(c);
    }
    return out;
}

// A prefix running past the end of the text is a mismatch, so the loop never reads out of range.
bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (at + prefix.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[at + i]) != lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

// A plain linear scan; npos when the needle is not found, when `from` is past the end, or when the
// needle is longer than what remains.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from) {
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (startsWithNoCase(text, i, needle)) {
            return i;
        }
    }
    return std::string_view::npos;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Writes a code point as 1 to 4 UTF-8 bytes; for example 0xE9 gives 0xC3 then 0xA9. Callers pass
// only values up to 0x10FFFF that are not surrogates.
void appendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// One start or end tag as readTag parsed it; `end` is where scanning resumes.
struct Tag {
    std::string name; // lower case, without "/"
    bool closing = false;
    std::vector<std::pair<std::string, std::string>> attributes; // names lower case, values decoded
    std::size_t end = 0;                                         // after ">"

    const std::string* attribute(std::string_view key) const {
        for (const auto& [k, v] : attributes) {
            if (k == key) {
                return &v;
            }
        }
        return nullptr;
    }
};

// Reads the tag starting at html[at] == '<'. False for text that is no tag.
bool readTag(std::string_view html, std::size_t at, Tag& tag) {
    // Resetting first means a failed read leaves no attributes from an earlier tag.
    tag = Tag{};
    std::size_t i = at + 1;
    if (i < html.size() && html[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const std::size_t nameStart = i;
    // A name is letters and digits only, so "<!DOCTYPE", "<?" or "< p" are not tags and the caller
    // moves on by one character.
    while (i < html.size() && (std::isalnum(static_cast<unsigned char>(html[i])) != 0)) {
        ++i;
    }
    if (i == nameStart) {
        return false;
    }
    tag.name = lowered(html.substr(nameStart, i - nameStart));
    for (;;) {
        // Slashes count as separators, so "<br/>" and "<input ... />" end cleanly.
        while (i < html.size() && (isSpace(html[i]) || html[i] == '/')) {
            ++i;
        }
        // An unclosed tag at the end of the text still counts and ends there.
        if (i >= html.size()) {
            tag.end = html.size();
            return true;
        }
        if (html[i] == '>') {
            tag.end = i + 1;
            return true;
        }
        const std::size_t keyStart = i;
        while (i < html.size() && !isSpace(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') {
            ++i;
        }
        std::string key = lowered(html.substr(keyStart, i - keyStart));
        // Only an '=' with no name in front of it gets here; skipping one character makes sure the
        // loop moves forward.
        if (key.empty()) {
            ++i; // a stray character
            continue;
        }
        std::size_t j = i;
        while (j < html.size() && isSpace(html[j])) {
            ++j;
        }
        std::string value;
        if (j < html.size() && html[j] == '=') {
            ++j;
            while (j < html.size() && isSpace(html[j])) {
                ++j;
            }
            // A quoted value runs to the matching quote, or to the end of the text when the quote
            // never closes.
            if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
                const char quote = html[j];
                const std::size_t close = html.find(quote, j + 1);
                const std::size_t valueEnd = close == std::string_view::npos ? html.size() : close;
                value = decodeEntities(html.substr(j + 1, valueEnd - j - 1));
                j = close == std::string_view::npos ? html.size() : close + 1;
            } else {
                // An unquoted value stops at whitespace or '>', so a '/' stays part of it, as in
                // href=/a/b.
                const std::size_t valueStart = j;
                while (j < html.size() && !isSpace(html[j]) && html[j] != '>') {
                    ++j;
                }
                value = decodeEntities(html.substr(valueStart, j - valueStart));
            }
            // Without '=' the attribute is stored with an empty value and i stays after the name,
            // so a bare "selected" is still recorded as present.
            i = j;
        }
        tag.attributes.emplace_back(std::move(key), std::move(value));
    }
}

// Text from `at` up to the next "<" (or `closing` when given), decoded.
std::string textUntil(std::string_view html, std::size_t at, std::string_view closing, std::size_t& end) {
    // The closing text is matched without regard to case; an empty closing stops at the next '<',
    // and text with no stop runs to the end.
    std::size_t stop = closing.empty() ? html.find('<', at) : findNoCase(html, closing, at);
    if (stop == std::string_view::npos) {
        stop = html.size();
    }
    end = stop;
    return decodeEntities(html.substr(at, stop - at));
}

std::uint16_t randomNumber() {
    std::uint16_t value = 0;
    // If getrandom fills fewer than two bytes, a per-thread Mersenne Twister seeded from
    // random_device gives the value instead.
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        static thread_local std::mt19937 fallback{std::random_device{}()};
        value = static_cast<std::uint16_t>(fallback());
    }
    return value == 0xFFFF ? 0xFFFE : value; // below 65535
}

} // namespace

UrlParts splitUrl(std::string_view url) {
    UrlParts parts;
    std::string_view rest = url;
    const std::size_t scheme = rest.find("://");
    if (scheme != std::string_view::npos) {
        parts.protocol = lowered(rest.substr(0, scheme));
        rest.remove_prefix(scheme + 3);
    }
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    parts.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    // The last '@' is used, so an '@' inside the password does not cut the host short.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        const std::size_t colon = user.find(':');
        parts.user = std::string(user.substr(0, colon));
        if (colon != std::string_view::npos) {
            parts.password = std::string(user.substr(colon + 1));
        }
        authority.remove_prefix(at + 1);
    }
    const std::size_t colon = authority.rfind(':');
    // A ']' after the last colon means that colon sits inside an IPv6 literal, so "[::1]" keeps
    // its whole text as host while "[::1]:8080" gets port 8080.
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        unsigned port = 0;
        const std::string_view digits = authority.substr(colon + 1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // A port that is not all digits or is over 65535 leaves port 0, but the text after the
        // colon is still removed from the host.
        if (error == std::errc() && end == digits.data() + digits.size() && port <= 65535) {
            parts.port = static_cast<std::uint16_t>(port);
        }
        authority = authority.substr(0, colon);
    }
    parts.host = std::string(authority);
    return parts;
}

std::string joinUrl(const UrlParts& parts) {
    std::string url = (parts.protocol.empty() ? std::string("http") : parts.protocol) + "://" + parts.host;
    if (parts.port != 0) {
        url += ":" + std::to_string(parts.port);
    }
    url += parts.path.empty() || parts.path[0] != '/' ? "/" + parts.path : parts.path;
    return url;
}

std::string pageBase(std::string_view pageUrl) {
    std::string_view beforeQuery = pageUrl.substr(0, pageUrl.find('?'));
    const std::size_t scheme = beforeQuery.find("://");
    const std::size_t slash = beforeQuery.rfind('/');
    if (slash == std::string_view::npos || (scheme != std::string_view::npos && slash < scheme + 3)) {
        return std::string(beforeQuery) + "/";
    }
    return std::string(beforeQuery.substr(0, slash + 1));
}

std::string absoluteLink(std::string_view pageUrl, std::string_view link) {
    if (link.find("://") != std::string_view::npos) {
        return std::string(link);
    }
    if (!link.empty() && link[0] == '/') {
        UrlParts parts = splitUrl(pageUrl);
        parts.path = std::string(link);
        parts.user.clear();
        parts.password.clear();
        return joinUrl(parts);
    }
    return pageBase(pageUrl) + std::string(link);
}

std::string percentEncode(std::string_view text, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only ASCII letters and digits and the characters in `keep` stay as they are; every other
        // byte becomes %XX in upper case hex, so "a b" gives "a%20b". The byte < 0x80 test keeps a
        // locale's isalnum from passing high bytes.
        if ((std::isalnum(byte) != 0 && byte < 0x80) || keep.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

// Numeric references are read in decimal only, so "&#x41;" stays as text. So does a reference that
// is longer than ten characters from '&' to ';', is zero, is a surrogate or is above 0x10FFFF.
std::string decodeEntities(std::string_view text) {
    // One pass, so that a decoded "&" never starts another entity ("&amp;lt;" is "&lt;").
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"&amp;", "&"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", " "}, {"&apos;", "'"},
    };
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            bool named = false;
            for (const auto& [entity, character] : kNamed) {
                if (text.compare(i, entity.size(), entity) == 0) {
                    decoded += character;
                    i += entity.size() - 1;
                    named = true;
                    break;
                }
            }
            if (named) {
                continue;
            }
            const std::size_t semicolon = text.find(';', i + 2);
            unsigned long code = 0;
            if (text.compare(i, 2, "&#") == 0 && semicolon != std::string_view::npos && semicolon > i + 2 &&
                semicolon - i <= 10) {
                const char* first = text.data() + i + 2;
                const char* last = text.data() + semicolon;
                const auto [end, error] = std::from_chars(first, last, code);
                if (error == std::errc() && end == last && code > 0 && code <= 0x10FFFF &&
                    (code < 0xD800 || code > 0xDFFF)) {
                    appendUtf8(decoded, code);
                    i = semicolon;
                    continue;
                }
            }
        }
        decoded += text[i];
    }
    // Every byte below 32, tabs and line breaks included and whether written or decoded, becomes a
    // space, so decoded values stay on one line.
    for (char& c : decoded) {
        if (static_cast<unsigned char>(c) < 32) {
            c = ' ';
        }
    }
    return decoded;
}

std::vector<HtmlForm> scrapeForms(std::string_view html) {
    // Forms are held by index, because pushing into `forms` can move its elements and a held
    // reference would dangle.
    constexpr std::size_t kOutside = static_cast<std::size_t>(-1);
    std::vector<HtmlForm> forms;
    HtmlForm outside;
    std::size_t current = kOutside;
    bool inSelect = false;
    std::size_t selectForm = kOutside;
    std::size_t selectIndex = 0;
    auto formAt = [&](std::size_t index) -> HtmlForm& { return index == kOutside ? outside : forms[index]; };
    auto addControl = [&](HtmlControl control) {
        formAt(current).controls.push_back(std::move(control));
        return formAt(current).controls.size() - 1;
    };
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string_view::npos) {
        // Comments are skipped whole, so a form written inside a comment is not seen.
        if (html.compare(at, 4, "<!--") == 0) {
            const std::size_t close = html.find("-->", at + 4);
            at = close == std::string_view::npos ? html.size() : close + 3;
            continue;
        }
        Tag tag;
        if (!readTag(html, at, tag)) {
            ++at;
            continue;
        }
        at = tag.end;
        // Script and style bodies are skipped up to their closing tag, so markup inside strings
        // there is not read as controls.
        if (!tag.closing && (tag.name == "script" || tag.name == "style")) {
            const std::size_t close = findNoCase(html, "</" + tag.name, at);
            at = close == std::string_view::npos ? html.size() : close;
            continue;
        }
        if (tag.name == "form") {
            // A form tag closes any open select, so its options cannot spill into another form.
            inSelect = false;
            if (tag.closing) {
                current = kOutside;
            } else {
                HtmlForm form;
                form.action = tag.attribute("action") != nullptr ? *tag.attribute("action") : std::string();
                // The method defaults to "get" and is lowered, matching what browsers do.
                form.method = tag.attribute("method") != nullptr ? lowered(*tag.attribute("method")) : "get";
                forms.push_back(std::move(form));
                current = forms.size() - 1;
            }
            continue;
        }
        // Closing tags other than form and select are ignored; a second <form> with no </form>
        // before it simply starts a new form.
        if (tag.closing) {
            if (tag.name == "select") {
                inSelect = false;
            }
            continue;
        }
        const std::string* name = tag.attribute("name");
        HtmlControl control;
        control.tag = tag.name;
        control.name = name != nullptr ? *name : std::string();
        if (tag.name == "input") {
            control.type = tag.attribute("type") != nullptr ? lowered(*tag.attribute("type")) : "text";
            control.value = tag.attribute("value") != nullptr ? *tag.attribute("value") : std::string();
            addControl(std::move(control));
        } else if (tag.name == "textarea") {
            std::size_t end = 0;
            control.value = textUntil(html, at, "</textarea", end);
            at = end;
            addControl(std::move(control));
        } else if (tag.name == "select") {
            // The select's form and index are kept so that its options reach it even after other
            // tags have been read.
            selectForm = current;
            selectIndex = addControl(std::move(control));
            inSelect = true;
        } else if (tag.name == "option" && inSelect) {
            HtmlOption option;
            std::size_t end = 0;
            option.text = trimmed(textUntil(html, at, {}, end));
            option.value = tag.attribute("value") != nullptr ? *tag.attribute("value") : option.text;
            option.selected = tag.attribute("selected") != nullptr;
            formAt(selectForm).controls[selectIndex].options.push_back(std::move(option));
        }
    }
    // The extra form of controls outside any form is always last, so the result is never empty.
    forms.push_back(std::move(outside));
    return forms;
}

// The first form whose action contains the text wins; forms without an action never match.
const HtmlForm* HtmlPage::formWithAction(std::string_view actionPart) const {
    for (const HtmlForm& form : m_forms) {
        if (!form.action.empty() && form.action.find(actionPart) != std::string::npos) {
            return &form;
        }
    }
    return nullptr;
}

// Without a form, forms are searched in page order with the extra form last, and the first control
// with that name is returned.
const HtmlControl* HtmlPage::control(std::string_view name, const HtmlForm* form) const {
    auto search = [&](const HtmlForm& f) -> const HtmlControl* {
        for (const HtmlControl& control : f.controls) {
            if (control.name == name) {
                return &control;
            }
        }
        return nullptr;
    };
    if (form != nullptr) {
        return search(*form);
    }
    for (const HtmlForm& f : m_forms) {
        if (const HtmlControl* found = search(f)) {
            return found;
        }
    }
    return nullptr;
}

// Only the first control with that name is checked, so a text input found before a select of the
// same name makes this false.
bool HtmlPage::hasSelect(std::string_view name) const {
    const HtmlControl* found = control(name);
    return found != nullptr && found->tag == "select";
}

// Matches the trimmed option text exactly and with case, in every select of that name, returning
// the first match.
bool HtmlPage::optionValueByText(std::string_view name, std::string_view text, std::string& value) const {
    for (const HtmlForm& form : m_forms) {
        for (const HtmlControl& c : form.controls) {
            if (c.name != name || c.tag != "select") {
                continue;
            }
            for (const HtmlOption& option : c.options) {
                if (option.text == text) {
                    value = option.value;
                    return true;
                }
            }
        }
    }
    return false;
}

// Reads the raw page text, not decoded; the value ends at a quote, '&', an angle bracket or
// whitespace, and is empty when the prefix is missing.
std::string HtmlPage::valueAfter(std::string_view prefix) const {
    const std::size_t at = m_text.find(prefix);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + prefix.size();
    std::size_t end = start;
    while (end < m_text.size() &&
           std::string_view("\"'&<> \t\r\n").find(m_text[end]) == std::string_view::npos) {
        ++end;
    }
    return m_text.substr(start, end - start);
}

// A select gives its first selected option, else its first option, as a browser submits it; with
// no options the value is empty.
std::string controlValue(const HtmlControl& control) {
    if (control.tag != "select") {
        return control.value;
    }
    for (const HtmlOption& option : control.options) {
        if (option.selected) {
            return option.value;
        }
    }
    return control.options.empty() ? std::string() : control.options.front().value;
}

// A field of the same name is replaced where it stands, keeping the order; a new name is added at
// the end.
void FormFields::set(std::string_view name, std::string_view value) {
    for (auto& [k, v] : m_fields) {
        if (k == name) {
            v = std::string(value);
            return;
        }
    }
    m_fields.emplace_back(std::string(name), std::string(value));
}

bool FormFields::copy(const HtmlPage& page, std::string_view name, const HtmlForm* form) {
    const HtmlControl* found = page.control(name, form);
    if (found == nullptr) {
        return false;
    }
    set(name, controlValue(*found));
    return true;
}

// When no option has that text, the control's current value is copied instead.
bool FormFields::copyOption(const HtmlPage& page, std::string_view name, std::string_view text) {
    std::string value;
    if (page.optionValueByText(name, text, value)) {
        set(name, value);
        return true;
    }
    return copy(page, name);
}

// Names already set are not overwritten, and a repeated hidden name keeps its first value, because
// value() finds the copy that was just added.
void FormFields::copyHiddenInputs(const HtmlForm& form) {
    for (const HtmlControl& control : form.controls) {
        if (control.tag == "input" && control.type == "hidden" && !control.name.empty() &&
            value(control.name) == nullptr) {
            m_fields.emplace_back(control.name, control.value);
        }
    }
}

// Each pair goes through set, so later pairs win and existing fields keep their places.
void FormFields::applyCustom(const std::vector<std::pair<std::string, std::string>>& fields) {
    for (const auto& [name, value] : fields) {
        set(name, value);
    }
}

const std::string* FormFields::value(std::string_view name) const {
    for (const auto& [k, v] : m_fields) {
        if (k == name) {
            return &v;
        }
    }
    return nullptr;
}

// Only values are percent-encoded; names are written as they are.
std::string FormFields::urlEncoded() const {
    std::string out;
    for (const auto& [name, value] : m_fields) {
        if (!out.empty()) {
            out += '&';
        }
        out += name + "=" + percentEncode(value);
    }
    return out;
}

// The boundary is a fixed run of dashes followed by three lower case 4-digit hex groups from
// randomNumber.
std::string randomBoundary() {
    char text[16];
    std::string boundary = "---------------------------";
    for (int i = 0; i < 3; ++i) {
        std::snprintf(text, sizeof text, "%04x", randomNumber());
        boundary += text;
    }
    return boundary;
}

// A name inside the quotes of a Content-Disposition line: quotes and line breaks escaped
// as browsers do.
std::string dispositionName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '"') {
            out += "%22";
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else {
            out += c;
        }
    }
    return out;
}

// Plain fields come first and files after them; file data goes in raw between the part header and
// the CRLF, and the last boundary ends with "--".
std::string multipartBody(const std::vector<std::pair<std::string, std::string>>& fields,
                          const std::vector<FilePart>& files, std::string_view boundary) {
    const std::string b(boundary);
    std::string body;
    for (const auto& [name, value] : fields) {
        body += "--" + b + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + dispositionName(name) + "\";\r\n\r\n";
        body += value + "\r\n";
    }
    for (const FilePart& file : files) {
        body += "--" + b + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + dispositionName(file.name) + "\"; filename=\"" +
                dispositionName(file.fileName) + "\";\r\n";
        body += "Content-Type: application/octet-stream\r\n\r\n";
        body += file.data + "\r\n";
    }
    body += "--" + b + "--\r\n";
    return body;
}

// Draws boundaries until one occurs in no field value and no file's data; field and file names are
// not checked.
std::string boundaryFor(const std::vector<std::pair<std::string, std::string>>& fields,
                        const std::vector<FilePart>& files) {
    for (;;) {
        const std::string boundary = randomBoundary();
        bool clash = false;
        for (const auto& field : fields) {
            clash = clash || field.second.find(boundary) != std::string::npos;
        }
        for (const FilePart& file : files) {
            clash = clash || file.data.find(boundary) != std::string::npos;
        }
        if (!clash) {
            return boundary;
        }
    }
}

// The separator line is added only when the second text is not empty, so a missing report text
// leaves the first text on its own.
std::string noteText(std::string_view first, std::string_view second) {
    std::string text(first);
    if (!second.empty()) {
        text += "\r\n\r\n---\r\n\r\n";
        text += second;
    }
    return text;
}

} // namespace hj::reports
