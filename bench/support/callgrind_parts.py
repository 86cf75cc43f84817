#!/usr/bin/env python3
"""Instructions per message of a sync benchmark run under callgrind, by part.

Run the benchmark with only its measured stretches instrumented, one output
file per thread:

  QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --instr-atstart=no \\
      --separate-threads=yes --callgrind-out-file=cg.%p.out \\
      bench/kavru_sync_bench --benchmark_filter=IntakeBurst

then give every thread's file:

  bench/support/callgrind_parts.py --per 'ChatCrypto::decryptToBytesIn' cg.*.out-*

`--per` names a function called once per message (the opening of an intake,
`ChatCrypto::sealFor` for a send); its number of calls is the number of
messages. The parts are the inclusive costs of the calls that enter them:

  opening   the pairwise opening or sealing, its own SQL included
  sql       the storage layer (Conn, Statement) and SQLite outside the opening
  handoff   jobs and results passed between the UI loop and the database
            worker: posting, locks, wake-ups, the event loop's own work
  other     the rest: frame reading, plans, rows, coroutines, allocation

Waiting (a sleeping or polling thread) costs time, not instructions: the
benchmark's CPU counters show it.
"""

import argparse
import re

SQL = re.compile(r"kavru::storage::(Conn|Statement)::|^sqlite3|\bsqlite3_")
HANDOFF = re.compile(
    r"^kavru::storage::AppDatabase::(post|postGrouped|postHome)\(|pthread_cond|pthread_mutex|"
    r"condition_variable|futex|QCoreApplication::postEvent|QMetaObject::invokeMethodImpl|"
    r"g_main_context_wakeup|__libc_write|__GI___poll|__poll"
)
LOOP_OWN = re.compile(
    r"QEventDispatcher|QCoreApplication|QMetaCallEvent|QEventLoop|QObject::event|QThreadData|QTimer|"
    r"QSocketNotifier|QAbstractEventDispatcher|QMetaObject|QPostEvent|QMutex|QEvent::|QTimerInfoList|"
    r"QThread|QBasicMutex|QDeadlineTimer|QElapsedTimer|qt_|0x"
)
OPENING = ("ChatCrypto::decryptToBytesIn", "ChatCrypto::sealFor(")


def part_of(name, obj):
    if any(o in name for o in OPENING):
        return "opening"
    if "libsqlite3" in obj:
        return "sql"
    if "Conn::transaction<" in name:
        return None  # the caller's own work runs inside it
    if SQL.search(name):
        return "sql"
    if HANDOFF.search(name):
        return "handoff"
    return None


def is_cost_line(line):
    return bool(line) and (line[0].isdigit() or line[0] in "+-*")


def read(path, per):
    """Answers (total, calls of `per`, costs by part) of one callgrind file."""
    names = {}

    def name(tag, text):
        m = re.match(r"\((\d+)\)(?:\s+(.*))?", text)
        if not m:
            return text
        if m.group(2):
            names[(tag, m.group(1))] = m.group(2)
        return names.get((tag, m.group(1)), text)

    parts = {"opening": 0, "sql": 0, "sql_in_opening": 0, "handoff": 0}
    total = calls_of_per = 0
    fn = target = ""
    fn_obj, obj, target_obj = {}, "", None
    calls = None
    with open(path) as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith(("summary:", "totals:")):
                total = int(line.split()[1])
            elif line.startswith("ob="):
                obj = name("ob", line[3:])
            elif line.startswith("cob="):
                target_obj = name("ob", line[4:])
            elif line.startswith("fn="):
                fn = name("fn", line[3:])
                fn_obj[fn] = obj
                target_obj = None
            elif line.startswith("cfn="):
                target = name("fn", line[4:])
                if target_obj is None:
                    target_obj = fn_obj.get(target, obj)
            elif line.startswith("calls="):
                calls = int(line[6:].split()[0])
            elif line.startswith(("fl=", "fi=", "fe=", "cfi=", "cfl=")):
                tag = line.split("=")[0]
                name(tag, line[len(tag) + 1 :])
            elif is_cost_line(line):
                fields = line.split()
                cost = int(fields[1]) if len(fields) > 1 else 0
                if calls is not None:
                    if per in target:
                        calls_of_per += calls
                    a, b = part_of(fn, obj), part_of(target, target_obj or "")
                    # PLT stubs without a name pass calls through.
                    stub = fn.startswith("0x") and obj.endswith("???")
                    if b and a != b and not stub and not (a == "sql" and b == "handoff"):
                        # A transaction's own begin and commit belong to SQL,
                        # whoever runs the transaction.
                        own_transaction = re.search(r"Conn::(begin|commit|rollback)\(", target)
                        inside_opening = b == "sql" and ("crypto" in fn or "Crypto" in fn) and not own_transaction
                        parts["sql_in_opening" if inside_opening else b] += cost
                    calls = None
                    target_obj = None
                elif ("libglib" in obj or ("libQt6Core" in obj and LOOP_OWN.search(fn))) and part_of(fn, obj) is None:
                    parts["handoff"] += cost
    return total, calls_of_per, parts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--per", required=True, help="a function called once per message")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    total, messages = 0, 0
    parts = {}
    for path in args.files:
        t, n, p = read(path, args.per)
        total += t
        messages += n
        for k, v in p.items():
            parts[k] = parts.get(k, 0) + v
    if messages == 0:
        raise SystemExit(f"no calls of {args.per}")
    other = total - parts["opening"] - parts["sql"] - parts["handoff"]
    print(f"messages {messages}")
    print(f"instructions per message: total {total / messages:,.0f}")
    print(f"  opening {parts['opening'] / messages:,.0f} (of which SQL {parts['sql_in_opening'] / messages:,.0f})")
    print(f"  sql     {parts['sql'] / messages:,.0f}")
    print(f"  handoff {parts['handoff'] / messages:,.0f}")
    print(f"  other   {other / messages:,.0f}")


if __name__ == "__main__":
    main()
