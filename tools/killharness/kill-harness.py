#!/usr/bin/env python3
"""Kills the kill driver with SIGKILL at random moments and checks what it left.

The driver (hjkilldriver) saves and appends through the program's own write paths in a
loop (INI save, whole list save, print-log append, address-book append, task-file
rewrite, capture options save) and acknowledges every finished step on stdout. After
each kill this script runs `hjkilldriver check` and requires:
  - every whole-file save holds one complete version, no older than the last one
    acknowledged (torn files: 0);
  - every acknowledged record of the appended files is there, whole and on a line of its
    own (cut records: 0). A half line an interrupted append left is counted apart: it is
    never acknowledged, and the next append must not glue its record onto it. As kills
    rarely cut a line here, every tenth kill also cuts the last line by hand;
  - no file a killed save left beside a saved file (its temporary, a whole copy of the
    data) outlives the next acknowledged save of that file (leftovers: 0).

  kill-harness.py --driver build/bin/hjkilldriver --kills 2000 --folder /tmp/kill-run
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import time


# The files the driver writes, relative to the folder, and the step that saves each whole.
SAVED = {"Brevanta.ini": "ini", "用途.txt": "list", os.path.join("批打数据", "支票.tsk"): "task",
         "options.bin": "options"}
APPENDED = {os.path.join("打印记录", "支票2024.txt"), "往来单位.txt"}


def strays(folder):
    """Every entry of the folder that is none of the driver's files, with the step that
    saves the file it lies beside (None when it lies beside none)."""
    found = {}
    for sub in ("", "批打数据", "打印记录"):
        for name in os.listdir(os.path.join(folder, sub)):
            rel = os.path.join(sub, name)
            if rel in SAVED or rel in APPENDED or (sub == "" and name in ("批打数据", "打印记录")):
                continue
            step = None
            for target, s in SAVED.items():
                if rel.startswith(target) and len(rel) > len(target):
                    step = s
            found[rel] = step
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--kills", type=int, default=200)
    ap.add_argument("--folder", required=True)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--max-ms", type=float, default=60.0, help="longest wait after the first step")
    args = ap.parse_args()
    rng = random.Random(args.seed)

    shutil.rmtree(args.folder, ignore_errors=True)
    subprocess.run([args.driver, "init", args.folder], check=True)

    acked = {}      # step -> last acknowledged number
    records = {"log": set(), "book": set()}
    torn = 0
    cut = 0
    halves = 0
    made_cuts = 0
    problems = []
    number = 1
    leftovers = 0   # temporaries that outlived the next acknowledged save of their file
    most_strays = 0
    pending = {}    # stray -> step whose next acknowledged save must remove it
    counted = set() # strays already counted as leftovers
    started = time.time()
    for kill in range(args.kills):
        proc = subprocess.Popen([args.driver, "run", args.folder, str(number)], stdout=subprocess.PIPE)
        # Kill while it writes, not while it starts: from its first acknowledgement on.
        first = proc.stdout.readline()
        time.sleep(rng.uniform(0, args.max_ms) / 1000.0)
        proc.send_signal(signal.SIGKILL)
        out, _ = proc.communicate()
        out = first + out
        highest = number - 1
        saved_now = set()
        for line in out.decode().splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[0] == "ack":
                n = int(parts[2])
                acked[parts[1]] = n
                saved_now.add(parts[1])
                highest = max(highest, n)
                if parts[1] in records:
                    records[parts[1]].add(n)
        check = subprocess.run([args.driver, "check", args.folder], stdout=subprocess.PIPE, check=True)
        for line in check.stdout.decode().splitlines():
            name, rest = line.split(" ", 1)
            if name in ("log", "book"):
                fields = rest.split(" ")
                whole = {int(x) for x in fields[0].split(",") if x} if not fields[0].startswith("cut=") else set()
                tail = [f for f in fields if f.startswith("cut=") or f.startswith("tail=")]
                damaged = int(tail[0][4:])
                halves = max(halves, damaged)
                missing = records[name] - whole
                if missing:
                    cut += len(missing)
                    problems.append(f"kill {kill}: {name} lost acknowledged records {sorted(missing)[:5]}")
                    records[name] -= missing
                continue
            version = int(rest)
            last = acked.get(name)
            if version == -1 or (last is not None and version < last) or version > highest + 1:
                torn += 1
                problems.append(f"kill {kill}: {name} holds version {version}, last acknowledged {last}")
        # What the earlier kills left must be gone once its file was saved again.
        now = strays(args.folder)
        for rel, step in pending.items():
            if rel in now and step in saved_now:
                leftovers += 1
                counted.add(rel)
                problems.append(f"kill {kill}: {rel} outlived a save of its file")
        for rel, step in now.items():
            if step is None and rel not in counted:
                leftovers += 1
                counted.add(rel)
                problems.append(f"kill {kill}: {rel} lies beside none of the saved files")
        pending = {rel: step for rel, step in now.items() if step is not None and rel not in counted}
        most_strays = max(most_strays, len(now))
        # A kill inside the write of a line leaves half of it (seen at 4,096-byte page
        # boundaries); such cuts are rare here, so every tenth kill also makes one by hand:
        # the next append must start on a line of its own, not glue onto the half line.
        if rng.random() < 0.1:
            for name, path in (("log", os.path.join(args.folder, "打印记录", "支票2024.txt")),
                               ("book", os.path.join(args.folder, "往来单位.txt"))):
                with open(path, "rb") as f:
                    data = f.read()
                if records[name] and data.endswith(b"\r\n"):
                    start = data.rfind(b"\n", 0, len(data) - 1) + 1
                    with open(path, "r+b") as f:
                        f.truncate(rng.randint(start + 1, len(data) - 2))
                    records[name].discard(max(records[name]))
                    made_cuts += 1
        # Numbers of the next run never repeat one that may have been started.
        number = highest + 2
    seconds = time.time() - started
    acks = sum(len(v) for v in records.values())
    print(f"kills={args.kills} torn files={torn} cut records={cut} leftovers={leftovers} "
          f"acknowledged appends={acks} damaged lines in a file at most={halves} "
          f"half lines made by hand={made_cuts} temporaries at once at most={most_strays} "
          f"seconds={seconds:.1f}")
    for p in problems[:20]:
        print(p)
    return 0 if torn == 0 and cut == 0 and leftovers == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
