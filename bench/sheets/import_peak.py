#!/usr/bin/python3
"""Peak memory and time of importing a 100,000-row workbook into the address book, the
program (bench_sheet_import: the data window's 数据导入 and then 保存) against openpyxl
reading the same file in read-only mode and iterating every row's values, each in a child
process of its own, the two alternating run by run. Three workbooks of the same 100,000
units: one written by openpyxl (inline strings), the program's own export (billtool sheet
export), and the openpyxl one with its texts in shared strings, as spreadsheet
applications write them.

    /usr/bin/python3 bench/sheets/import_peak.py [--build build] [--runs 7] [--units 100000]
                                                 [--driver PATH]

Peak memory is the child's peak resident size (VmHWM, from wait4). The workbooks are
made once under BUILD/bench-data/. Prints medians with [min, max] and the ratios.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from children import run_measured, spread

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HEADER = "单位名称,单位简称,银行账号,开户银行,行号,邮政编码,省,市县,区,详细地址,联系人,单位电话,单位传真,联系人手机"

OPENPYXL_READ = """
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
n = 0
for row in wb.worksheets[0].iter_rows(values_only=True):
    n += 1
print(n)
"""

OPENPYXL_WRITE = """
import csv, sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(sys.argv[3].split(","))
with open(sys.argv[1], encoding="gbk", newline="") as f:
    for row in csv.reader(f):
        ws.append(row)
wb.save(sys.argv[2])
"""


def make_workbooks(build, units):
    data = os.path.join(build, "bench-data")
    os.makedirs(data, exist_ok=True)
    book = os.path.join(data, "sheet-import-units-%d.txt" % units)
    own = os.path.join(data, "sheet-import-own-%d.xlsx" % units)
    opx = os.path.join(data, "sheet-import-openpyxl-%d.xlsx" % units)
    if not os.path.exists(book):
        print("making %s ..." % book, file=sys.stderr)
        subprocess.check_call([sys.executable, os.path.join(ROOT, "bench/lookup/make_address_book.py"),
                               book + ".part", str(units)])
        os.rename(book + ".part", book)
    if not os.path.exists(own):
        print("making %s ..." % own, file=sys.stderr)
        subprocess.check_call([os.path.join(build, "bin/billtool"), "sheet", "export", "--kind", "1", book,
                               own + ".part.xlsx"], stderr=subprocess.DEVNULL)
        os.rename(own + ".part.xlsx", own)
    if not os.path.exists(opx):
        print("making %s ..." % opx, file=sys.stderr)
        subprocess.check_call(["/usr/bin/python3", "-c", OPENPYXL_WRITE, book, opx + ".part.xlsx", HEADER])
        os.rename(opx + ".part.xlsx", opx)
    shared = os.path.join(data, "sheet-import-shared-%d.xlsx" % units)
    if not os.path.exists(shared):
        print("making %s ..." % shared, file=sys.stderr)
        # its texts moved into shared strings, as spreadsheet applications write them
        subprocess.check_call(["/usr/bin/python3", os.path.join(ROOT, "tests/records/sheet_peer.py"), "to-shared",
                               opx, shared + ".part.xlsx"])
        os.rename(shared + ".part.xlsx", shared)
    return [("openpyxl workbook", opx), ("program's export", own),
            ("openpyxl workbook, texts as shared strings", shared)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--units", type=int, default=100000)
    parser.add_argument("--driver", help="bench_sheet_import to measure (default: BUILD/bin's)")
    args = parser.parse_args()
    driver = args.driver or os.path.join(args.build, "bin/bench_sheet_import")
    workbooks = make_workbooks(args.build, args.units)
    work = tempfile.mkdtemp(prefix="sheet-import-")
    out_path = os.path.join(work, "out")
    try:
        for title, path in workbooks:
            ours = {"peak": [], "import_peak": [], "import_s": [], "total_s": [], "save_s": []}
            theirs = {"peak": [], "s": []}
            for run in range(args.runs):
                order = ["program", "openpyxl"] if run % 2 == 0 else ["openpyxl", "program"]
                for who in order:
                    if who == "program":
                        folder = os.path.join(work, "program")
                        shutil.rmtree(folder, ignore_errors=True)
                        os.makedirs(folder)
                        seconds, _, peak, out = run_measured([driver, folder, path, "--save"], out_path)
                        facts = json.loads(out)
                        ours["peak"].append(peak)
                        ours["import_peak"].append(facts["import_peak_kb"])
                        ours["import_s"].append(facts["import_s"])
                        ours["save_s"].append(facts["save_s"])
                        ours["total_s"].append(seconds)
                    else:
                        seconds, _, peak, _ = run_measured(["/usr/bin/python3", "-c", OPENPYXL_READ, path])
                        theirs["peak"].append(peak)
                        theirs["s"].append(seconds)
            mb = 1 / 1024
            size = os.path.getsize(path) / 1e6
            print("%s (%s, %.1f MB), %d runs, median [min, max]:" % (title, os.path.basename(path), size,
                                                                     args.runs))
            print("  openpyxl read-only   peak %s   time %s" % (spread(theirs["peak"], "MB", mb),
                                                               spread(theirs["s"], "s")))
            print("  program, 数据导入    peak %s   time %s" % (spread(ours["import_peak"], "MB", mb),
                                                               spread(ours["import_s"], "s")))
            print("  program, then 保存   peak %s   time %s (save %s)" % (
                spread(ours["peak"], "MB", mb), spread(ours["total_s"], "s"), spread(ours["save_s"], "s")))
            their_peak = statistics.median(theirs["peak"])
            their_s = statistics.median(theirs["s"])
            print("  ratios to openpyxl: import peak %.2fx, with the save %.2fx; import time %.2fx, "
                  "process time %.2fx" % (statistics.median(ours["import_peak"]) / their_peak,
                                          statistics.median(ours["peak"]) / their_peak,
                                          statistics.median(ours["import_s"]) / their_s,
                                          statistics.median(ours["total_s"]) / their_s))
            sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
