/*
 * Splits procedure names from debug information into unit, class and procedure views, and turns
 * map-file and exported symbol names into readable text. splitProcedureName scans a demangled C++
 * name once at bracket depth 0, using operatorLength so operator tokens such as "operator<" or
 * "operator()" never count as brackets, and hands names without C++ punctuation to splitDotted.
 * The cleaning and demangling helpers allocate; the splitting functions only return views into
 * their input.
 */
#include "capture/ProcedureName.h"

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>

namespace hj::capture {

namespace {

bool isIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Length of the operator token that starts at `at` (at "operator"), 0 when none starts
// there. A conversion operator runs up to its parameter list.
std::size_t operatorLength(std::string_view text, std::size_t at) {
    constexpr std::string_view kWord = "operator";
    // "operator" inside a longer name such as "my_operator" is no operator.
    if (text.substr(at, kWord.size()) != kWord || (at > 0 && isIdentChar(text[at - 1]))) {
        return 0;
    }
    std::size_t i = at + kWord.size();
    if (i < text.size() && isIdentChar(text[i])) {
        return 0; // "operators", "operator_x": an ordinary name
    }
    // Longer symbols come before their prefixes ("->*" before "->", "<<=" before "<<" before "<")
    // so the first match is the whole token.
    static constexpr std::string_view kSymbols[] = {
        "()", "[]", "->*", "->", "<=>", "<<=", ">>=", "<<", ">>", "<=", ">=", "==",  "!=", "&&",
        "||", "++", "--",  "+=", "-=",  "*=",  "/=",  "%=", "&=", "|=", "^=", "<",   ">",  "+",
        "-",  "*",  "/",   "%",  "&",   "|",   "^",   "~",  "!",  "=",  ",",  "\"\""};
    for (std::string_view symbol : kSymbols) {
        if (text.substr(i, symbol.size()) == symbol) {
            i += symbol.size();
            while (i < text.size() && isIdentChar(text[i])) {
                ++i; // literal operator suffix: operator"" _km
            }
            return i - at;
        }
    }
    // "operator new", "operator delete[]", or a conversion "operator unsigned long".
    int depth = 0;
    // Example: "operator new[](unsigned long)" yields the length of "operator new[]"; in "operator
    // std::vector<int>()" the counted angle brackets carry the scan past ">".
    while (i < text.size()) {
        const char c = text[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            --depth;
        } else if (c == '(' && depth <= 0) {
            break;
        }
        ++i;
    }
    return i - at;
}

bool isOpening(char c) {
    return c == '(' || c == '<' || c == '[' || c == '{';
}

bool isClosing(char c) {
    return c == ')' || c == '>' || c == ']' || c == '}';
}

// Suffixes the compiler adds to the names of parts and copies of a function.
bool isCloneWord(std::string_view word) {
    return word == "cold" || word == "part" || word == "constprop" || word == "isra" || word == "lto_priv" ||
           word == "localalias" || word == "clone";
}

// At most three dot-separated pieces are split, each a non-empty identifier not starting with a
// digit; a later clone word ("f.constprop.0"), a bad piece or a fourth piece leaves the whole text
// as the procedure.
ProcedureNameParts splitDotted(std::string_view text) {
    ProcedureNameParts parts;
    parts.procedure = text;
    std::string_view pieces[3];
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < 4) {
        const std::size_t dot = text.find('.', start);
        const std::string_view piece = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (piece.empty() || !isIdentChar(piece[0]) || (piece[0] >= '0' && piece[0] <= '9') ||
            (count > 0 && isCloneWord(piece))) {
            return parts;
        }
        if (count < 3) {
            pieces[count] = piece;
        }
        ++count;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    if (count == 2) {
        parts.unit = pieces[0];
        parts.procedure = pieces[1];
    } else if (count == 3) {
        parts.unit = pieces[0];
        parts.className = pieces[1];
        parts.procedure = pieces[2];
    }
    return parts;
}

} // namespace

ProcedureNameParts splitProcedureName(std::string_view text) {
    ProcedureNameParts parts;
    parts.procedure = text;
    if (text.empty()) {
        return parts;
    }
    // Any of "::", '(', '<' or a space marks a C++ name; otherwise only a dotted name is split.
    const bool cxx = text.find("::") != std::string_view::npos || text.find('(') != std::string_view::npos ||
                     text.find('<') != std::string_view::npos || text.find(' ') != std::string_view::npos;
    if (!cxx) {
        return text.find('.') != std::string_view::npos ? splitDotted(text) : parts;
    }

    // One pass at bracket depth 0: where the name starts (after a return type), the
    // last parameter list, and the last "::" before it.
    std::size_t nameStart = 0;
    std::size_t params = std::string_view::npos;
    std::size_t lastScope = std::string_view::npos;
    std::size_t scopeBeforeParams = std::string_view::npos;
    std::size_t startBeforeParams = 0;
    int depth = 0;
    // Trace for "void hj::f<int>(int)": the space at 4 sets nameStart 5, the "::" at 7 sets
    // lastScope 7, and the '(' at 15 follows '>' so params is 15 with scope 7, giving class "hj"
    // and procedure "f<int>(int)".
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (depth == 0) {
            // Operator tokens are skipped whole so their brackets leave the depth alone; in
            // "A::operator<(A const&) const" the next '(' is the parameter list.
            if (const std::size_t op = operatorLength(text, i)) {
                i += op;
                if (i + 1 < text.size() && text[i] == ' ' && text[i + 1] == '<') {
                    ++i; // "operator< <char>": template arguments of an operator
                }
                continue;
            }
        }
        if (isOpening(c)) {
            // "(anonymous namespace)" and parameter lists open at depth 0; a '(' right
            // after a name part is a parameter list.
            if (depth == 0 && c == '(' && i > nameStart && text[i - 1] != ' ' && text[i - 1] != ':') {
                params = i;
                scopeBeforeParams = lastScope;
                startBeforeParams = nameStart;
            }
            ++depth;
        } else if (isClosing(c)) {
            depth = depth > 0 ? depth - 1 : 0;
        } else if (depth == 0 && c == ' ') {
            if (params == std::string_view::npos) {
                nameStart = i + 1; // what came before was a return type
                lastScope = std::string_view::npos;
            } else {
                // Qualifiers such as "const" still end up in the procedure, which runs to the end
                // of the text.
                break; // qualifiers after the parameter list
            }
        } else if (depth == 0 && c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
            lastScope = i;
            ++i;
        }
        ++i;
    }
    // Without a parameter list (e.g. "hj::g") the last scope and name start seen are used.
    if (params == std::string_view::npos) {
        scopeBeforeParams = lastScope;
        startBeforeParams = nameStart;
    }
    if (startBeforeParams >= text.size()) {
        return parts;
    }
    // A scope at or before the name start does not count; the procedure then starts at the name
    // start, with any return type dropped.
    if (scopeBeforeParams != std::string_view::npos && scopeBeforeParams > startBeforeParams) {
        parts.className = text.substr(startBeforeParams, scopeBeforeParams - startBeforeParams);
        parts.procedure = text.substr(scopeBeforeParams + 2);
    } else {
        parts.procedure = text.substr(startBeforeParams);
    }
    return parts;
}

