#pragma once

// The generated pinyin tables (PinyinTable.cpp, written by tools/pinyin/make_pinyin_table.py).
namespace hj::records::pinyintable {

// Number of syllables; syllables[0] is "" (no reading), then syllables[1..syllableCount]
// in alphabetical order, lower case, at most 6 letters.
extern const int syllableCount;
extern const char syllables[][7];

// Syllable number of every GBK double-byte code: lead 0x81..0xFE, trail 0x40..0xFE,
// entry (lead - 0x81) * 191 + (trail - 0x40); 0 for a code without a reading.
constexpr int leadFirst = 0x81;
constexpr int leadLast = 0xFE;
constexpr int trailFirst = 0x40;
constexpr int trailLast = 0xFE;
constexpr int trailsPerLead = trailLast - trailFirst + 1;
constexpr int indexSize = (leadLast - leadFirst + 1) * trailsPerLead;
extern const unsigned short index[indexSize];

// Row A2 (numbered and enclosed numerals), trails 0xA1..0xFE: the number in ASCII digits,
// "" where the code holds no numeral.
extern const char rowA2[94][3];

// Row A6 Greek letters: capitals at trails 0xA1..0xB8, small letters at 0xC1..0xD8,
// as Latin letters (lower case).
extern const char greekUpper[24][3];
extern const char greekLower[24][3];

} // namespace hj::records::pinyintable
