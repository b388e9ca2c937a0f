#pragma once

// Write-back faults both INI implementations once had: a value with blanks around it lost
// them, a CR inside a name made a second key, and CR-only line ends read as one line.
// Every other byte stays.
namespace hj::test {

struct IniWriteBackCase {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

inline constexpr IniWriteBackCase kIniWriteBackCases[] = {
    {"[s]\r\na=1\r\n", "s", "k", "  padded  ", "[s]\r\na=1\r\nk=\"  padded  \"\r\n"},
    {"[s]\r\nk=\" x \"\r\nb=2\r\n", "s", "k", " y ", "[s]\r\nk=\" y \"\r\nb=2\r\n"},
    {"[s]\r\nk=1\r\n", "s", "k", "\"q\"", "[s]\r\nk=\"\"q\"\"\r\n"},
    {"[s]\rk=1\rother=2\r", "s", "k", "3", "[s]\rk=3\r\nother=2\r"},
    {"[s]\r\na b=1\r\n", "s", "a\rb", "2", "[s]\r\na b=2\r\n"},
    {"[s t]\r\nk=1\r\n", "s\rt", "k", "2", "[s t]\r\nk=2\r\n"},
};

} // namespace hj::test
