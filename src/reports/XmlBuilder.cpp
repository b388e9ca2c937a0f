/*
 * Turns text into XML-safe form and writes a small element tree. escapeXml walks the input with
 * decode, drops whatever fails decoding or allowedInXml, and writes markup and control characters
 * through numeric. addAttribute and setText escape at once, so writeTo only joins stored strings.
 * Each element owns its children through unique_ptr and points back to its parent.
 */
#include "reports/XmlBuilder.h"

namespace hj::reports {

namespace {

// Decodes one UTF-8 character at `i` strictly (no overlong forms, no surrogates, nothing
// above U+10FFFF); false for a byte that starts no such character (then `i` moves on by
// one byte).
bool decode(std::string_view s, std::size_t& i, char32_t& c) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        c = b;
        ++i;
        return true;
    }
    std::size_t len = 0;
    char32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
        len = 2;
        min = 0x80;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3;
        min = 0x800;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4;
        min = 0x10000;
        c = b & 0x07;
    } else {
        ++i;
        return false;
    }
    // A lead byte whose sequence would run past the end fails; the caller then drops it and reads
    // the remaining bytes one at a time.
    if (i + len > s.size()) {
        ++i;
        return false;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        c = (c << 6) | (t & 0x3F);
    }
    // Example: C0 80 decodes to 0, below the 0x80 minimum for two bytes, so it fails; the next
    // call sees 80 alone, which starts nothing, so both bytes are dropped.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return false;
    }
    i += len;
    return true;
}

bool allowedInXml(char32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void numeric(std::string& out, char32_t c) {
    std::string digits = std::to_string(static_cast<unsigned long>(c));
    // Pads to three digits: tab (9) gives "&#009;" and U+0085 gives "&#133;"; wider values keep
    // all their digits.
    while (digits.size() < 3) {
        digits.insert(digits.begin(), '0');
    }
    out += "&#" + digits + ";";
}

} // namespace

std::string escapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        char32_t c = 0;
        // decode has already moved i past a bad byte, and past a whole character XML cannot hold,
        // so continue drops it without looping forever.
        if (!decode(text, i, c) || !allowedInXml(c)) {
            continue;
        }
        if (c < 0x20 || c == '"' || c == '&' || c == '\'' || c == '<' || c == '>' ||
            (c >= 0x7F && c <= 0x9F)) {
            numeric(out, c);
        } else {
            // Copies the character's original bytes rather than encoding it again.
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

XmlItem::XmlItem(std::string name) : m_name(std::move(name)) {}

XmlItem& XmlItem::addChild(std::string name) {
    m_items.push_back(std::make_unique<XmlItem>(std::move(name)));
    // The child lives in its own heap block, so this parent pointer and the returned reference
    // stay valid when m_items grows.
    m_items.back()->m_parent = this;
    return *m_items.back();
}

void XmlItem::addAttribute(std::string_view name, std::string_view value) {
    m_attributes += " ";
    m_attributes += name;
    m_attributes += "=\"";
    m_attributes += escapeXml(value);
    m_attributes += "\"";
}

void XmlItem::setText(std::string_view text) {
    m_text = escapeXml(text);
}

void XmlItem::writeTo(std::string& out, const std::string& indent) const {
    out += indent + "<" + m_name + m_attributes;
    if (m_text.empty() && m_items.empty()) {
        out += "/>\r\n";
        return;
    }
    // Text follows the opening tag directly; with children, a line break follows it and the
    // closing tag is indented like the opening one.
    out += ">" + m_text;
    if (!m_items.empty()) {
        out += "\r\n";
        const std::string inner = indent + "  ";
        for (const auto& child : m_items) {
            child->writeTo(out, inner);
        }
        out += indent;
    }
    out += "</" + m_name + ">\r\n";
}

std::string XmlItem::write() const {
    std::string out;
    writeTo(out, {});
    return out;
}

} // namespace hj::reports
