#!/usr/bin/env python3
"""The closing table of `./kavru bench`: every goal with its measured figure.

  bench/support/goal_table.py <results folder>

The folder holds, for each benchmark program that ran, `<program>.json`
(Google Benchmark's `--benchmark_out` in its JSON form) and `<program>.load`
(the machine's load averages before and after the program ran, one
`/proc/loadavg` line each). A goal whose program did not run, or whose
benchmark was skipped (a development service that could not start), shows
"not measured" with the reason.

Figures measured on a busy machine are stretched by the other programs'
use of the cores: the load beside each figure (the one-minute average
before → after its program, against the number of cores) says how busy.
"""

import json
import os
import platform
import sys


def _per_second(x):
    return f"{x:,.0f}/s"


def _ms(x):
    return f"{x:.1f} ms" if x >= 1 else f"{x:.3f} ms"


def _mb(x):
    return f"{x:.1f} MB"


def _times(x):
    return f"{x:.2f}×"


def _count(x):
    return f"{x:g}"


# (measure, program, [benchmarks], how the figure is taken from them,
#  format, goal as written, met)
# A benchmark is named as Google Benchmark names it, without the suffixes
# it adds for its options (/iterations:N, /manual_time, /real_time).
# `value(b, "counter")` reads a counter; `value(b, "real_time")` a time in ms.
GOALS = [
    ("Thread of 100,000, scrolling, frame p95", "kavru_chat_thread_bench",
     ["BM_ThreadScrollOver100kMessages/240"], lambda v: v(0, "p95_ms"), _ms, "≤ 8 ms",
     lambda x: x <= 8),
    ("Exec → first frame", "kavru_startup_bench",
     ["BM_ExecToFirstFrame"], lambda v: v(0, "real_time"), _ms, "≤ 200 ms", lambda x: x <= 200),
    ("Exec → signed-in shell with the list", "kavru_signed_in_bench",
     ["BM_ExecToSignedInShell"], lambda v: v(0, "real_time"), _ms, "≤ 300 ms", lambda x: x <= 300),
    ("Conversation list of 1,000, rows shown, 600 px (p50)", "kavru_conversation_list_bench",
     ["BM_ConversationListToFirstFrame/600"], lambda v: v(0, "open_p50_ms"), _ms, "< 50 ms",
     lambda x: x < 50),
    ("Conversation list of 1,000, rows shown, 1280 px (p50)", "kavru_conversation_list_bench",
     ["BM_ConversationListToFirstFrame/1280"], lambda v: v(0, "open_p50_ms"), _ms, "< 50 ms",
     lambda x: x < 50),
    ("Conversation list of 1,000, the rows' frame, UI CPU (least; 600, 1280 px)", "kavru_conversation_list_bench",
     ["BM_ConversationListToFirstFrame/600", "BM_ConversationListToFirstFrame/1280"],
     lambda v: (v(0, "rows_frame_cpu_min_ms"), v(1, "rows_frame_cpu_min_ms")),
     lambda x: f"{_ms(x[0])}, {_ms(x[1])}", "reported", None),
    ("Intake, frame → stored row, arriving together (per core)", "kavru_sync_bench",
     ["BM_IntakeBurstFrameToStoredRow"], lambda v: v(0, "cpu_bound_msgs_per_s"), _per_second,
     "≥ 10,000/s", lambda x: x >= 10000),
    ("Intake, frame → stored row, one after another (per core)", "kavru_sync_bench",
     ["BM_IntakeFrameToStoredRow/sightings:1"], lambda v: v(0, "cpu_bound_msgs_per_s"), _per_second,
     "≥ 10,000/s", lambda x: x >= 10000),
    ("Send, enqueue + seal + frame, enqueued together (per core)", "kavru_sync_bench",
     ["BM_SendBurstEnqueueSealFrame"], lambda v: v(0, "cpu_bound_msgs_per_s"), _per_second,
     "≥ 10,000/s", lambda x: x >= 10000),
    ("Send, enqueue + seal + frame, one after another (per core)", "kavru_sync_bench",
     ["BM_SendDirectEnqueueSealFrame"], lambda v: v(0, "cpu_bound_msgs_per_s"), _per_second,
     "≥ 10,000/s", lambda x: x >= 10000),
    ("Private memory, idle, 1,000 conversations", "kavru_signed_in_bench",
     ["BM_PrivateMemoryOverAThreadOf100k"], lambda v: v(0, "idle_private_mb"), _mb, "≤ 100 MB",
     lambda x: x <= 100),
    ("Private memory, 100,000-message thread opened (largest rise of 3)", "kavru_signed_in_bench",
     ["BM_PrivateMemoryOverAThreadOf100k"],
     lambda v: max(v(0, f"open{n}_private_mb") for n in (1, 2, 3)) - v(0, "idle_private_mb"),
     lambda x: "+" + _mb(x), "≤ +50 MB", lambda x: x <= 50),
    ("Private memory, thread closed (largest left over idle of 3)", "kavru_signed_in_bench",
     ["BM_PrivateMemoryOverAThreadOf100k"],
     lambda v: max(v(0, f"closed{n}_private_mb") for n in (1, 2, 3)) - v(0, "idle_private_mb"),
     lambda x: "+" + _mb(x), "returned (≤ +10 MB)", lambda x: x <= 10),
    ("Backlog of 10,000, longest UI stall (wall)", "kavru_sync_bench",
     ["BM_Backlog10kAtReconnect/link_mbit:0"], lambda v: v(0, "ui_longest_stall_ms"), _ms, "≤ 16 ms",
     lambda x: x <= 16),
    ("Backlog of 10,000, longest UI stall (UI CPU)", "kavru_sync_bench",
     ["BM_Backlog10kAtReconnect/link_mbit:0"], lambda v: v(0, "ui_longest_stall_cpu_ms"), _ms, "≤ 16 ms",
     lambda x: x <= 16),
    ("Backlog of 10,000, all stored", "kavru_sync_bench",
     ["BM_Backlog10kAtReconnect/link_mbit:0"], lambda v: v(0, "total_ms"), _ms, "reported", None),
    ("Backlog, notifier draws per conversation", "kavru_notification_bench",
     ["BM_Backlog10kIn20Conversations"], lambda v: v(0, "notify_per_conversation"), _count, "2",
     lambda x: x <= 2),
    ("Encrypt + stage 100 MiB / the disk's write and sync", "media_bench",
     ["EncryptAndStage100MiB", "WritePrivate100MiB"], lambda v: v(0, "real_time") / v(1, "real_time"),
     _times, "≤ 1.15×", lambda x: x <= 1.15),
    ("Download + open + store 100 MiB / raw AES-GCM", "media_bench",
     ["DownloadOpenVerifyStore100MiB", "RawAesGcm100MiB"], lambda v: v(0, "real_time") / v(1, "real_time"),
     _times, "≤ 3×", lambda x: x <= 3),
    ("Noise suppression high, vector kernel, per 10 ms", "noise_suppression_bench",
     ["BM_HighHop16Avx2"], lambda v: v(0, "cpu_time"), _ms, "≤ 0.5 ms", lambda x: x <= 0.5),
    ("Noise suppression high, portable kernel, per 10 ms", "noise_suppression_bench",
     ["BM_HighHop16Baseline"], lambda v: v(0, "cpu_time"), _ms, "reported", None),
    ("Noise suppression medium, per 10 ms", "noise_suppression_bench",
     ["BM_MediumFrame"], lambda v: v(0, "cpu_time"), _ms, "≤ 0.05 ms", lambda x: x <= 0.05),
]

_TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
_OPTION_SUFFIXES = ("iterations:", "repeats:", "min_time:", "manual_time", "real_time", "process_time",
                    "threads:")


class NotMeasured(Exception):
    pass


def _base_name(name):
    parts = name.split("/")
    return "/".join(p for p in parts if not p.startswith(_OPTION_SUFFIXES))


def _runs_of(report):
    runs = {}
    for b in report.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration":
            continue
        runs.setdefault(_base_name(b["name"]), b)
    return runs


def _reader(runs, names):
    def value(i, key):
        b = runs.get(names[i])
        if b is None:
            raise NotMeasured(f"{names[i]} did not run")
        if b.get("error_occurred"):
            raise NotMeasured(f"{names[i]}: {b.get('error_message', 'skipped')}")
        if key in ("real_time", "cpu_time"):
            return float(b[key]) * _TO_MS[b.get("time_unit", "ns")]
        if key not in b:
            raise NotMeasured(f"{names[i]} has no {key}")
        return float(b[key])
    return value


def _load_of(folder, program):
    try:
        with open(os.path.join(folder, program + ".load"), encoding="utf-8") as f:
            lines = [line.split() for line in f if line.strip()]
    except OSError:
        return "?"
    averages = [line[0] for line in lines if line]
    return " → ".join(averages) if averages else "?"


def _machine():
    model = platform.machine()
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = ""
    try:
        with open("/proc/meminfo", encoding="utf-8") as f:
            kib = int(f.readline().split()[1])
            memory = f", {kib / 1024 / 1024:.0f} GiB"
    except (OSError, ValueError, IndexError):
        pass
    return f"{model}, {os.cpu_count()} cores{memory}"


def table(folder):
    reports = {}
    rows = []
    for measure, program, names, take, shown, goal, met in GOALS:
        if program not in reports:
            try:
                with open(os.path.join(folder, program + ".json"), encoding="utf-8") as f:
                    reports[program] = _runs_of(json.load(f))
            except (OSError, ValueError):
                reports[program] = None
        load = _load_of(folder, program)
        if reports[program] is None:
            rows.append((measure, "not measured", goal, "—", load, f"{program} did not run"))
            continue
        try:
            figure = take(_reader(reports[program], names))
        except NotMeasured as reason:
            rows.append((measure, "not measured", goal, "—", load, str(reason)))
            continue
        verdict = "—" if met is None else ("met" if met(figure) else "not met")
        rows.append((measure, shown(figure), goal, verdict, load, ""))
    return rows


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    rows = table(folder)
    print(f"\nGoals ({_machine()}; load: one-minute average before → after the program)\n")
    print("| Measure | Figure | Goal | Met | Load |")
    print("|---|---|---|---|---|")
    for measure, figure, goal, verdict, load, note in rows:
        print(f"| {measure} | {figure}{' (' + note + ')' if note else ''} | {goal} | {verdict} | {load} |")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
