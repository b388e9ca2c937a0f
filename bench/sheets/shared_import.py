#!/usr/bin/python3
"""Time and peak memory of importing workbooks whose cells all name one shared string of
32,767 characters: 1,400 cells (100 rows of the address book's 14 columns) and 700 cells
(50 rows), each a few kilobytes. Three readers of the same file, each in a child process of
its own, taking turns run by run:

  - openpyxl in read-only mode iterating every row's values (the peer),
  - the data window's 数据导入 itself, offscreen (bench_sheet_window: from the press until
    the grid has painted the rows),
  - billtool sheet import --kind 1, its rows written to /dev/null.

    /usr/bin/python3 bench/sheets/shared_import.py [--build build] [--runs 9]

For each: the child's wall time from its start to its end and its processor time (the
program's own start and the Python interpreter's included: processor time tells more on a
busy machine), its peak resident size (from wait4), and where the child times it, the read
itself (openpyxl's load and iteration; the window's press until the grid has painted). The
workbooks are made once under BUILD/bench-data/ by tests/records/sheet_peer.py. Prints
medians with [min, max] and the ratios to openpyxl.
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

# The read itself is timed too: from opening the workbook to its last row.
OPENPYXL_READ = """
import json, sys, time, openpyxl
start = time.monotonic()
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
n = 0
for row in wb.worksheets[0].iter_rows(values_only=True):
    n += 1
print(json.dumps({"rows": n, "work_s": time.monotonic() - start}))
"""


def make_workbooks(build):
    data = os.path.join(build, "bench-data")
    os.makedirs(data, exist_ok=True)
    books = []
    for case, cells in (("shared-1400", 1400), ("shared-700", 700)):
        path = os.path.join(data, "sheets-%s.xlsx" % case)
        if not os.path.exists(path):
            print("making %s ..." % path, file=sys.stderr)
            subprocess.check_call(["/usr/bin/python3", os.path.join(ROOT, "tests/records/sheet_peer.py"),
                                   "bad-xlsx", case, path + ".part"])
            os.rename(path + ".part", path)
        books.append(("%d cells naming one string of 32,767 characters" % cells, path))
    return books


def ratio(ours, theirs):
    return statistics.median(ours) / statistics.median(theirs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=9)
    args = parser.parse_args()
    window = os.path.join(args.build, "bin/bench_sheet_window")
    billtool = os.path.join(args.build, "bin/billtool")
    work = tempfile.mkdtemp(prefix="shared-import-")
    try:
        for title, path in make_workbooks(args.build):
            out = os.path.join(work, "out")

            def through_window():
                folder = os.path.join(work, "program")
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                return run_measured([window, folder, path], out)

            readers = {
                "openpyxl read-only": lambda: run_measured(["/usr/bin/python3", "-c", OPENPYXL_READ, path], out),
                "data window 数据导入": through_window,
                "billtool sheet import": lambda: run_measured(
                    [billtool, "sheet", "import", "--kind", "1", path], None),
            }
            # the work itself: openpyxl's read, the window's press until the grid has painted
            work_key = {"openpyxl read-only": "work_s", "data window 数据导入": "shown_s"}
            results = {name: {"wall": [], "cpu": [], "peak": [], "work": []} for name in readers}
            names = list(readers)
            for run in range(args.runs):
                order = names[run % len(names):] + names[:run % len(names)]
                for name in order:
                    seconds, cpu, peak, printed = readers[name]()
                    printed = json.loads(printed) if printed else {}
                    r = results[name]
                    r["wall"].append(seconds)
                    r["cpu"].append(cpu)
                    r["peak"].append(peak)
                    if name in work_key:
                        r["work"].append(printed[work_key[name]])
            print("%s (%s, %d bytes), %d runs, median [min, max]:" % (title, os.path.basename(path),
                                                                       os.path.getsize(path), args.runs))
            theirs = results["openpyxl read-only"]
            for name in names:
                r = results[name]
                print("  %s" % name)
                print("    process  wall %s   processor %s   peak %s" % (
                    spread(r["wall"], "s", digits=2), spread(r["cpu"], "s", digits=2),
                    spread(r["peak"], "MB", 1 / 1024, digits=1)))
                if r["work"]:
                    print("    the read itself %s" % spread(r["work"], "s", digits=3))
                print("    against openpyxl: wall %.2fx, processor %.2fx, peak %.2fx%s" % (
                    ratio(r["wall"], theirs["wall"]), ratio(r["cpu"], theirs["cpu"]),
                    ratio(r["peak"], theirs["peak"]),
                    (", the read itself %.2fx" % ratio(r["work"], theirs["work"])) if r["work"] else ""))
            sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
