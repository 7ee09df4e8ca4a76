"""What the reliability stages share: pulsa-watch and the bedside simulator as child processes."""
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
    """pulsa-watch as a child process whose JSON lines are read on a thread, with arrival times."""

    def __init__(self, binary, address, log_path):
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen([binary, address], stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.lines = queue.Queue()
        self.status = {}  # patientId -> (status, time)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.log.write(line)
            self.lines.put((time.monotonic(), line))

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
                self.status[event["patientId"]] = (event["status"], stamp)
            elif event.get("event") == "units":
                for unit in event.get("units", []):
                    self.status.setdefault(unit["patientId"], (unit["status"], stamp))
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

    def record_departure(self, since, deadline, what, detections, failures):
        """Waits until every unit shows a status other than connected after since; appends the time
        it took to detections, and a failure naming `what` when it took longer than deadline (or
        did not happen within deadline + 15 s). Returns True when all went well."""
        grace = deadline + 15
        if not self.wait_until(lambda: all(s != "connected" and t >= since for s, t in self.status.values()), grace):
            failures.append(f"{what}: units still connected {grace:.0f} s later")
            return False
        detections.append(max(t for _, t in self.status.values()) - since)
        if detections[-1] > deadline:
            failures.append(f"{what}: units left connected only after {detections[-1]:.2f} s")
            return False
        return True

    def stop(self):
        """SIGTERM; returns (exit code, seconds to stop), None for the code when it hung."""
        start = time.monotonic()
        self.proc.send_signal(signal.SIGTERM)
        try:
            code = self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            code = None
        self.log.close()
        return code, time.monotonic() - start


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
    """The arguments every stage takes: the build folder with the programs, and a folder for logs."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    return parser


def programs(args):
    """Makes the log folder; returns the paths of the simulator and of pulsa-watch in the build."""
    os.makedirs(args.out, exist_ok=True)
    return (os.path.join(args.build, "tools/bedside-sim/pulsa-bedside-sim"),
            os.path.join(args.build, "tools/pulsa-watch/pulsa-watch"))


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
