#!/usr/bin/env python3
"""Shutdown: pulsa-watch (or, with --station, the station itself, offscreen, whose window SIGTERM
closes) with 64 live patients (every one streaming ECG, rates and events) is stopped by SIGTERM at
random moments, from its first connection attempt to well into streaming. It must
stop within 5 s every time and end normally (no crash, no sanitizer report when built with them).

With --journal each round records into a journal of its own and is signalled only once every
patient streams, at a random moment of the next 4 s (SIGINT and SIGHUP take turns with SIGTERM
when --signals says so): it must stop within 2 s, and the journal it leaves must pass SQLite's
integrity check and hold every patient.

Prints one line of figures; exits 1 on any failure and keeps the logs (and journals) of failed rounds.
"""
import os
import random
import signal
import sqlite3
import sys
import time

from watch_support import (Watch, ended_normally, finish, programs, quantile, stage_parser, start_simulator,
                           station_program)


def journal_faults(path, patients):
    """What is wrong with the journal a stopped program left: nothing (an empty list) when SQLite's
    integrity check passes and every patient is in it."""
    if not os.path.exists(path):
        return ["no journal file"]
    try:
        db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
        try:
            check = [row[0] for row in db.execute("PRAGMA integrity_check")]
            faults = [] if check == ["ok"] else ["integrity check: " + "; ".join(check[:3])]
            tables = {row[0] for row in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
            if "patients" in tables:
                held = db.execute("SELECT count(*) FROM patients WHERE patient_id != ''").fetchone()[0]
                if held < patients:
                    faults.append(f"{held} of {patients} patients in the journal")
            return faults
        finally:
            db.close()
    except sqlite3.Error as e:
        return [f"unreadable journal: {e}"]


def main():
    parser = stage_parser()
    parser.add_argument("--rounds", type=int, default=500)
    parser.add_argument("--patients", type=int, default=64)
    parser.add_argument("--journal", action="store_true",
                        help="record into a journal; signal once every patient streams; 2 s to stop")
    parser.add_argument("--signals", default="TERM",
                        help="the signals to take turns with, comma-separated (TERM, INT, HUP)")
    args = parser.parse_args()
    sim_bin, watch_bin = programs(args)
    if args.station:
        watch_bin = station_program(args)
    signals = [getattr(signal, "SIG" + name.strip().upper()) for name in args.signals.split(",")]
    limit = 2.0 if args.journal else 5.0
    sim, port = start_simulator(sim_bin, 0, args.patients, os.path.join(args.out, "simulator.log"))
    rng = random.Random(int(os.environ.get("RELIABILITY_SEED", "1")))
    stop_times, failures = [], []
    for round_ in range(1, args.rounds + 1):
        watch_log = os.path.join(args.out, f"watch-{round_}.log")
        journal = os.path.join(args.out, f"journal-{round_}.sqlite")
        command = [watch_bin, f"127.0.0.1:{port}"]
        if args.journal:
            command += ["--journal", journal]
        watch = Watch(command, watch_log)
        if args.journal and not watch.wait_until(lambda: watch.all_connected(args.patients), 60):
            failures.append(f"round {round_}: not every patient connected within 60 s")
        deadline = time.monotonic() + rng.uniform(0.0, 4.0)
        while time.monotonic() < deadline:
            watch.pump(0.05)
        sig = signals[(round_ - 1) % len(signals)]
        code, took = watch.stop(sig)
        stop_times.append(took)
        with open(watch_log) as f:
            sanitizer = "Sanitizer" in f.read()
        problems = []
        if code is None:
            problems.append(f"no stop within 5 s of {sig.name}")
        elif took > limit:
            problems.append(f"stopped {took:.2f} s after {sig.name}")
        elif not ended_normally(code) or sanitizer:
            problems.append(f"ended with status {code}{' and a sanitizer report' if sanitizer else ''}")
        if args.journal:
            problems += journal_faults(journal, args.patients)
        if problems:
            failures += [f"round {round_}: {p}" for p in problems]
        else:
            for path in (watch_log, journal, journal + "-wal", journal + "-shm"):
                if os.path.exists(path):
                    os.remove(path)
    sim.kill()
    return finish(failures, f"stage=shutdown program={os.path.basename(watch_bin)} rounds={args.rounds} "
                  f"patients={args.patients} journal={int(args.journal)} signals={args.signals} "
                  f"stop_p50_s={quantile(stop_times, 50):.2f} stop_p99_s={quantile(stop_times, 99):.2f} "
                  f"stop_max_s={max(stop_times, default=0):.2f} failures={len(failures)}")


if __name__ == "__main__":
    sys.exit(main())