std::string cleanMapSymbolName(std::string_view name, std::string_view unit) {
    std::string clean;
    // Example: "@Unit@Class@Proc$qqrv" becomes "Unit.Class.Proc", and with unit "Unit" the result
    // is "Class.Proc".
    if (name.size() > 1 && name[0] == '@') {
        name.remove_prefix(1);
        name = name.substr(0, name.find('$'));
        for (char c : name) {
            clean += c == '@' ? '.' : c;
        }
        // Each ".." from "@@" becomes ".@"; the search resumes two places on, after the pair.
        for (std::size_t at = clean.find(".."); at != std::string::npos; at = clean.find("..", at + 2)) {
            clean[at + 1] = '@';
        }
    } else {
        clean.assign(name);
    }
    // At least one character must follow the unit's dot; undecorated names lose a matching unit
    // too.
    if (!unit.empty() && clean.size() > unit.size() + 1 && clean.compare(0, unit.size(), unit) == 0 &&
        clean[unit.size()] == '.') {
        clean.erase(0, unit.size() + 1);
    }
    return clean;
}

std::string demangledName(std::string_view name) {
    std::string text(name);
    // __cxa_demangle returns a malloc'ed buffer, freed here; on a nonzero status the name is
    // returned as given.
    if (name.size() < 3 || name.substr(0, 2) != "_Z") {
        return text;
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(text.c_str(), nullptr, nullptr, &status);
    if (status == 0 && demangled != nullptr) {
        text = demangled;
    }
    std::free(demangled);
    return text;
}

std::string readableExportName(std::string_view name) {
    // Example: "@A@@B$qqrv" is cut to "@A@@B" and loses its leading '@'; the first '@' of "A@@B"
    // becomes '.', the second, following an '@', becomes '_', giving "A._B".
    if (name.size() > 1 && name[0] == '@' && name[1] != '$') {
        name = name.substr(0, name.find('$'));
        if (!name.empty() && name.back() == '@') {
            name.remove_suffix(1);
        }
        name.remove_prefix(1);
        std::string text;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (name[i] != '@') {
                text += name[i];
            } else if (i > 0 && name[i - 1] == '@') {
                text += '_';
            } else {
                text += '.';
            }
        }
        return text;
    }
    if (!name.empty() && name[0] == '?') {
        return std::string(name);
    }
    std::string text = demangledName(name);
    if (!text.empty() && text[0] == '@') {
        text[0] = '_';
    }
    return text;
}

} // namespace hj::capture
