#!/usr/bin/env python3
"""How fast a station comes back by itself (driven by scripts/bench-comeback).

Three bedside simulators are preset in the system-wide settings file, as a clinic's IT presets a
ward PC; the station is started the way the session starts it (the Exec line of its autostart entry,
--full-screen) on a virtual display, with an empty user settings folder, and nobody touches it. Its
screen is read from outside: SIGUSR1 makes it print what it shows as JSON lines.

  up     the servers answer before the station starts: seconds from the start until every patient's
         tile is shown "connected";
  late   the station starts first and the servers come up --late-seconds later: seconds from the
         servers answering until every tile is "connected";
  restart  the first server is stopped and started again on its address: seconds from its
         answering again until its tiles are "connected" again;
  drop   the link to the third server (through a relay) stops carrying anything for --drop-seconds,
         as a dropped network does, then carries again: seconds until its tiles leave "connected",
         and seconds from the link's return until they are "connected" again;
  pause  the second server's process is stopped (SIGSTOP) for --pause-seconds, a server that
         hangs without closing its connections, then continued (SIGCONT): the same two figures.

The last line holds the figures: up_s=… restart_back_s=… drop_lost_s=… drop_back_s=…
pause_lost_s=… pause_back_s=… late_s=…
"""
import argparse
import json
import os
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reliability_stages"))
from dropped_link import Relay  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Station:
    """The station process, its screen read through SIGUSR1."""

    def __init__(self, command, env, log):
        self.env = env
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=open(log, "w"), text=True)
        self.lock = threading.Lock()
        self.reports = 0
        self.current = []
        self.shown = False
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            try:
                line = json.loads(raw)
            except ValueError:
                continue
            with self.lock:
                if line.get("event") == "screen":
                    self.reports += 1
                    self.current = []
                self.current.append(line)

    def wait_for_window(self, limit=30):
        """Until the station's window shows; its screen can be asked for from then on (before its
        signal handler is in place, SIGUSR1 would end it)."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                                   capture_output=True, text=True, env=self.env).stdout.strip()
            if found:
                time.sleep(0.2)
                return True
            time.sleep(0.05)
        return False

    def screen(self, timeout=2.0):
        """What the screen shows now (its lines up to the connect cell's, the tiles among them), or
        None when the station did not answer."""
        with self.lock:
            before = self.reports
        try:
            self.process.send_signal(signal.SIGUSR1)
        except ProcessLookupError:
            return None
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            time.sleep(0.01)
            with self.lock:
                if self.reports > before and any(l.get("event") == "connect" for l in self.current):
                    return list(self.current)
        return None

    def wait_until(self, condition, limit, period=0.1):
        """Seconds (monotonic) at which the screen first met condition, or None after limit."""
        deadline = time.monotonic() + limit
        if not self.shown:
            self.shown = self.wait_for_window(limit)
        while time.monotonic() < deadline:
            lines = self.screen()
            if lines is not None and condition(lines):
                return time.monotonic()
            time.sleep(period)
        return None

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def tiles(lines, server=None):
    return [l for l in lines if l.get("event") == "tile" and (server is None or l["server"] == server)]


def all_connected(expected, server=None):
    return lambda lines: len(tiles(lines, server)) == expected and all(
        t["status"] == "connected" for t in tiles(lines, server))


def none_connected(server):
    return lambda lines: tiles(lines, server) and all(t["status"] != "connected" for t in tiles(lines, server))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--station", type=shlex.split, required=True, help="the command that starts the station")
    parser.add_argument("--simulator", type=shlex.split, required=True, help="the command that starts a simulator")
    parser.add_argument("--preset", required=True, help="the system-wide settings file to write")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for the station")
    parser.add_argument("--patients", type=int, default=4, help="patients per server")
    parser.add_argument("--late-seconds", type=float, default=20)
    parser.add_argument("--drop-seconds", type=float, default=300)
    parser.add_argument("--pause-seconds", type=float, default=300)
    parser.add_argument("--out", default=tempfile.mkdtemp(prefix="pulsa-comeback."))
    args = parser.parse_args()

    display = 99
    while os.path.exists(f"/tmp/.X11-unix/X{display}") or os.path.exists(f"/tmp/.X{display}-lock"):
        display += 1
    xvfb = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            stderr=subprocess.DEVNULL)
    while not os.path.exists(f"/tmp/.X11-unix/X{display}"):
        time.sleep(0.05)
    env = dict(os.environ, DISPLAY=f":{display}")
    env.pop("WAYLAND_DISPLAY", None)
    for pair in args.env:
        name, _, value = pair.partition("=")
        env[name] = value

    sims = []
    figures = {}
    failures = []

    def start_sim(port):
        log = open(os.path.join(args.out, f"simulator-{port}.log"), "a")
        sim = subprocess.Popen(args.simulator + ["--port", str(port), "--patients", str(args.patients), "--no-scenario"],
                               stdout=subprocess.PIPE, stderr=log, text=True)
        sim.stdout.readline()  # "… listening on …": it answers from now on
        return sim

    def start_sims(ports):
        for port in ports:
            sims.append(start_sim(port))
        return time.monotonic()

    def stop_sims():
        for sim in sims:
            sim.send_signal(signal.SIGCONT)
            sim.terminate()
            sim.wait()
        sims.clear()

    def lost_and_back(phase, server, stop, resume, seconds):
        """Stops the server's link with stop(), waits until its tiles leave "connected", resumes it
        after seconds and waits until they are "connected" again."""
        stop()
        stopped_at = time.monotonic()
        lost = station.wait_until(none_connected(server), 30)
        if lost is None:
            failures.append(f"{phase}: the server's tiles stayed connected")
        else:
            figures[f"{phase}_lost_s"] = lost - stopped_at
            print(f"{phase}: its tiles left 'connected' {figures[phase + '_lost_s']:.2f} s after it stopped", flush=True)
        time.sleep(max(0.0, stopped_at + seconds - time.monotonic()))
        resume()
        resumed_at = time.monotonic()
        back = station.wait_until(all_connected(args.patients, server), 90)
        if back is None:
            failures.append(f"{phase}: not reconnected within 90 s of its return")
        else:
            figures[f"{phase}_back_s"] = back - resumed_at
            print(f"{phase}: after {seconds:.0f} s away, its tiles connected "
                  f"{figures[phase + '_back_s']:.2f} s after it came back", flush=True)

    def preset(addresses):
        os.makedirs(os.path.dirname(args.preset), exist_ok=True)
        with open(args.preset, "w") as f:
            f.write("[General]\nservers=" + ", ".join(addresses) + "\n")

    total = 3 * args.patients
    try:
        # up: the servers answer, then the station starts.
        ports = [free_port() for _ in range(3)]
        start_sims(ports)
        relay = Relay(ports[2])
        dropped = f"127.0.0.1:{relay.port}"
        preset([f"127.0.0.1:{ports[0]}", f"127.0.0.1:{ports[1]}", dropped])
        station = Station(args.station, env, os.path.join(args.out, "station-up.log"))
        at = station.wait_until(all_connected(total), 60)
        if at is None:
            failures.append("up: not every tile connected within 60 s")
        else:
            figures["up_s"] = at - station.started
            print(f"up: every one of {total} tiles connected {figures['up_s']:.2f} s after the start", flush=True)

        # restart: the first server stops and starts again on its address.
        if at is not None:
            first = f"127.0.0.1:{ports[0]}"
            sims[0].terminate()
            sims[0].wait()
            if station.wait_until(none_connected(first), 30) is None:
                failures.append("restart: the stopped server's tiles stayed connected")
            sims[0] = start_sim(ports[0])
            answering = time.monotonic()
            back = station.wait_until(all_connected(args.patients, first), 90)
            if back is None:
                failures.append("restart: not reconnected within 90 s of its answering again")
            else:
                figures["restart_back_s"] = back - answering
                print(f"restart: its tiles connected {figures['restart_back_s']:.2f} s after it answered again",
                      flush=True)

        # drop: the third server's link stops carrying, then carries again.
        if at is not None and args.drop_seconds > 0:
            lost_and_back("drop", dropped, relay.frozen.set, relay.frozen.clear, args.drop_seconds)

        # pause: the second server's process hangs, then goes on.
        if at is not None and args.pause_seconds > 0:
            paused = sims[1]
            lost_and_back("pause", f"127.0.0.1:{ports[1]}", lambda: paused.send_signal(signal.SIGSTOP),
                          lambda: paused.send_signal(signal.SIGCONT), args.pause_seconds)
        station.stop()
        stop_sims()

        # late: the station starts first; the servers come up later on their addresses.
        ports = [free_port() for _ in range(3)]
        preset([f"127.0.0.1:{p}" for p in ports])
        station = Station(args.station, env, os.path.join(args.out, "station-late.log"))
        time.sleep(args.late_seconds)
        station.shown = station.shown or station.wait_for_window()
        waiting = station.screen()
        if waiting is not None:
            for line in waiting:
                if line.get("event") == "connect" and "progress" in line:
                    print("late: the connect cell said: " + line["progress"].replace("\n", " | "), flush=True)
        answering = start_sims(ports)
        at = station.wait_until(all_connected(total), 90)
        if at is None:
            failures.append("late: not every tile connected within 90 s of the servers answering")
        else:
            figures["late_s"] = at - answering
            print(f"late: servers up {args.late_seconds:.0f} s after the start; every tile connected "
                  f"{figures['late_s']:.2f} s after they answered", flush=True)
        station.stop()
    finally:
        stop_sims()
        xvfb.terminate()
        xvfb.wait()
    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    print(" ".join(f"{k}={v:.2f}" for k, v in figures.items()))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
