#!/usr/bin/env python3
"""Update attacks: the installed station (its package installed on a fresh Debian 12 root, run there
through chroot as an ordinary user) against a local HTTPS server that publishes, row by row, a good
update or one of the ways an update can be bad. The administrator's settings file of the root points
the station at the server and trusts the server's test CA; a recording "xdg-open" comes first on the
station's PATH. The update prompt is answered with xdotool on a virtual display.

Every row starts a fresh station with an empty home and temporary folder, waits (bounded) until the
check, the prompt and the download have ended, stops the station and checks: whether it asked,
whether it fetched the installer, what it handed to "xdg-open" (a good update: once, the path of the
signed package in the downloads folder, as one argument, with the published bytes; a bad one:
nothing), and that nothing was left in the downloads folder or the temporary folders.

Prints one line of figures; exits 1 when a row does not hold and keeps that row's files, the
station's output and the server's request log under --out/row-<n>.
"""
import dataclasses
import hashlib
import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from watch_support import finish, stage_parser

HERE = pathlib.Path(__file__).resolve().parent
SERVER_SCRIPT = HERE.parent.parent / "tests/support/https_file_server.py"
USER_ID = 1000
HOME = "/home/nurse"
TMPDIR = "/var/tmp/nurse"
RUNTIME_DIR = "/run/user/1000"
RECORDER = "/opt/update-attacks/bin/xdg-open"
LAUNCHES = "/opt/update-attacks/launches.log"
SETTINGS = "/etc/xdg/Pulsa/CentralPulsa.conf"
CA_FILE = "/etc/ssl/update-attacks-ca.pem"
DIALOG_TITLE = "Update Central Pulsa"
# The station gives up on a transfer that stalls for 30 s; every wait below ends well after that.
ROW_SECONDS = 75
# A shell given the installer's path would make pwned-* files in the station's working folder, the home.
SHELL_NAME = "1.3.0 $(touch pwned-a); touch pwned-b `touch pwned-c`"


@dataclasses.dataclass
class Row:
    name: str
    # Published
    build: int = 3
    version: str = "1.3.0"
    version_json: bytes = None  # replaces the generated version file
    version_sig: str = "release"  # release, other-key, other-bytes, other-name, malformed, missing
    base_prefix: str = ""  # how the version file is served (see https_file_server.py)
    installer_prefix: str = ""
    installer_over_http: bool = False
    body: str = "as-signed"  # truncated, padded, over-limit (signed as served)
    installer_sig: str = "release"
    unreachable: bool = False
    older_file: bool = False
    answer: str = "update"  # or "no"
    kill_during_download: bool = False
    # Expected
    asked: bool = False
    downloads: bool = False  # the installer or its signature is requested
    installed: bool = False


ROWS = [
    Row("valid update", asked=True, downloads=True, installed=True),
    Row("version name with blanks and dots", version="1.3.0 beta", asked=True, downloads=True, installed=True),
    Row("version name with shell characters", version=SHELL_NAME, asked=True, downloads=True, installed=True),
    Row("older installer of the same name replaced", older_file=True, asked=True, downloads=True, installed=True),
    Row("redirect to https followed", installer_prefix="redirect-https/", asked=True, downloads=True,
        installed=True),
    Row("unknown length", installer_prefix="no-length/", asked=True, downloads=True, installed=True),
    Row("equal build number", build=2),
    Row("lower build number", build=1),
    Row("declined", answer="no", asked=True),
    Row("unsigned version file", version_sig="missing"),
    Row("version file with a bad signature", version_sig="other-bytes"),
    Row("version file signed by another key", version_sig="other-key"),
    Row("version file with a malformed signature", version_sig="malformed"),
    Row("version file signed under another name", version_sig="other-name"),
    Row("malformed JSON", version_json=b'{"versionName": "1.3.0", "buildNumber": 3, '),
    Row("version file without url", version_json=b'{"versionName": "1.3.0", "buildNumber": 3}'),
    Row("version file stalled", base_prefix="stall/"),
    Row("server unreachable", unreachable=True),
    Row("unsigned installer", installer_sig="missing", asked=True, downloads=True),
    Row("installer with a bad signature", installer_sig="other-bytes", asked=True, downloads=True),
    Row("installer signed by another key", installer_sig="other-key", asked=True, downloads=True),
    Row("an older release's signed installer", installer_sig="other-name", asked=True, downloads=True),
    Row("truncated installer", body="truncated", asked=True, downloads=True),
    Row("padded installer", body="padded", asked=True, downloads=True),
    Row("connection closed mid-body", installer_prefix="cut/", asked=True, downloads=True),
    Row("installer stalled mid-body", installer_prefix="stall/", asked=True, downloads=True),
    Row("station killed mid-download", installer_prefix="stall/", kill_during_download=True, asked=True,
        downloads=True),
    Row("redirect to http", installer_prefix="redirect-http/", asked=True, downloads=True),
    Row("installer address over http", installer_over_http=True, asked=True),
    Row("body over the limit", body="over-limit", asked=True, downloads=True),
    Row("body over the limit, length not announced", body="over-limit", installer_prefix="no-length/", asked=True,
        downloads=True),
    Row("version name with ../", version="../1.3.0", asked=True),
    Row("version name with \\", version="..\\1.3.0", asked=True),
    Row("version name too long for a file name", version="1.3.0-" + "x" * 300, asked=True, downloads=True),
]


