#!/usr/bin/env python3
"""Lists the GB2312 first-level characters whose reading in the pinyin table differs from
the reading GB2312 sorts them by.

GB2312 orders its 3755 first-level characters (rows 16-55) by their common reading, so
each syllable is one run in code order. The run of every character is found as the
alphabetical, never decreasing labelling of the code order that agrees with the most
readings; a character whose reading is not its run's syllable is listed with both.
Each listed character is then decided by how it reads in unit and place names, and the
decision goes into OVERRIDES of make_pinyin_table.py with its reason.

    /usr/bin/python3 tools/pinyin/review_gb2312.py
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import make_pinyin_table  # noqa: E402


def sort_key(syllable: str) -> str:
    # GB2312 puts lü after lu and before luan, lüe among the ue: ü sorts as u, and a bare
    # ü just after the bare u.
    if syllable.endswith("v"):
        return syllable[:-1] + "u\x01"
    return syllable.replace("v", "u")


def first_level():
    chars = []
    for lead in range(0xB0, 0xD8):
        for trail in range(0xA1, 0xFF):
            if lead == 0xD7 and trail > 0xF9:
                break
            chars.append(bytes([lead, trail]).decode("gb2312"))
    return chars


def gb_runs(readings):
    """The never-decreasing labelling that agrees with the most readings (dynamic
    programming over the sorted syllables)."""
    syllables = sorted({r for r in readings if r}, key=sort_key)
    index = {s: i for i, s in enumerate(syllables)}
    n, m = len(readings), len(syllables)
    # best[j]: most agreements of a labelling of the prefix that ends in syllable j.
    best = [0] * m
    choice = []  # per position: for each j, the j' <= j the prefix came from
    for r in readings:
        hit = index.get(r, -1)
        prefix_best, prefix_arg = -1, 0
        came = [0] * m
        new = [0] * m
        for j in range(m):
            if best[j] > prefix_best:
                prefix_best, prefix_arg = best[j], j
            came[j] = prefix_arg
            new[j] = prefix_best + (1 if j == hit else 0)
        best = new
        choice.append(came)
    j = max(range(m), key=lambda k: best[k])
    labels = [None] * n
    for i in range(n - 1, -1, -1):
        labels[i] = syllables[j]
        j = choice[i][j]
    return labels


def main():
    by_char = make_pinyin_table.readings(with_overrides=False)
    chars = first_level()
    readings = [by_char.get(c, "") for c in chars]
    labels = gb_runs(readings)
    found = 0
    undecided = []
    for i, (c, g, r) in enumerate(zip(chars, labels, readings)):
        if g == r:
            continue
        found += 1
        # A syllable of one character whose reading differs leaves its run unseen: the
        # neighbours' runs bound where GB2312 sorts it.
        before = labels[i - 1] if i > 0 else "-"
        after = labels[i + 1] if i + 1 < len(labels) else "-"
        mark = "initial" if g[:1] != r[:1] else "syllable"
        if c in make_pinyin_table.OVERRIDES:
            decided = f"override {make_pinyin_table.OVERRIDES[c]}"
        elif c in make_pinyin_table.KEPT:
            decided = "kept"
        else:
            decided = "UNDECIDED"
            undecided.append(c)
        print(f"{c}  GB2312 run {g:7} ({before}..{after})  table {r or '-':7} {mark:8} {decided}")
    print(f"{found} of {len(chars)} first-level characters differ; undecided: {''.join(undecided) or 'none'}",
          file=sys.stderr)
    sys.exit(1 if undecided else 0)


if __name__ == "__main__":
    main()
