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

Time is the child's wall time from its start to its end (the program's own start and the
Python interpreter's included); peak memory is its peak resident size (from wait4). The
workbooks are made once under BUILD/bench-data/ by tests/records/sheet_peer.py. Prints
medians with [min, max] and the ratios to openpyxl.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

OPENPYXL_READ = """
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
n = 0
for row in wb.worksheets[0].iter_rows(values_only=True):
    n += 1
print(n)
"""


def run_measured(argv, out_path):
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        out = os.open(out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600) if out_path else devnull
        os.dup2(out, 1)
        os.dup2(devnull, 2)
        os.execv(argv[0], argv)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed" % " ".join(argv))
    return seconds, usage.ru_maxrss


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


def spread(values, unit, scale=1.0):
    v = sorted(x * scale for x in values)
    return "%7.2f %s [%.2f, %.2f]" % (statistics.median(v), unit, v[0], v[-1])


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
            def through_window():
                folder = os.path.join(work, "program")
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                return run_measured([window, folder, path], os.path.join(work, "out"))

            readers = {
                "openpyxl read-only": lambda: run_measured(["/usr/bin/python3", "-c", OPENPYXL_READ, path], None),
                "data window 数据导入": through_window,
                "billtool sheet import": lambda: run_measured(
                    [billtool, "sheet", "import", "--kind", "1", path], None),
            }
            results = {name: ([], []) for name in readers}
            names = list(readers)
            for run in range(args.runs):
                order = names[run % len(names):] + names[:run % len(names)]
                for name in order:
                    seconds, peak = readers[name]()
                    results[name][0].append(seconds)
                    results[name][1].append(peak)
            print("%s (%s, %d bytes), %d runs, median [min, max]:" % (title, os.path.basename(path),
                                                                       os.path.getsize(path), args.runs))
            their_s = statistics.median(results["openpyxl read-only"][0])
            their_peak = statistics.median(results["openpyxl read-only"][1])
            for name in names:
                seconds, peaks = results[name]
                print("  %-22s time %s   peak %s   (%.2fx the time, %.2fx the memory)" % (
                    name, spread(seconds, "s"), spread(peaks, "MB", 1 / 1024),
                    statistics.median(seconds) / their_s, statistics.median(peaks) / their_peak))
            sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