def run(*args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)


class Signer:
    """Signatures as pulsa-sign writes them, by the release key or by another key made here."""

    def __init__(self, tool, key, passphrase):
        # pulsa-sign keeps private keys out of checkouts: the other key lives in a folder of its own.
        self.tool, self.work = tool, pathlib.Path(tempfile.mkdtemp(prefix="update-attacks-keys."))
        self.keys = {"release": (key, passphrase)}
        other_pass = self.work / "other.pass"
        other_pass.write_text("another signer\n")
        run(tool, "keygen", "--passphrase-file", str(other_pass), str(self.work / "other.pem"),
            str(self.work / "other.pub"))
        self.keys["other-key"] = (str(self.work / "other.pem"), str(other_pass))

    def signature(self, how, data, name):
        """The signature file of `data` under the file name `name`, made the way `how` says."""
        if how == "malformed":
            return b"not a signature\n"
        key, passphrase = self.keys["other-key" if how == "other-key" else "release"]
        if how == "other-bytes":
            data += b"x"
        elif how == "other-name":
            name = "version.json" if name == "version_info.json" else "central_pulsa_v1.2.0.deb"
        folder = self.work / "signing"
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir()
        file = folder / name.replace("/", "_").replace("\\", "_")[:200]
        file.write_bytes(data)
        run(self.tool, "sign", "--passphrase-file", passphrase, key, str(file))
        return pathlib.Path(str(file) + ".sig").read_bytes()

    def remove(self):
        shutil.rmtree(self.work)


