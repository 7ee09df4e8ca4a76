#!/usr/bin/env python3
"""How fast the technical band speaks, measured on the station itself (station_watch_bench).

  - killed: a bedside simulator with two patients is killed (SIGKILL); from that moment to the
    band's "lost" line and to the first start of the alarm sound.
  - dropped: the same with a simulator stopped (SIGSTOP), which leaves its connections open and
    silent, as a network that drops packets does.
  - no sound server: the station started with PULSE_SERVER naming no server, and with it empty
    (the default server, none running here); from the start of the process to the band's
    "Alarm sound unavailable" line.
  - null sink (with --null-sink): a private PulseAudio daemon with a null sink; the band must stay
    empty for the whole run, since the sound plays.

The sound is counted when the station's ringer starts it ({"event":"sound"}); how soon the tone is
then heard on a recorded sink is measured by alarm_sound_bench (plays).

    bench/technical_band/band_timing.py [--null-sink]     PULSA_BUILD_DIR picks the build

Last line: killed_line_ms=N killed_sound_ms=N dropped_line_ms=N dropped_sound_ms=N
no_server_line_ms=N empty_server_line_ms=N [null_sink_band_lines=N]
"""

import json
import os
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("PULSA_BUILD_DIR", os.path.join(ROOT, "build"))
WATCH = os.path.join(BUILD, "bench/station_watch/station_watch_bench")
SIMULATOR = os.path.join(BUILD, "tools/bedside-sim/pulsa-bedside-sim")


def start_simulator(port=0):
    sim = subprocess.Popen([SIMULATOR, "--port", str(port), "--patients", "2", "--no-recording"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = sim.stdout.readline()
    # "pulsa-bedside-sim listening on 127.0.0.1:PORT with 2 patients"
    words = line.split()
    if "on" not in words or not words[words.index("on") + 1].rpartition(":")[2].isdigit():
        sim.kill()
        raise SystemExit("the simulator did not start: " + line)
    return sim, int(words[words.index("on") + 1].rpartition(":")[2])


class Station:
    """station_watch_bench with its JSON lines, each stamped with the time it arrived."""

    def __init__(self, servers, env, seconds, real_sound=False):
        args = [WATCH] + servers + ["--seconds", str(seconds)] + (["--real-sound"] if real_sound else [])
        self.started = time.monotonic()
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
        self.lines = []
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.proc.stdout, selectors.EVENT_READ)

    def wait_for(self, test, timeout, since=0.0):
        """The arrival time of the first line after `since` that passes the test, or None."""
        deadline = time.monotonic() + timeout
        while True:
            for at, obj in self.lines:
                if at >= since and test(obj):
                    return at
            left = deadline - time.monotonic()
            if left <= 0 or self.proc.poll() is not None and not self.selector.select(0):
                return None
            if self.selector.select(min(left, 0.2)):
                line = self.proc.stdout.readline()
                if not line:
                    return None
                try:
                    self.lines.append((time.monotonic(), json.loads(line)))
                except json.JSONDecodeError:
                    pass

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()


def band_has(word):
    return lambda o: o.get("event") == "band" and any(word in line for line in o.get("lines", []))


def ms(a, b):
    return -1 if a is None else round((a - b) * 1000)


def loss(env, how):
    sim, port = start_simulator()
    station = Station(["127.0.0.1:%d" % port], env, 60)
    try:
        connected = station.wait_for(lambda o: o.get("event") == "status" and o.get("status") == "connected", 20)
        if connected is None:
            raise SystemExit("the station did not connect")
        time.sleep(3)
        lost_at = time.monotonic()
        sim.send_signal(how)
        line = station.wait_for(band_has("lost"), 40, lost_at)
        sound = station.wait_for(lambda o: o.get("event") == "sound", 40, lost_at)
        # The patients' streams stall before the link is given up: their lines come first.
        first = station.wait_for(lambda o: o.get("event") == "band" and o.get("lines"), 40, lost_at)
        print("%s: first band line after %d ms, \"lost\" line after %d ms, first sound after %d ms" % (
            "killed" if how == signal.SIGKILL else "dropped", ms(first, lost_at), ms(line, lost_at),
            ms(sound, lost_at)), flush=True)
        return ms(line, lost_at), ms(sound, lost_at)
    finally:
        station.stop()
        if how == signal.SIGSTOP:
            sim.send_signal(signal.SIGCONT)
        sim.kill()
        sim.wait()


def sound_unavailable(env, name):
    sim, port = start_simulator()
    station = Station(["127.0.0.1:%d" % port], env, 15, real_sound=True)
    try:
        line = station.wait_for(band_has("sound unavailable"), 12)
        print("%s: \"Alarm sound unavailable\" %d ms after start" % (name, ms(line, station.started)), flush=True)
        return ms(line, station.started)
    finally:
        station.stop()
        sim.kill()
        sim.wait()


def null_sink(env):
    """The band's lines while the station plays on a private daemon's null sink."""
    runtime = tempfile.mkdtemp()
    env = dict(env, HOME=runtime, XDG_RUNTIME_DIR=runtime, PULSE_RUNTIME_PATH=runtime,
               XDG_CONFIG_HOME=os.path.join(runtime, "config"))
    env.pop("PULSE_SERVER", None)
    socket = os.path.join(runtime, "native")
    script = os.path.join(runtime, "server.pa")
    with open(script, "w") as f:
        f.write("load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n"
                "load-module module-null-sink sink_name=alarm rate=48000\n"
                "set-default-sink alarm\n" % socket)
    daemon = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                               "-F", script], stderr=subprocess.DEVNULL, env=env)
    deadline = time.monotonic() + 10
    while not os.path.exists(socket) and time.monotonic() < deadline:
        time.sleep(0.1)
    env["PULSE_SERVER"] = "unix:" + socket
    sim, port = start_simulator()
    station = Station(["127.0.0.1:%d" % port], env, 8, real_sound=True)
    try:
        station.wait_for(lambda o: False, 8)
        shown = [line for _, o in station.lines if o.get("event") == "band" for line in o["lines"]]
        print("null sink: band lines %s" % shown, flush=True)
        return len(shown)
    finally:
        station.stop()
        sim.kill()
        sim.wait()
        daemon.terminate()
        daemon.wait()
        shutil.rmtree(runtime, ignore_errors=True)


def main():
    env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
    figures = {}
    figures["killed_line_ms"], figures["killed_sound_ms"] = loss(env, signal.SIGKILL)
    figures["dropped_line_ms"], figures["dropped_sound_ms"] = loss(env, signal.SIGSTOP)
    runtime = tempfile.mkdtemp()
    figures["no_server_line_ms"] = sound_unavailable(
        dict(env, PULSE_SERVER="unix:%s/no-server" % runtime, XDG_RUNTIME_DIR=runtime), "no sound server")
    figures["empty_server_line_ms"] = sound_unavailable(dict(env, PULSE_SERVER="", XDG_RUNTIME_DIR=runtime),
                                                        "empty PULSE_SERVER")
    shutil.rmtree(runtime, ignore_errors=True)
    if "--null-sink" in sys.argv[1:]:
        figures["null_sink_band_lines"] = null_sink(env)
    print(" ".join("%s=%s" % kv for kv in figures.items()))


if __name__ == "__main__":
    main()
