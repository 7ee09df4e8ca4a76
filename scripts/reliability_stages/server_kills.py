#!/usr/bin/env python3
"""Server kills: a bedside simulator with 16 patients is killed (SIGKILL) at random moments while
pulsa-watch watches it. After each kill every unit must leave "connected" within the deadline; the
simulator is then restarted on the same port and a new pulsa-watch (connecting again by hand) must
see all patients connected. pulsa-watch must stop within 5 s of SIGTERM and never crash.

Prints one line of figures; exits 1 on any failure and keeps the logs of failed rounds in OUT.
"""
import os
import random
import sys
import time

from watch_support import Watch, ended_normally, finish, programs, quantile, stage_parser, start_simulator


def main():
    parser = stage_parser()
    parser.add_argument("--kills", type=int, default=200)
    parser.add_argument("--patients", type=int, default=16)
    parser.add_argument("--deadline", type=float, default=3.0)
    args = parser.parse_args()
    sim_bin, watch_bin = programs(args)
    sim_log = os.path.join(args.out, "simulator.log")

    sim, port = start_simulator(sim_bin, 0, args.patients, sim_log)
    address = f"127.0.0.1:{port}"
    detections, failures, stop_times = [], [], []
    rng = random.Random(int(os.environ.get("RELIABILITY_SEED", "1")))

    for round_ in range(1, args.kills + 1):
        watch_log = os.path.join(args.out, f"watch-{round_}.log")
        watch = Watch(watch_bin, address, watch_log)
        kept = False
        if not watch.wait_until(lambda: watch.all_connected(args.patients), 15):
            failures.append(f"round {round_}: connecting again did not show {args.patients} connected units")
            kept = True
        else:
            time.sleep(rng.uniform(0.2, 3.0))
            watch.pump(0)
            killed_at = time.monotonic()
            sim.kill()
            sim.wait()
            kept = not watch.record_departure(killed_at, args.deadline, f"round {round_}", detections, failures)
        code, took = watch.stop()
        stop_times.append(took)
        if code is None:
            failures.append(f"round {round_}: pulsa-watch did not stop within 5 s of SIGTERM")
            kept = True
        elif not ended_normally(code):
            failures.append(f"round {round_}: pulsa-watch ended with status {code}")
            kept = True
        if not kept:
            os.remove(watch_log)
        if sim.poll() is None:
            sim.kill()
            sim.wait()
        sim, _ = start_simulator(sim_bin, port, args.patients, sim_log)
    sim.kill()

    return finish(failures, f"stage=server-kills kills={args.kills} detected={len(detections)} "
          f"detect_p50_s={quantile(detections, 50):.2f} detect_max_s={max(detections, default=float('nan')):.2f} "
          f"watch_stop_max_s={max(stop_times, default=0):.2f} failures={len(failures)}")


if __name__ == "__main__":
    sys.exit(main())
