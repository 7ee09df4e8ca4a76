#!/usr/bin/env python3
"""Dropped link: pulsa-watch watches a bedside simulator through a relay; the relay silently stops
forwarding (both directions, connections kept open, as a cable pulled mid-path), and every unit must
leave "connected" within the deadline. A second case does the same to a server without patients,
which has no units: there the server itself must be reported lost within the deadline.

Prints one line of figures per case; exits 1 on any failure and keeps the logs of failed rounds.
"""
import os
import random
import socket
import sys
import threading
import time

from watch_support import Watch, ended_normally, finish, programs, quantile, stage_parser, start_simulator


class Relay:
    """A TCP relay on a free local port that can be frozen: it then reads and forwards nothing."""

    def __init__(self, target_port):
        self.target_port = target_port
        self.frozen = threading.Event()
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen()
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            client, _ = self.listener.accept()
            server = socket.create_connection(("127.0.0.1", self.target_port))
            for a, b in ((client, server), (server, client)):
                threading.Thread(target=self._pipe, args=(a, b), daemon=True).start()

    def _pipe(self, source, sink):
        try:
            while True:
                while self.frozen.is_set():
                    time.sleep(0.05)
                data = source.recv(65536)
                if not data:
                    break
                while self.frozen.is_set():  # a frozen link delivers nothing it has not yet passed on
                    time.sleep(0.05)
                sink.sendall(data)
        except OSError:
            pass
        finally:
            for s in (source, sink):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


def run_case(name, patients, args, sim_bin, watch_bin):
    sim_log = os.path.join(args.out, f"simulator-{name}.log")
    detections, failures = [], []
    rng = random.Random(1)
    for round_ in range(1, args.drops + 1):
        sim, port = start_simulator(sim_bin, 0, patients, sim_log)
        relay = Relay(port)
        watch_log = os.path.join(args.out, f"watch-{name}-{round_}.log")
        watch = Watch([watch_bin, f"127.0.0.1:{relay.port}"], watch_log)
        kept = False
        connected = (lambda: watch.all_connected(patients)) if patients else (
            lambda: [s for s, _ in watch.servers.values()] == ["connected"])
        if not watch.wait_until(connected, 15):
            failures.append(f"{name} round {round_}: never connected")
            kept = True
        else:
            time.sleep(rng.uniform(2.0, 5.0))
            watch.pump(0)
            frozen_at = time.monotonic()
            relay.frozen.set()
            kept = not watch.record_departure(frozen_at, args.deadline, f"{name} round {round_}", detections, failures,
                                              servers=not patients)
        code, _ = watch.stop()
        if code is None or not ended_normally(code):
            failures.append(f"{name} round {round_}: pulsa-watch ended badly ({code})")
            kept = True
        if not kept:
            os.remove(watch_log)
        sim.kill()
        sim.wait()
    finish(failures, f"stage=dropped-link case={name} drops={args.drops} detected={len(detections)} "
          f"detect_p50_s={quantile(detections, 50):.1f} detect_max_s={max(detections, default=float('nan')):.1f} "
          f"failures={len(failures)}")
    return failures


def main():
    parser = stage_parser()
    parser.add_argument("--drops", type=int, default=20)
    parser.add_argument("--patients", type=int, default=4)
    parser.add_argument("--deadline", type=float, default=15.0)
    args = parser.parse_args()
    sim_bin, watch_bin = programs(args)
    failures = run_case("streaming", args.patients, args, sim_bin, watch_bin)
    failures += run_case("no-patients", 0, args, sim_bin, watch_bin)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
