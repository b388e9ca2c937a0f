"""What the sheet benchmarks measure of a child process: run it, wait for it, and give its
wall time, processor time, peak resident size and what it printed."""
import os
import statistics
import sys
import time


def run_measured(argv, out_path=None):
    """Runs argv with its standard error thrown away and its standard output into out_path
    (else thrown away). Returns wall seconds, processor seconds (user and system), the peak
    resident size in kB (from wait4) and the text it printed (empty without out_path). Ends
    the benchmark when the child fails."""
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
    printed = ""
    if out_path:
        with open(out_path) as f:
            printed = f.read()
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, printed


def spread(values, unit, scale=1.0, digits=1):
    """The median and [min, max] of the values times scale."""
    v = sorted(x * scale for x in values)
    return "%8.*f %s [%.*f, %.*f]" % (digits, statistics.median(v), unit, digits, v[0], digits, v[-1])
