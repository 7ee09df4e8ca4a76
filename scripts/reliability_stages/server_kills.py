#!/usr/bin/env python3
"""Server kills: a bedside simulator with 16 patients is killed (SIGKILL) at random moments while
pulsa-watch watches it (and, with --station, the station itself, offscreen). After each kill every
unit must leave "connected" within the deadline; the simulator is then restarted on the same port, a
new pulsa-watch must see all patients connected, and the station, told to connect again as a nurse
does by hand, must show them all connected again. pulsa-watch must stop within 5 s of SIGTERM, the
station within 5 s of being closed at the end, and neither may crash.

Prints one line of figures; exits 1 on any failure and keeps the logs of failed rounds in OUT.
"""
import os
import random
import sys
import time

from watch_support import (Watch, ended_normally, finish, programs, quantile, stage_parser, start_simulator,
                           station_program)


def check_end(name, code, failures):
    """Appends a failure when a watcher hung or ended badly; True when it ended well."""
    if code is None:
        failures.append(f"{name} did not stop within 5 s of SIGTERM")
    elif not ended_normally(code):
        failures.append(f"{name} ended with status {code}")
    else:
        return True
    return False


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
    detections, station_detections, failures, stop_times = [], [], [], []
    rng = random.Random(int(os.environ.get("RELIABILITY_SEED", "1")))
    station = Watch([station_program(args), address], os.path.join(args.out, "station.log")) if args.station else None
    # The station starts more slowly under the sanitizers: it has a minute to show everybody first.
    if station and not station.wait_until(lambda: station.all_connected(args.patients), 60):
        failures.append(f"the station did not show {args.patients} connected units")

    for round_ in range(1, args.kills + 1):
        watch_log = os.path.join(args.out, f"watch-{round_}.log")
        watch = Watch([watch_bin, address], watch_log)
        kept = False
        if not watch.wait_until(lambda: watch.all_connected(args.patients), 15):
            failures.append(f"round {round_}: connecting again did not show {args.patients} connected units")
            kept = True
        else:
            time.sleep(rng.uniform(0.2, 3.0))
            watch.pump(0)
            if station:
                station.pump(0)
            killed_at = time.monotonic()
            sim.kill()
            sim.wait()
            kept = not watch.record_departure(killed_at, args.deadline, f"round {round_}", detections, failures)
            if station:
                station.record_departure(killed_at, args.deadline, f"round {round_} (station)", station_detections,
                                         failures)
        code, took = watch.stop()
        stop_times.append(took)
        kept = not check_end(f"round {round_}: pulsa-watch", code, failures) or kept
        if not kept:
            os.remove(watch_log)
        if sim.poll() is None:
            sim.kill()
            sim.wait()
        sim, _ = start_simulator(sim_bin, port, args.patients, sim_log)
        if station:
            reconnected_at = time.monotonic()
            station.send("connect")
            if not station.wait_until(lambda: station.all_connected(args.patients) and all(
                    t >= reconnected_at for _, t in station.status.values()), 30):
                failures.append(f"round {round_}: the station, connected again, did not show everybody connected")
    sim.kill()

    figures = (f"stage=server-kills kills={args.kills} detected={len(detections)} "
               f"detect_p50_s={quantile(detections, 50):.2f} detect_max_s={max(detections, default=float('nan')):.2f} "
               f"watch_stop_max_s={max(stop_times, default=0):.2f}")
    if station:
        code, took = station.stop()
        check_end("the station", code, failures)
        summary = station.summary or {}
        figures += (f" station_detected={len(station_detections)}"
                    f" station_detect_p50_s={quantile(station_detections, 50):.2f}"
                    f" station_detect_max_s={max(station_detections, default=float('nan')):.2f}"
                    f" station_stop_s={took:.2f} station_max_stall_ms={summary.get('maxStallMs', 'none')}"
                    f" station_peak_rss_mb={summary.get('peakRssKb', 0) / 1024:.0f}")
    return finish(failures, figures + f" failures={len(failures)}")


if __name__ == "__main__":
    sys.exit(main())
