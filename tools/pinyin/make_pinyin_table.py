#!/usr/bin/env python3
"""Writes src/records/PinyinTable.cpp: the pinyin of every GBK double-byte code.

Run from anywhere with Debian's unicode-data package installed:
    /usr/bin/python3 tools/pinyin/make_pinyin_table.py
The output is committed; run this again only to change the readings.

Each character gets one reading, the one a clerk most likely types:
  1. the override list below, when the character is in it;
  2. else the first value of kMandarin (the most customary reading, mainland first);
  3. else the most frequent reading of kHanyuPinlu, then the first of kXHC1983,
     kHanyuPinyin and kTGHZ2013.
Tones are dropped and ü is written v (lv, nv, lve, nve); ê is written e.
"""
import bz2
import pathlib
import unicodedata

ROOT = pathlib.Path(__file__).resolve().parents[2]
OUT = ROOT / "src" / "records" / "PinyinTable.cpp"
UNIHAN = pathlib.Path("/usr/share/unicode/Unihan_Readings.txt.bz2")
SOURCE_VERSION = "?"

# Readings that clerks expect in unit and place names where the dictionary's most common
# reading differs. Keep this list short; every entry is a decision, not a default.
# The GB2312 first-level characters whose dictionary reading differs from the reading
# GB2312 sorts them by were all reviewed (tools/pinyin/review_gb2312.py lists them): each
# is either here or in KEPT, with the reason.
OVERRIDES = {
    "行": "hang",   # 银行, 商行, 车行: the reading in unit names (dictionary: xing)
    "长": "chang",  # 长城, 长江, 长沙, 长春, 长安 (dictionary: zhang, as in 厂长)
    "重": "chong",  # 重庆 (dictionary and GB2312: zhong)
    "厦": "xia",    # 厦门; 大厦 (sha) is rarer as the start of a unit name
    "藏": "zang",   # 西藏 (dictionary and GB2312: cang)
    "都": "du",     # 成都, 首都, 都市 (dictionary: dou); same initial either way
    "地": "di",     # 房地产, 地质 (dictionary: de); same initial either way
    "曾": "zeng",   # a surname and place name (曾都区) in unit names (dictionary: ceng)
    "番": "pan",    # 番禺 (dictionary and GB2312: fan)
    "〇": "ling",   # the zero of dates and numbers; has no Unihan reading
    # From the GB2312 review: the reading a unit or place name has.
    "泊": "bo",     # 泊头, 停泊 (dictionary: po, as in 湖泊)
    "埔": "pu",     # 黄埔 (dictionary: bu, as in 大埔)
    "畜": "xu",     # 畜牧, 畜产 (dictionary: chu)
    "伺": "si",     # 伺服 (servo drives) (dictionary: ci)
    "轧": "zha",    # 轧钢, 轧辊 (dictionary: ya)
    "炔": "que",    # 乙炔 in gas works' names (dictionary: gui)
    "茄": "qie",    # 茄子, 番茄 in food trade names (dictionary: jia, as in 雪茄)
    "脯": "fu",     # 果脯, 肉脯 in food trade names (dictionary: pu)
    "蛤": "ge",     # 蛤蜊 in seafood trade names (dictionary: ha)
    "咳": "ke",     # 止咳, 咳嗽 in pharmacy names (dictionary: hai)
    "傀": "kui",    # 傀儡, the only word it is in (dictionary: gui)
    "吁": "yu",     # 呼吁 (dictionary: xu)
    "辗": "zhan",   # 辗转 (dictionary: nian)
    "椎": "zhui",   # 脊椎 in clinics' names (dictionary: chui)
    "佛": "fo",     # 佛山, 佛教 (dictionary: fu); same initial either way
    "勒": "le",     # 勒流, and foreign names (哈勒, 米勒) (dictionary: lei)
    "肋": "lei",    # 肋骨 (dictionary: le)
    "什": "shi",    # 什邡, 什锦 (dictionary: shen)
    "似": "si",     # 相似, 类似 (dictionary: shi)
    "拓": "tuo",    # 开拓, 拓展 in many company names (dictionary: ta, as in 拓片)
    "著": "zhu",    # 著名, 显著 (dictionary: zhe)
    # Outside the first level, common in unit names:
    "晟": "sheng",  # 华晟, 晟通: shèng in names (dictionary: cheng)
    # Checked and left as the dictionary gives them: 朝 chao (朝阳), 乐 le (乐山), 单 dan
    # (单位; 单县 shan is a rare county name), 会 hui (会计 kuai only in that word),
    # 沈 shen, 莞 guan, 区 qu, 广 guang.
}

# GB2312 first-level characters sorted by another reading than the dictionary's, left as
# the dictionary gives them, with the reason.
KEPT = {
    "剥": "剥离 bo; same initial as GB2312's bao",
    "辟": "开辟, 精辟: pi; bi (复辟) is rare in names",
    "捕": "捕捞 bu; GB2312 puts it where its bo and bu runs meet",
    "掺": "same initial as GB2312's chan",
    "匙": "钥匙 shi (key cutting shops); chi (汤匙) is rarer",
    "貉": "same initial as GB2312's he",
    "还": "same initial as GB2312's huan",
    "槛": "门槛 kan; jian (栏槛) is rare",
    "嚼": "same initial as GB2312's jiao",
    "桔": "桔子, 金桔: ju; same initial as GB2312's jie",
    "藉": "same initial as GB2312's jie",
    "咯": "in no unit or place name",
    "潦": "same initial as GB2312's liao",
    "了": "same initial as GB2312's liao",
    "谁": "same initial as GB2312's shui",
    "削": "same initial as GB2312's xiao",
    "钥": "钥匙 yao; same initial as GB2312's yue",
    "咋": "same initial as GB2312's zha",
    "爪": "same initial as GB2312's zhua",
    "琢": "same initial as GB2312's zhuo",
    "着": "same initial as GB2312's zhuo",
    "柞": "柞水 (a county) zha; GB2312 sorts it under zuo",
}

