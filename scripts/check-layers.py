#!/usr/bin/env python3
"""Checks includes against the layer rule each target states.

Every CMakeLists.txt under src/ opens with a comment line of the form
    # <area>: <what it is>. May depend on: <list>. [Not on: <list>.]
The list names areas by their folder under src/ (platform, platform/print, templates,
templates/ui ...), Qt modules (QtCore, QtGui, QtWidgets ...), "nothing of ours" or
"every area". A source file of an area may include its own area's headers (and those of
its sub-folders without a CMakeLists.txt), the areas listed, and Qt headers only when a
Qt module is listed; an area that lists no Qt module must not include any Qt header.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
SRC = ROOT / "src"
RULE = re.compile(r"^#\s*([\w/]+):.*?May depend on:\s*(.*?)\.(\s|$)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
QT_WIDGET_HEADERS = re.compile(r"^Q(Widget|MainWindow|Dialog|Application|Label|PushButton|ComboBox|LineEdit|"
                               r"TableWidget|TableView|MessageBox|Menu|Action|TabWidget|CheckBox|SpinBox|"
                               r"GroupBox|Layout|HBoxLayout|VBoxLayout|GridLayout|StatusBar|Printer|PrintDialog|"
                               r"PrinterInfo|PageSetupDialog|ScrollArea|Frame|ListWidget|RadioButton|ToolButton|"
                               r"AbstractButton|ButtonGroup|HeaderView|Splitter|TextEdit|PlainTextEdit)\b|^QtWidgets/|"
                               r"^QtPrintSupport/")


def areas():
    result = {}
    for cm in sorted(SRC.rglob("CMakeLists.txt")):
        if cm.parent == SRC:
            continue
        area = cm.parent.relative_to(SRC).as_posix()
        first = cm.read_text(encoding="utf-8").splitlines()[0] if cm.stat().st_size else ""
        m = RULE.match(first)
        if not m:
            sys.exit(f"{cm.relative_to(ROOT)}: first line must say '# {area}: ... May depend on: ... .'")
        allowed = [x.strip() for x in m.group(2).split(",") if x.strip()]
        result[area] = allowed
    return result


def owner(path, names):
    rel = path.parent.relative_to(SRC).as_posix()
    while rel not in names:
        if "/" not in rel:
            return rel if rel in names else None
        rel = rel.rsplit("/", 1)[0]
    return rel


def main():
    rules = areas()
    problems = []
    for f in sorted(SRC.rglob("*")):
        if f.suffix not in (".h", ".cpp") or not f.is_file():
            continue
        area = owner(f, rules)
        if area is None:
            continue
        allowed = rules[area]
        every = "every area" in allowed
        qt_modules = {a for a in allowed if a.startswith("Qt")}
        ours = {a for a in allowed if not a.startswith("Qt") and a not in ("nothing of ours", "every area")}
        text = f.read_text(encoding="utf-8", errors="replace")
        for kind, inc in INCLUDE.findall(text):
            first = inc.split("/")[0]
            if kind == '"' and (SRC / first).is_dir():
                target = owner(SRC / inc, rules)
                if target is None or target == area or every:
                    continue
                if target not in ours:
                    problems.append(f"{f.relative_to(ROOT)}: includes {inc} ({target}), not allowed for {area}")
            elif kind == "<" and (inc.startswith("Q") or inc.startswith("qt")):
                if every:
                    continue
                if not qt_modules:
                    problems.append(f"{f.relative_to(ROOT)}: includes Qt header <{inc}> in plain C++ area {area}")
                elif QT_WIDGET_HEADERS.search(inc) and not ({"QtWidgets", "QtPrintSupport"} & qt_modules):
                    problems.append(f"{f.relative_to(ROOT)}: includes widget header <{inc}>, not allowed for {area}")
    if problems:
        print("Layer check failed:\n  " + "\n  ".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
