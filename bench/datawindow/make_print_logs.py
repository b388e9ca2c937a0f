#!/usr/bin/env python3
"""Writes a program folder with the print logs of several bank-bill templates for the
data-window benchmarks: Brevanta.ini with the template lists, each template's settings
file with its 模版类型, and 打印记录/<template><year>.txt in the main window's own line
format (GBK, CRLF, bare 模版类型/是否作废/票据号码/收款人行号, the rest quoted).

    python3 make_print_logs.py FOLDER TOTAL_LINES TEMPLATES YEAR

The lines are spread evenly over the templates; the same arguments always give the same
files (fixed seed). About one line in fifty is voided.
"""
import datetime
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lookup"))
from make_address_book import unit  # noqa: E402

KINDS = [("支票类", 0, "转账支票"), ("进账单类", 2, "付款进账单"), ("普通电汇类", 4, "电汇"),
         ("业务委托书类", 5, "汇兑"), ("实时通类", 8, "实时汇划")]
USAGES = ["货款", "备用金", "工程款", "服务费", "材料款", "运费", "押金", "租金", "差旅费", "往来款"]
INFO = ["财务部", "采购部", "销售部", "", "", "行政部"]


def quote(text: str) -> str:
    return '"' + text.replace('"', '""') + '"'


def templates(count: int) -> list:
    """(name, kind name, type number, bill type) for `count` templates, round robin over the kinds."""
    out = []
    for i in range(count):
        kind, number, bill = KINDS[i % len(KINDS)]
        out.append((f"{kind[:-1]}{i // len(KINDS) + 1}号", kind, number, bill))
    return out


def line(rng: random.Random, name: str, kind: str, bill: str, year: int, n: int) -> str:
    day = datetime.date(year, 1, 1) + datetime.timedelta(days=rng.randrange(0, 365))
    printed = day.isoformat()
    bill_day = (day - datetime.timedelta(days=rng.randrange(0, 3))).isoformat()
    time = f"{rng.randrange(8, 19):02d}:{rng.randrange(60):02d}:{rng.randrange(60):02d}"
    payer = unit(rng, n)
    payee = unit(rng, n + 1)
    fen = rng.randrange(100, 50000000)
    amount = f"{fen // 100:,}.{fen % 100:02d}" if rng.random() < 0.5 else f"{fen // 100}.{fen % 100:02d}"
    voided = "作废" if rng.random() < 0.02 else ""
    number = str(10000000 + n)
    password = "".join(rng.choice("0123456789") for _ in range(16)) if rng.random() < 0.3 else ""
    fields = [quote(printed), quote(time), quote(bill_day), quote(name), bill, kind, voided, number,
              quote(amount), quote("人民币"), quote(rng.choice(USAGES)), quote(payer[0]), quote(payer[2]),
              quote(payer[3]), quote(payee[0]), quote(payee[2]), quote(payee[3]), "", quote(rng.choice(INFO)),
              quote(password)]
    return ",".join(fields)


def main() -> None:
    folder, total, count, year = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    rng = random.Random(20240917 + total * 31 + count)
    names = templates(count)
    os.makedirs(os.path.join(folder, "打印记录"), exist_ok=True)
    os.makedirs(os.path.join(folder, "票据模版"), exist_ok=True)
    ini = ["[模版列表]"]
    for kind, _, _ in KINDS:
        mine = [t[0] for t in names if t[1] == kind]
        ini.append(f"{kind}总数={len(mine)}")
        ini += [f"{kind}{i + 1}={n}" for i, n in enumerate(mine)]
    with open(os.path.join(folder, "Brevanta.ini"), "wb") as f:
        f.write(("\r\n".join(ini) + "\r\n").encode("gbk"))
    n = 0
    for i, (name, kind, number, bill) in enumerate(names):
        with open(os.path.join(folder, "票据模版", name + ".ini"), "wb") as f:
            f.write(f"[选项设置]\r\n模版类型={number}\r\n".encode("gbk"))
        lines = total // count + (1 if i < total % count else 0)
        with open(os.path.join(folder, "打印记录", f"{name}{year}.txt"), "wb") as f:
            chunk = []
            for _ in range(lines):
                chunk.append(line(rng, name, kind, bill, year, n))
                n += 1
                if len(chunk) == 10000:
                    f.write(("\r\n".join(chunk) + "\r\n").encode("gbk"))
                    chunk = []
            if chunk:
                f.write(("\r\n".join(chunk) + "\r\n").encode("gbk"))


if __name__ == "__main__":
    main()