class Display:
    """A virtual display of our own."""

    def __init__(self, log):
        number = 99
        while os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
            number += 1
        self.name = f":{number}"
        # -noreset: a server that resets when its last client leaves refuses the next row's station
        # for a moment.
        self.proc = subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"], stdout=log, stderr=log)
        deadline = time.monotonic() + 10
        while not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            if time.monotonic() > deadline:
                raise RuntimeError("Xvfb did not start")
            time.sleep(0.1)

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": self.name}, text=True,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10)
        return result.stdout.split()

    def dialog(self):
        """The update prompt's window and its geometry (x, y, width, height), or None."""
        for window in self.xdotool("search", "--onlyvisible", "--name", f"^{DIALOG_TITLE}$"):
            values = dict(line.split("=", 1) for line in
                          subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                         env={**os.environ, "DISPLAY": self.name}, text=True,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10)
                          .stdout.split() if "=" in line)
            if "WIDTH" in values:
                return window, tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        return None

    def click(self, x, y):
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Server:
    """https_file_server.py with its request log."""

    def __init__(self, root, work, log):
        self.log = pathlib.Path(log)
        self.log.write_text("")
        self.proc = subprocess.Popen([sys.executable, str(SERVER_SCRIPT), "--root", str(root), "--work", str(work),
                                      "--log", str(log)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = self.proc.stdout.readline().split()
        if len(ready) != 4 or ready[0] != "READY":
            raise RuntimeError("the HTTPS server did not start: " + " ".join(ready))
        self.https, self.http, self.ca = int(ready[1]), int(ready[2]), ready[3]

    def requests(self, folder):
        """The paths asked for under the row's folder, in order."""
        return [line.strip() for line in self.log.read_text().splitlines() if f"/{folder}/" in line + "/"]

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


def refused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def files_under(folder):
    """Every file and folder below `folder`, as paths relative to it."""
    folder = pathlib.Path(folder)
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*")) if folder.exists() else []


class Stage:
    def __init__(self, args):
        self.args = args
        self.out = pathlib.Path(args.out)
        self.root = pathlib.Path(args.root)
        self.installer = pathlib.Path(args.installer).read_bytes()
        self.signer = Signer(args.sign, args.key, args.passphrase)
        for kept in self.out.glob("row-*"):  # a last run's
            shutil.rmtree(kept) if kept.is_dir() else kept.unlink()
        self.serve = self.out / "serve"
        shutil.rmtree(self.serve, ignore_errors=True)
        self.serve.mkdir(parents=True)
        self.display = Display(open(self.out / "xvfb.log", "w"))
        self.server = None
        try:
            shutil.rmtree(self.out / "server", ignore_errors=True)
            (self.out / "server").mkdir()
            self.server = Server(self.serve, self.out / "server", self.out / "requests.log")
            self.prepare_root()
        except BaseException:
            self.stop()
            raise

    def in_root(self, path):
        return self.root / path.lstrip("/")

    def prepare_root(self):
        """The nurse's account, the recording xdg-open, the administrator's trust in the test CA."""
        if subprocess.run(["chroot", str(self.root), "id", "-u", "nurse"], capture_output=True).returncode != 0:
            run("chroot", str(self.root), "useradd", "--uid", str(USER_ID), "--create-home", "nurse")
        recorder = self.in_root(RECORDER)
        recorder.parent.mkdir(parents=True, exist_ok=True)
        # One line per call: the number of arguments, each argument, and the digest of the first.
        recorder.write_text(f"""#!/bin/sh
# Records that the station handed something over, instead of opening it.
{{
  printf 'call %s\\n' "$#"
  for argument in "$@"; do printf 'argument %s\\n' "$argument"; done
  if [ -f "$1" ]; then printf 'sha256 %s\\n' "$(sha256sum <"$1" | cut -d' ' -f1)"; fi
}} >>{LAUNCHES}
""")
        recorder.chmod(0o755)
        shutil.copyfile(self.server.ca, self.in_root(CA_FILE))
        self.in_root(SETTINGS).parent.mkdir(parents=True, exist_ok=True)

    def publish(self, row, folder):
        """The row's version file, installer and signatures under serve/<folder>; the settings file."""
        target = self.serve / folder
        target.mkdir()
        installer_name = f"central_pulsa_v{row.version}.deb"
        signed = self.installer
        if row.body == "over-limit":
            signed = self.installer + bytes(self.args.max_bytes + 1 - len(self.installer))
        served = {"truncated": signed[:-1000], "padded": signed + bytes(16)}.get(row.body, signed)
        (target / "installer.bin").write_bytes(served)
        if row.installer_sig != "missing":
            (target / "installer.bin.sig").write_bytes(self.signer.signature(row.installer_sig, signed, installer_name))
        path = f"{row.installer_prefix}{folder}/installer.bin"
        url = (f"http://127.0.0.1:{self.server.http}/{path}" if row.installer_over_http
               else f"https://127.0.0.1:{self.server.https}/{path}")
        version_file = row.version_json or (
            '{"versionName": %s, "buildNumber": %d, "url": "%s"}\n'
            % (json.dumps(row.version, ensure_ascii=False), row.build, url)).encode()
        (target / "version_info.json").write_bytes(version_file)
        if row.version_sig != "missing":
            (target / "version_info.json.sig").write_bytes(
                self.signer.signature(row.version_sig, version_file, "version_info.json"))
        port = refused_port() if row.unreachable else self.server.https
        self.in_root(SETTINGS).write_text(
            f"[update]\nbaseUrl=https://127.0.0.1:{port}/{row.base_prefix}{folder}\ncaCertificateFile={CA_FILE}\n")
        return installer_name, hashlib.sha256(signed).hexdigest()

    def fresh_folders(self, row, installer_name):
        """An empty home with its downloads folder, temporary and runtime folders, an empty launch log."""
        for path, mode in ((HOME, 0o755), (TMPDIR, 0o700), (RUNTIME_DIR, 0o700)):
            shutil.rmtree(self.in_root(path), ignore_errors=True)
            self.in_root(path).mkdir(mode=mode, parents=True)
        self.in_root(HOME + "/Downloads").mkdir()
        if row.older_file:
            self.in_root(f"{HOME}/Downloads/{installer_name}").write_bytes(b"an older installer")
        for path in (HOME, TMPDIR, RUNTIME_DIR):
            run("chroot", str(self.root), "chown", "-R", f"{USER_ID}:{USER_ID}", path)
        launches = self.in_root(LAUNCHES)
        launches.write_text("")
        launches.chmod(0o666)

    def start_station(self, log):
        environment = [f"PATH={os.path.dirname(RECORDER)}:/usr/local/bin:/usr/bin:/bin", f"HOME={HOME}",
                       f"TMPDIR={TMPDIR}", f"XDG_RUNTIME_DIR={RUNTIME_DIR}", f"DISPLAY={self.display.name}",
                       "LANG=C.UTF-8", "QT_QPA_PLATFORM=xcb"]
        return subprocess.Popen(["chroot", f"--userspec={USER_ID}:{USER_ID}", str(self.root), "env", "-i",
                                 *environment, "sh", "-c", f"cd {HOME} && exec /usr/bin/central-pulsa"],
                                stdout=log, stderr=log)

    def run_row(self, index, row):
        """Runs one row; returns the list of what did not hold."""
        folder = f"row-{index}"
        installer_name, digest = self.publish(row, folder)
        self.fresh_folders(row, installer_name)
        shared_before = {p: files_under(self.in_root(p)) for p in ("/tmp", "/var/tmp", "/dev/shm")}
        log_path = self.out / f"{folder}.station.log"
        with open(log_path, "w") as log:
            station = self.start_station(log)
            try:
                asked, crashed = self.drive(row, folder, station, log_path)
            finally:
                if station.poll() is None:
                    station.send_signal(signal.SIGTERM)
                    try:
                        station.wait(timeout=10)
                    except subprocess.TimeoutExpired:
                        station.kill()
                        station.wait()
        problems = []
        if crashed is not None:
            problems.append(f"the station ended by itself with status {crashed}")
        if asked != row.asked:
            problems.append("asked" if asked else "did not ask")
        requested = self.server.requests(folder)
        fetched_installer = any("installer.bin" in path for path in requested)
        if fetched_installer != row.downloads:
            problems.append("fetched the installer" if fetched_installer else "did not fetch the installer")
        calls = self.in_root(LAUNCHES).read_text()
        downloads = f"{HOME}/Downloads"
        if row.installed:
            expected = f"call 1\nargument {downloads}/{installer_name}\nsha256 {digest}\n"
            if calls != expected:
                problems.append(f"handed over {calls!r}, not once the signed package {expected!r}")
        elif calls:
            problems.append(f"launched: {calls!r}")
        # The station keeps nothing else in the home: anything more is a leftover.
        left = files_under(self.in_root(HOME))
        kept = ["Downloads"] + ([f"Downloads/{installer_name}"] if row.installed or row.older_file else [])
        if left != kept:
            problems.append(f"the home holds {left}, not {kept}")
        if row.older_file and not row.installed:
            older = self.in_root(f"{downloads}/{installer_name}").read_bytes()
            if older != b"an older installer":
                problems.append("the older installer was changed")
        if files_under(self.in_root(TMPDIR)):
            problems.append(f"left in the temporary folder: {files_under(self.in_root(TMPDIR))}")
        for path, before in shared_before.items():
            added = sorted(set(files_under(self.in_root(path))) - set(before))
            if added:
                problems.append(f"left in {path}: {added}")
        if problems:
            keep = self.out / folder
            shutil.rmtree(keep, ignore_errors=True)
            shutil.copytree(self.serve / folder, keep / "published")
            shutil.copytree(self.in_root(HOME), keep / "home", symlinks=True)
            (keep / "requests.log").write_text("\n".join(requested) + "\n")
            (keep / "row.txt").write_text(f"{row}\n" + "\n".join(problems) + "\n")
            shutil.move(log_path, keep / "station.log")
        else:
            os.remove(log_path)
            shutil.rmtree(self.serve / folder)
        return problems

    def drive(self, row, folder, station, log_path):
        """Waits for the check, answers the prompt, waits for the download; returns (asked, the
        station's exit status when it ended by itself, else None)."""
        deadline = time.monotonic() + ROW_SECONDS
        asked = False
        checked_at = None  # when the version file's signature was fetched
        dialog = None
        while time.monotonic() < deadline and station.poll() is None:
            dialog = self.display.dialog()
            if dialog:
                asked = True
                break
            output = log_path.read_text(errors="replace")
            if "update: check failed" in output:
                break
            if checked_at is None and f"/{folder}/version_info.json.sig" in self.server.requests(folder):
                checked_at = time.monotonic()
            if checked_at is not None and time.monotonic() - checked_at > 3:
                break  # verified, yet no prompt within 3 s
            time.sleep(0.2)
        if dialog and station.poll() is None:
            _, (x, y, width, height) = dialog
            # The buttons sit at the prompt's bottom right: "No, Thanks", then "Update" in the corner.
            if row.answer == "update":
                self.display.click(x + width - 40, y + height - 26)
            else:
                self.display.click(x + width - 150, y + height - 26)
            if self.wait_for_update_end(row, folder, station, log_path, deadline) == "killed":
                return asked, None
        return asked, station.poll()

    def wait_for_update_end(self, row, folder, station, log_path, deadline):
        """Returns "killed" when the row kills the station during the download."""
        installer = f"/{folder}/installer.bin"
        while time.monotonic() < deadline and station.poll() is None:
            if row.kill_during_download and any(p.endswith(installer) for p in self.server.requests(folder)):
                time.sleep(1)  # half the body has arrived, the rest never comes
                station.kill()
                station.wait()
                return "killed"
            if self.in_root(LAUNCHES).read_text():
                time.sleep(1)  # a second hand-over would show now
                return
            output = log_path.read_text(errors="replace")
            if "update: stopped" in output or "update: download stopped" in output:
                return
            if row.answer != "update" and not self.display.dialog():
                time.sleep(3)  # nothing may follow a "no"
                return
            time.sleep(0.2)

    def stop(self):
        if self.server:
            self.server.stop()
        self.display.stop()
        self.signer.remove()


def main():
    parser = stage_parser()
    parser.add_argument("--root", required=True, help="a Debian root with the station's package installed")
    parser.add_argument("--installer", required=True, help="the bytes published as the new release's package")
    parser.add_argument("--sign", required=True, help="pulsa-sign")
    parser.add_argument("--key", required=True, help="the release key the station was built with")
    parser.add_argument("--passphrase", required=True, help="the file holding the key's passphrase")
    parser.add_argument("--max-bytes", type=int, required=True, help="the build's largest installer")
    parser.add_argument("--rows", help="only the rows whose name holds this text")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    start = time.monotonic()
    stage = Stage(args)
    failures, held, rows = [], 0, [r for r in ROWS if not args.rows or args.rows in r.name]
    handed_over = 0
    try:
        for index, row in enumerate(rows, 1):
            problems = stage.run_row(index, row)
            print(f"row {index} {row.name}: {'held' if not problems else '; '.join(problems)}", file=sys.stderr)
            if problems:
                failures.append(f"{row.name}: {'; '.join(problems)} (kept in {args.out}/row-{index})")
            else:
                held += 1
                handed_over += row.installed
    finally:
        stage.stop()
    bad_rows = sum(not r.installed for r in rows)
    return finish(failures, f"stage=update-attacks rows={len(rows)} held={held} good_rows={len(rows) - bad_rows} "
                  f"handed_over={handed_over} bad_rows={bad_rows} seconds={time.monotonic() - start:.0f}")


if __name__ == "__main__":
    sys.exit(main())
