#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hj::reports {

// Pure routines of the web client: addresses, form values, HTML form scraping and form
// bodies. All are safe on any bytes (the fuzz targets call them); none does I/O.

struct UrlParts {
    std::string protocol; // before "://", lower case; empty when there is none
    std::string user;
    std::string password;
    std::string host;
    std::uint16_t port = 0; // 0: none given (or not a number)
    std::string path;       // from the first "/" after the host on, with the query; "/" when empty
};

UrlParts splitUrl(std::string_view url);
// protocol://host[:port]path, with the port left out when it is 0.
std::string joinUrl(const UrlParts& parts);
// The page's address up to and with the last "/" before any "?".
std::string pageBase(std::string_view pageUrl);
// A link of a page made absolute: "…://" unchanged, "/…" from the host, others relative
// to the page's base.
std::string absoluteLink(std::string_view pageUrl, std::string_view link);

// Every byte but ASCII letters, digits and the characters of `keep` as "%" and two
// upper-case hex digits.
std::string percentEncode(std::string_view text, std::string_view keep = {});
// "&amp;" "&quot;" "&lt;" "&gt;" "&nbsp;" "&apos;" in that order, then "&#N;" (left as is
// when N does not parse or is not a character); control characters become blanks.
std::string decodeEntities(std::string_view text);

struct HtmlOption {
    std::string value; // the value attribute, else the text
    std::string text;
    bool selected = false;
};

struct HtmlControl {
    std::string tag;  // "input", "textarea" or "select" (lower case)
    std::string type; // input type, lower case ("text" when missing)
    std::string name;
    std::string value; // input value or textarea text
    std::vector<HtmlOption> options;
};

struct HtmlForm {
    std::string action; // as written, entities decoded; empty for controls outside any form
    std::string method; // lower case
    std::vector<HtmlControl> controls;
};

// The forms of a page, in order; controls outside every form come in a last form with an
// empty action. Tag and attribute names are compared without case; quoted attribute text
// is skipped over; comments, scripts and styles are passed over.
std::vector<HtmlForm> scrapeForms(std::string_view html);

// A scraped page with the look-ups the tracker steps use.
class HtmlPage {
public:
    HtmlPage() = default;
    explicit HtmlPage(std::string text) : m_text(std::move(text)), m_forms(scrapeForms(m_text)) {}

    const std::string& text() const { return m_text; }
    const std::vector<HtmlForm>& forms() const { return m_forms; }
    bool contains(std::string_view needle) const { return m_text.find(needle) != std::string::npos; }

    // The first form whose action contains `actionPart` (nullptr when none).
    const HtmlForm* formWithAction(std::string_view actionPart) const;
    // The first control named `name` (any form; within `form` when given).
    const HtmlControl* control(std::string_view name, const HtmlForm* form = nullptr) const;
    bool hasSelect(std::string_view name) const;
    // The value of the option of select `name` whose text is `text`; false when none.
    bool optionValueByText(std::string_view name, std::string_view text, std::string& value) const;
    // The text after the first `prefix` up to a quote, "&", "<", ">" or a blank; empty
    // when the page does not hold it.
    std::string valueAfter(std::string_view prefix) const;

private:
    std::string m_text;
    std::vector<HtmlForm> m_forms;
};

// The value a scraped control stands for: an input's value, a textarea's text, a select's
// selected option (else its first).
std::string controlValue(const HtmlControl& control);

struct FileField {
    std::string name;
    std::string path; // the file sent; a missing file goes with an empty name and no data
};

// The fields of one step of a tracker: plain name=value pairs in order, and file fields.
class FormFields {
public:
    void clear() {
        m_fields.clear();
        m_files.clear();
    }
    // Adds, or replaces the value of the field of that name.
    void set(std::string_view name, std::string_view value);
    void addFile(std::string_view name, std::string_view path) {
        m_files.push_back({std::string(name), std::string(path)});
    }
    // Copies the field from the page when it is there: an input's value, a textarea's text,
    // a select's selected option, else an input of that name. False when the page lacks it.
    bool copy(const HtmlPage& page, std::string_view name, const HtmlForm* form = nullptr);
    // Select `name`: the option whose text is `text`, else the selected option.
    bool copyOption(const HtmlPage& page, std::string_view name, std::string_view text);
    // Every hidden input of `form` (tokens and the like), keeping fields already set.
    void copyHiddenInputs(const HtmlForm& form);
    // The program's custom fields replace fields of the same name (others are added).
    void applyCustom(const std::vector<std::pair<std::string, std::string>>& fields);

    const std::vector<std::pair<std::string, std::string>>& fields() const { return m_fields; }
    const std::vector<FileField>& files() const { return m_files; }
    const std::string* value(std::string_view name) const;

    // name=value pairs joined by "&", values percent-encoded.
    std::string urlEncoded() const;

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
    std::vector<FileField> m_files;
};

// A file of a multipart body, read by the caller.
struct FilePart {
    std::string name;
    std::string fileName; // bare name; empty for a missing file
    std::string data;
};

// "---------------------------" and three random 4-digit hex numbers.
std::string randomBoundary();
// The multipart/form-data body of the fields and files with this boundary.
std::string multipartBody(const std::vector<std::pair<std::string, std::string>>& fields,
                          const std::vector<FilePart>& files, std::string_view boundary);
// A random boundary that occurs nowhere in the fields and files.
std::string boundaryFor(const std::vector<std::pair<std::string, std::string>>& fields,
                        const std::vector<FilePart>& files);

// Two texts joined by "\r\n\r\n---\r\n\r\n" when the second is not empty.
std::string noteText(std::string_view first, std::string_view second);

} // namespace hj::reports
