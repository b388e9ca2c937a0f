#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hj::reports {

// A minimal element tree that writes the XML form of exception reports. It only builds
// and writes; it never parses. The document is UTF-8 without a declaration.
// Text goes through escapeXml: character by character, so every character XML can hold
// survives (Chinese text is written as it is) and characters XML 1.0 cannot hold
// (control characters other than tab, CR and LF; U+FFFE, U+FFFF; bytes that are no UTF-8)
// are dropped. Thread safety: one tree per thread. Not for fault handlers.
class XmlItem {
public:
    explicit XmlItem(std::string name);
    XmlItem(const XmlItem&) = delete;
    XmlItem& operator=(const XmlItem&) = delete;

    // A new last child element.
    XmlItem& addChild(std::string name);
    // Appends ` name="value"` (value escaped); attributes keep the order of the calls.
    void addAttribute(std::string_view name, std::string_view value);
    // The element's text (escaped when written).
    void setText(std::string_view text);

    const std::string& name() const { return m_name; }
    const XmlItem* parent() const { return m_parent; }
    const std::vector<std::unique_ptr<XmlItem>>& items() const { return m_items; }

    // The element and its children: an element without text and children as one
    // self-closing line; text and children indented two blanks per level; lines end in
    // CR LF.
    std::string write() const;

private:
    void writeTo(std::string& out, const std::string& indent) const;

    std::string m_name;
    std::string m_attributes;
    std::string m_text;
    std::vector<std::unique_ptr<XmlItem>> m_items;
    XmlItem* m_parent = nullptr;
};

// Escapes text for an attribute value or element text: the markup characters ", &, ',
// <, >, the characters tab, CR, LF and DEL and the C1 controls as "&#NNN;" (at least
// three decimal digits: "<" gives "&#060;"), other characters as they are; characters XML
// cannot hold are dropped.
std::string escapeXml(std::string_view text);

} // namespace hj::reports
