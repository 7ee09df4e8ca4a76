#!/usr/bin/env python3
"""Shutdown: pulsa-watch (or, with --station, the station itself, offscreen, whose window SIGTERM
closes) with 64 live patients (every one streaming ECG, rates and events) is stopped by SIGTERM at
random moments, from its first connection attempt to well into streaming. It must
stop within 5 s every time and end normally (no crash, no sanitizer report when built with them).

Prints one line of figures; exits 1 on any failure and keeps the logs of failed rounds.
"""
import os
import random
import sys
import time

from watch_support import (Watch, ended_normally, finish, programs, quantile, stage_parser, start_simulator,
                           station_program)


def main():
    parser = stage_parser()
    parser.add_argument("--rounds", type=int, default=500)
    parser.add_argument("--patients", type=int, default=64)
    args = parser.parse_args()
    sim_bin, watch_bin = programs(args)
    if args.station:
        watch_bin = station_program(args)
    sim, port = start_simulator(sim_bin, 0, args.patients, os.path.join(args.out, "simulator.log"))
    rng = random.Random(int(os.environ.get("RELIABILITY_SEED", "1")))
    stop_times, failures = [], []
    for round_ in range(1, args.rounds + 1):
        watch_log = os.path.join(args.out, f"watch-{round_}.log")
        watch = Watch([watch_bin, f"127.0.0.1:{port}"], watch_log)
        deadline = time.monotonic() + rng.uniform(0.0, 4.0)
        while time.monotonic() < deadline:
            watch.pump(0.05)
        code, took = watch.stop()
        stop_times.append(took)
        with open(watch_log) as f:
            sanitizer = "Sanitizer" in f.read()
        if code is None:
            failures.append(f"round {round_}: no stop within 5 s of SIGTERM")
        elif not ended_normally(code) or sanitizer:
            failures.append(f"round {round_}: ended with status {code}{' and a sanitizer report' if sanitizer else ''}")
        else:
            os.remove(watch_log)
    sim.kill()
    return finish(failures, f"stage=shutdown program={os.path.basename(watch_bin)} rounds={args.rounds} patients={args.patients} stop_p50_s={quantile(stop_times, 50):.2f} "
          f"stop_p99_s={quantile(stop_times, 99):.2f} stop_max_s={max(stop_times, default=0):.2f} "
          f"failures={len(failures)}")


if __name__ == "__main__":
    sys.exit(main())
