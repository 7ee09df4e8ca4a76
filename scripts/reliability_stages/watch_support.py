"""What the reliability stages share: pulsa-watch, the station (station_watch_bench, which writes the
same lines) and the bedside simulator as child processes."""
import argparse
import json
import os
import queue
import re
import signal
import statistics
import subprocess
import sys
import threading
import time


class Watch:
    """pulsa-watch or the station as a child process whose JSON lines are read on a thread, with
    arrival times. The station also takes commands on its standard input and ends with a summary
    line (its UI thread's longest stall, its memory)."""

    def __init__(self, command, log_path):
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log,
                                     text=True)
        self.lines = queue.Queue()
        self.status = {}  # (server, patientId) -> (status, time): servers may number patients alike
        self.servers = {}  # server -> (status, time), from the server lines
        self.summary = None
        self.stalls = []  # the UI thread's stalls in ms, as the station writes them
        self._ended = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def _read(self):
        for line in self.proc.stdout:
            self.log.write(line)
            self.lines.put((time.monotonic(), line))
        self._ended.set()

    def pump(self, timeout):
        """Takes the lines that arrived, waiting at most timeout for the first."""
        try:
            stamp, line = self.lines.get(timeout=timeout)
        except queue.Empty:
            return
        while True:
            try:
                event = json.loads(line)
            except ValueError:
                event = {}
            if event.get("event") == "status":
                self.status[(event.get("server"), event["patientId"])] = (event["status"], stamp)
            elif event.get("event") == "units":
                for unit in event.get("units", []):
                    self.status.setdefault((unit.get("server"), unit["patientId"]), (unit["status"], stamp))
            elif event.get("event") == "server":
                self.servers[event["server"]] = (event["status"], stamp)
            elif event.get("event") == "stall":
                self.stalls.append(event["ms"])
            elif event.get("event") == "summary":
                self.summary = event
            try:
                stamp, line = self.lines.get_nowait()
            except queue.Empty:
                return

    def wait_until(self, predicate, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if predicate():
                return True
            self.pump(0.05)
        return predicate()

    def all_connected(self, patients):
        return len(self.status) >= patients and all(s == "connected" for s, _ in self.status.values())

    def record_departure(self, since, deadline, what, detections, failures, servers=False):
        """Waits until every unit (or, with servers, every server) shows a status other than
        connected after since; appends the time it took to detections, and a failure naming `what`
        when it took longer than deadline (or did not happen within deadline + 15 s). Returns True
        when all went well."""
        statuses = self.servers if servers else self.status
        which = "servers" if servers else "units"
        grace = deadline + 15
        if not self.wait_until(lambda: all(s != "connected" and t >= since for s, t in statuses.values()), grace):
            failures.append(f"{what}: {which} still connected {grace:.0f} s later")
            return False
        detections.append(max(t for _, t in statuses.values()) - since)
        if detections[-1] > deadline:
            failures.append(f"{what}: {which} left connected only after {detections[-1]:.2f} s")
            return False
        return True

    def stop(self, sig=signal.SIGTERM):
        """Sends sig (SIGTERM); returns (exit code, seconds to stop), None for the code when it hung.
        The lines written until the end are taken in."""
        start = time.monotonic()
        self.proc.send_signal(sig)
        try:
            code = self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            code = None
        took = time.monotonic() - start
        self._ended.wait(2)
        self.pump(0)
        self.log.close()
        return code, took


def start_simulator(binary, port, patients, log_path):
    log = open(log_path, "a")
    proc = subprocess.Popen([binary, "--port", str(port), "--patients", str(patients), "--no-scenario", "--quiet"],
                            stdout=subprocess.PIPE, stderr=log, text=True)
    first = proc.stdout.readline()
    match = re.search(r":(\d+)", first)
    if not match:
        raise RuntimeError("the simulator did not start: " + first)
    return proc, int(match.group(1))


def stage_parser():
    """The arguments every stage takes: the build folder with the programs, a folder for logs, and
    whether the station itself is put through the stage."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--station", action="store_true",
                        help="put the station (offscreen, station_watch_bench) through the stage as well")
    return parser


def programs(args):
    """Makes the log folder; returns the paths of the simulator and of pulsa-watch in the build."""
    os.makedirs(args.out, exist_ok=True)
    return (os.path.join(args.build, "tools/bedside-sim/pulsa-bedside-sim"),
            os.path.join(args.build, "tools/pulsa-watch/pulsa-watch"))


def sanitized(args):
    """Whether the build runs under the sanitizers, whose memory and time overheads make memory and
    stall limits meaningless there (they still catch crashes, leaks and undefined behaviour)."""
    try:
        with open(os.path.join(args.build, "CMakeCache.txt")) as f:
            return "PULSA_SANITIZE:BOOL=ON" in f.read()
    except OSError:
        return False


def station_program(args):
    """The station under faults in the build: its own start-up, window and registry, offscreen."""
    return os.path.join(args.build, "bench/station_watch/station_watch_bench")


def ended_normally(code):
    """An exit status of 0 or 1, or the end SIGTERM itself gives a process stopped before it has
    installed its handler; a crash ends with another signal."""
    return code in (0, 1, -signal.SIGTERM)


def quantile(values, q):
    """The q-th percentile, NaN when there are fewer than two values."""
    return statistics.quantiles(values, n=100)[q - 1] if len(values) >= 2 else float("nan")


def finish(failures, figures):
    """Prints the failures on standard error and the line of figures; the stage's exit status."""
    for failure in failures:
        print("FAILED:", failure, file=sys.stderr)
    print(figures)
    return 1 if failures else 0