GREEK = {
    "ALPHA": "a", "BETA": "b", "GAMMA": "g", "DELTA": "d", "EPSILON": "e", "ZETA": "z",
    "ETA": "e", "THETA": "th", "IOTA": "i", "KAPPA": "k", "LAMDA": "l", "MU": "m",
    "NU": "n", "XI": "x", "OMICRON": "o", "PI": "p", "RHO": "r", "SIGMA": "s",
    "TAU": "t", "UPSILON": "u", "PHI": "ph", "CHI": "ch", "PSI": "ps", "OMEGA": "o",
}


def plain(reading: str) -> str:
    out = []
    for ch in unicodedata.normalize("NFD", reading.lower()):
        if ch == "\u0308":  # diaeresis: ü
            out[-1] = "v"
        elif ch == "\u0302":  # circumflex: ê
            continue
        elif not unicodedata.combining(ch):
            out.append(ch)
    text = "".join(out)
    if not text.isalpha() or not text.isascii() or len(text) > 6:
        raise ValueError(f"odd reading {reading!r}")
    return text


def readings(with_overrides: bool = True) -> dict:
    fields = {}
    global SOURCE_VERSION
    with bz2.open(UNIHAN, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("# Unicode version:"):
                SOURCE_VERSION = line.split(":", 1)[1].strip()
            if line.startswith("#") or not line.strip():
                continue
            code, key, value = line.rstrip("\n").split("\t")
            fields.setdefault(chr(int(code[2:], 16)), {})[key] = value
    result = {}
    for ch, r in fields.items():
        reading = None
        if "kMandarin" in r:
            reading = r["kMandarin"].split()[0]
        elif "kHanyuPinlu" in r:
            pairs = [p.rstrip(")").split("(") for p in r["kHanyuPinlu"].split()]
            reading = max(pairs, key=lambda p: int(p[1]))[0]
        else:
            for key in ("kXHC1983", "kHanyuPinyin", "kTGHZ2013"):
                if key in r:
                    reading = r[key].split()[0].split(":")[1].split(",")[0]
                    break
        if reading:
            result[ch] = plain(reading)
    if with_overrides:
        for ch, reading in OVERRIDES.items():
            result[ch] = reading
    return result


def gbk_char(lead: int, trail: int):
    try:
        text = bytes([lead, trail]).decode("gbk")
    except UnicodeDecodeError:
        return None
    return text if len(text) == 1 else None


def main() -> None:
    by_char = readings()
    codes = []  # (lead, trail, syllable or None)
    for lead in range(0x81, 0xFF):
        for trail in range(0x40, 0xFF):
            ch = gbk_char(lead, trail)
            codes.append(by_char.get(ch) if ch else None)
    syllables = sorted({s for s in codes if s})
    number = {s: i + 1 for i, s in enumerate(syllables)}
    index = [number[s] if s else 0 for s in codes]

    row_a2 = []
    for trail in range(0xA1, 0xFF):
        ch = gbk_char(0xA2, trail)
        value = unicodedata.numeric(ch, None) if ch else None
        row_a2.append(str(int(value)) if value is not None and value == int(value) else "")
    greek_upper, greek_lower = [], []
    for trail in range(0xA1, 0xB9):
        greek_upper.append(GREEK[unicodedata.name(gbk_char(0xA6, trail)).split()[-1]])
    for trail in range(0xC1, 0xD9):
        greek_lower.append(GREEK[unicodedata.name(gbk_char(0xA6, trail)).split()[-1]])

    def strings(items, per_line=12):
        quoted = [f'"{s}"' for s in items]
        return "\n".join("    " + ", ".join(quoted[i:i + per_line]) + "," for i in range(0, len(quoted), per_line))

    out = []
    out.append("// Generated by tools/pinyin/make_pinyin_table.py from Unihan_Readings.txt")
    out.append(f"// (Unicode {SOURCE_VERSION}, Debian package unicode-data).")
    out.append("// Do not edit: change the script and run it again.")
    out.append('#include "records/PinyinTable.h"')
    out.append("")
    out.append("namespace hj::records::pinyintable {")
    out.append("")
    out.append("// clang-format off")
    out.append(f"const int syllableCount = {len(syllables)};")
    out.append("")
    out.append(f"const char syllables[{len(syllables) + 1}][7] = {{")
    out.append(strings([""] + syllables))
    out.append("};")
    out.append("")
    out.append(f"const unsigned short index[{len(index)}] = {{")
    for i in range(0, len(index), 191):
        row = index[i:i + 191]
        lead = 0x81 + i // 191
        out.append(f"    // lead {lead:02X}")
        for j in range(0, len(row), 24):
            out.append("    " + ",".join(str(v) for v in row[j:j + 24]) + ",")
    out.append("};")
    out.append("")
    out.append("const char rowA2[94][3] = {")
    out.append(strings(row_a2, 16))
    out.append("};")
    out.append("")
    out.append("const char greekUpper[24][3] = {")
    out.append(strings(greek_upper))
    out.append("};")
    out.append("")
    out.append("const char greekLower[24][3] = {")
    out.append(strings(greek_lower))
    out.append("};")
    out.append("// clang-format on")
    out.append("")
    out.append("} // namespace hj::records::pinyintable")
    OUT.write_text("\n".join(out) + "\n", encoding="utf-8")
    print(f"{OUT.relative_to(ROOT)}: {len(syllables)} syllables, "
          f"{sum(1 for v in index if v)} of {len(index)} codes with a reading")


if __name__ == "__main__":
    main()
