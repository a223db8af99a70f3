#!/usr/bin/env python3
"""Process test of `ovrel-cli station`: the station run as a production line
runs it, with several virtual modules on pseudo-terminals at once.

Without --cloud-url it runs the cases that need no cloud (profile, record,
repeat, swap, hook, JSON Lines, a cable pulled in the save, Ctrl+C); with the
local cloud of the end-to-end build (--cloud-url, --pki-dir) also the
firmware updates: three modules updated at once, one whose cable is pulled in
the transfer, and Ctrl+C during the transfers.

Usage: station_test.py --build-dir DIR [--cloud-url URL --pki-dir DIR] --work DIR
"""

import argparse
import json
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
from pathlib import Path

NETWORK = "false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3,"
MONITORING = "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,Rx7pass9,"
OLD_FIRMWARE = "QV-2.4.1"
NEW_FIRMWARE = "3.1.0"
PROFILE = {
    "format": "ovrel-settings-profile",
    "version": 1,
    "settings": {"staticAddress": "10.0.0.42", "primaryDNS": "10.0.0.53", "monitorUser": "lineseven"},
}
# The strings the module holds once the profile is written.
PROFILE_NETWORK = "false,10.0.0.42,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.53,10.0.0.3,"
HOOK_FIELDS = ["id", "started_at", "ended_at", "tool_version", "host", "operator", "port", "adapter_vendor_id",
               "adapter_product_id", "adapter_serial", "serial", "mac", "firmware_before", "firmware_after",
               "operation", "outcome", "message", "settings_digest_before", "settings_digest_after", "duration_ms"]


class Failure(Exception):
    pass


def wait_for(what, probe, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = probe()
        if value:
            return value
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what}")


def expect(condition, what):
    if not condition:
        raise Failure(what)


class Module:
    """A virtual module on a pseudo-terminal reached through a link of its own
    (the station's port), so that another module can take the same port."""

    def __init__(self, run, link, serial, *options):
        self.link = link
        self.serial = serial
        self.log = run.work / f"module-{serial}-{time.monotonic_ns()}"
        if os.path.lexists(link):
            os.unlink(link)
        argv = [str(run.build / "tools/virtual_module/virtual-module"), "--firmware", OLD_FIRMWARE,
                "--mac", "00:1A:2B:3C:4D:" + serial[-2:], "--serial", serial, "--network", NETWORK,
                "--monitoring", MONITORING, "--link", str(link), *options]
        self.proc = subprocess.Popen(argv, stdout=open(f"{self.log}.out", "wb"), stderr=open(f"{self.log}.err", "wb"))
        wait_for(f"the port of {serial}", lambda: Path(f"{self.log}.out").read_text().strip(), 10)
        run.processes.append(self)

    def out(self):
        return Path(f"{self.log}.out").read_text(errors="replace")

    def commands(self):
        data = bytearray()
        for match in re.finditer(r"host->module ((?:[0-9A-F]{2} ?)+)", Path(f"{self.log}.err").read_text()):
            data += bytes.fromhex(match.group(1))
        return [c.decode(errors="replace") for c in bytes(data).split(b"\r") if c]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Station:
    """One run of ovrel-cli station, its output in files."""

    def __init__(self, run, name, *args, json_lines=False):
        self.out_path = run.work / f"{name}.out"
        self.err_path = run.work / f"{name}.err"
        argv = [str(run.build / "app/cli/ovrel-cli")] + (["--json"] if json_lines else []) + ["station", *args]
        self.proc = subprocess.Popen(argv, env=run.env, stdin=subprocess.DEVNULL,
                                     stdout=open(self.out_path, "wb"), stderr=open(self.err_path, "wb"))

    def lines(self):
        """The whole lines printed so far (not one being written)."""
        text = self.out_path.read_text(errors="replace")
        return text[: text.rfind("\n") + 1].splitlines()

    def ended_early(self):
        if self.proc.poll() is not None:
            raise Failure(f"the station ended with {self.proc.returncode}: {self.err_path.read_text()}")

    def results(self):
        return [line for line in self.lines() if line.startswith(("PASS ", "FAIL "))]

    def wait_results(self, count, timeout=60):
        def enough():
            self.ended_early()
            return len(self.results()) >= count and self.results()

        return wait_for(f"{count} result lines", enough, timeout)

    def interrupt(self, timeout=90):
        self.proc.send_signal(signal.SIGINT)
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure("the station did not end after Ctrl+C")


class Run:
    def __init__(self, args):
        self.build = args.build_dir.resolve()
        self.work = Path(tempfile.mkdtemp(prefix="station-", dir=args.work)).resolve()
        self.processes = []
        self.env = dict(os.environ, XDG_DATA_HOME=str(self.work / "data"))
        self.env.pop("http_proxy", None)
        self.env.pop("https_proxy", None)
        self.profile = self.work / "profile.json"
        self.profile.write_text(json.dumps(PROFILE))
        self.hook_dir = self.work / "hook"
        self.hook_dir.mkdir()
        self.hook = self.work / "hook.py"
        # Writes its arguments, one per line, to a file named after the
        # serial number (the 11th); fails for a serial number ending in 9.
        self.hook.write_text(
            f"#!{sys.executable}\nimport sys\n"
            f"open('{self.hook_dir}/' + sys.argv[11], 'w').write('\\n'.join(sys.argv[1:]))\n"
            "sys.exit(3 if sys.argv[11].endswith('9') else 0)\n")
        self.hook.chmod(0o700)
        self.cloud = None

    def port(self, name):
        return self.work / name

    def records(self):
        db = self.work / "data/ovrel-config-tool/store.db"
        with sqlite3.connect(db) as connection:
            return connection.execute(
                "SELECT serial, outcome, message FROM operations WHERE operation = 'station' ORDER BY id").fetchall()

    def stop(self):
        for process in self.processes:
            process.stop()


# -- the cases -------------------------------------------------------------------------


def three_at_once_then_swap_and_repeat(run):
    """Three modules at once each pass and are recorded once with the profile
    written; a module swapped for another on the same port is taken as new;
    the first one plugged back in is refused as a repeat; the hook gets the
    record's fields; Ctrl+C then ends with the summary and status 13."""
    ports = [run.port(f"line-{i}") for i in range(3)]
    modules = [Module(run, port, f"QV2400010{i}") for i, port in enumerate(ports)]
    station = Station(run, "three", "--profile", str(run.profile), *sum((["--port", str(p)] for p in ports), []),
                      "--on-pass", str(run.hook))
    results = station.wait_results(3)
    for module in modules:
        line = next((r for r in results if f" {module.serial} " in r), None)
        expect(line and line.startswith(f"PASS {module.link} {module.serial} 00:1A:2B:3C:4D:{module.serial[-2:]} "
                                         f"{OLD_FIRMWARE} "), f"no PASS for {module.serial}: {results}")
        commands = module.commands()
        expect(f"-d {PROFILE_NETWORK}" in commands, f"{module.serial} was not given the profile: {commands}")
    # The hook's arguments are the record's fields in the documented order.
    args = wait_for("the hook's file", lambda: (run.hook_dir / "QV24000100").is_file()
                    and (run.hook_dir / "QV24000100").read_text().split("\n"), 10)
    fields = dict(zip(HOOK_FIELDS, args))
    expect(len(args) == len(HOOK_FIELDS), f"the hook got {len(args)} arguments: {args}")
    expect(fields["serial"] == "QV24000100" and fields["operation"] == "station" and fields["outcome"] == "done"
           and fields["port"] == str(ports[0]) and fields["firmware_after"] == OLD_FIRMWARE
           and len(fields["settings_digest_after"]) == 64
           and fields["settings_digest_before"] != fields["settings_digest_after"], f"hook fields: {fields}")

    # Swapped: another module on the first port is new.
    modules[0].stop()
    swapped = Module(run, ports[0], "QV24000104")
    station.wait_results(4)
    expect(station.results()[3].startswith(f"PASS {ports[0]} QV24000104 "), f"swap: {station.results()}")
    # And the first one back on the second port: already done.
    modules[1].stop()
    Module(run, ports[1], "QV24000100")
    station.wait_results(5)
    expect(station.results()[4] == f"FAIL {ports[1]} QV24000100 already done", f"repeat: {station.results()}")
    status = station.interrupt()
    expect(status == 13, f"exit status {status} after a failed module, not 13")
    lines = station.lines()
    expect("Passed: 4" in lines and "Failed: 1" in lines and "  already done: 1" in lines, f"summary: {lines}")
    records = run.records()
    passed = [serial for serial, outcome, _ in records if outcome == "done"]
    expect(sorted(passed) == ["QV24000100", "QV24000101", "QV24000102", "QV24000104"],
           f"records: {records}")
    expect(("QV24000100", "failed", "already done") in records, f"the refused repeat is not recorded: {records}")
    expect(swapped.commands().count(f"-d {PROFILE_NETWORK}") == 1, "the swapped module was written twice")


def json_lines_pull_and_hook_failure(run):
    """With --json every line is a version-1 event; a module whose cable is
    pulled in the save is FAIL with the reason while the other passes; the
    hook's failure is shown and the module stays PASS; a repeat is allowed
    with --allow-repeat."""
    good = Module(run, run.port("json-a"), "QV24000109")
    # Pulled at the save's network string: the module answered the first
    # look, the read-out (6 exchanges) and the serial number asked again.
    pulled = Module(run, run.port("json-b"), "QV24000110", "--pull-after", "7")
    station = Station(run, "json", "--profile", str(run.profile), "--port", str(good.link), "--port",
                      str(pulled.link), "--on-pass", str(run.hook), "--allow-repeat", json_lines=True)

    def events():
        return [json.loads(line) for line in station.lines()]

    def finished():
        station.ended_early()
        found = events()
        return len([e for e in found if e["event"] == "result"]) >= 2 and any(e["event"] == "hook" for e in found)

    wait_for("two results and the hook", finished, 60)
    status = station.interrupt()
    found = events()
    expect(all(e["format"] == 1 for e in found), "an event without format 1")
    kinds = {e["event"] for e in found}
    expect({"found", "step", "result", "hook", "summary"} <= kinds, f"event kinds {kinds}")
    results = {e["serial"]: e for e in found if e["event"] == "result"}
    expect(results["QV24000109"]["passed"] is True, f"good: {results}")
    expect(results["QV24000110"]["passed"] is False and results["QV24000110"]["reason"], f"pulled: {results}")
    hook = next(e for e in found if e["event"] == "hook")
    expect(hook["ok"] is False and hook["problem"] == "exit status 3", f"hook: {hook}")
    summary = found[-1]
    expect(summary["event"] == "summary" and summary["passed"] == 1 and summary["failed"] == 1, f"summary {summary}")
    expect(status == 13, f"status {status}")
    records = run.records()
    expect(any(s == "QV24000109" and o == "done" and m.startswith("hand-off failed: exit status 3")
               for s, o, m in records), f"the hook's failure is not in the record: {records}")
    expect(any(s == "QV24000110" and o in ("failed", "module stopped answering") for s, o, _ in records),
           f"the pulled module's record: {records}")


def refused_before_any_module(run):
    """What cannot work stops the station before it touches a module: in
    --json mode as one "failed" event and nothing else."""
    bad_profile = run.work / "bad-profile.json"
    bad_profile.write_text(json.dumps({"format": "ovrel-settings-profile", "version": 1,
                                       "settings": {"noSuchSetting": "1"}}))
    port = str(run.port("never"))
    cases = [
        (["--profile", str(bad_profile), "--port", port], 2),
        (["--profile", str(run.profile)], 2),  # no port
        (["--profile", str(run.profile), "--port", port, "--require-record"], 2),
        (["--profile", str(run.work / "missing.json"), "--port", port], 12),
    ]
    for args, status in cases:
        done = subprocess.run([str(run.build / "app/cli/ovrel-cli"), "--json", "station", *args], env=run.env,
                              capture_output=True, text=True, timeout=30)
        lines = done.stdout.splitlines()
        expect(done.returncode == status and len(lines) == 1, f"{args}: {done.returncode} {done.stdout!r}")
        event = json.loads(lines[0])
        expect(event["format"] == 1 and event["event"] == "failed" and event["status"] == status
               and event["messages"], f"{args}: {event}")


def updates_with_one_pulled_in_the_transfer(run):
    """Three modules updated at once through one download: two pass with the
    new version and the profile after their restart; the one whose cable is
    pulled in the transfer is FAIL with the reason."""
    modules = [Module(run, run.port(f"update-{i}"), f"QV2400020{i}", "--image", str(run.image), "--updated-firmware", NEW_FIRMWARE,
                      *(["--loader-pull", "40"] if i == 2 else [])) for i in range(3)]
    station = Station(run, "updates", "--profile", str(run.profile), "--update", "--email", run.email,
                      "--password-file", str(run.password_file), *sum((["--port", str(m.link)] for m in modules), []))
    results = station.wait_results(3, timeout=120)
    for module in modules[:2]:
        expect(any(r.startswith(f"PASS {module.link} {module.serial} ") and f" {NEW_FIRMWARE} " in r
                   for r in results), f"{module.serial}: {results}")
    expect(any(r == f"FAIL {modules[2].link} {modules[2].serial} transfer failed" for r in results),
           f"the pulled one: {results}")
    downloads = [path for _, path in run.cloud.requests() if path.startswith("/packages/")]
    expect(len(downloads) == 1, f"{len(downloads)} downloads in one station run")
    expect(station.interrupt() == 13, "status")


def ctrl_c_during_transfers(run):
    """Ctrl+C while two modules take their firmware (at wire speed): both
    transfers end, both modules pass, then the summary and status 0."""
    modules = [Module(run, run.port(f"wire-{i}"), f"QV2400030{i}", "--wire", "--image", str(run.image),
                      "--updated-firmware", NEW_FIRMWARE)
               for i in range(2)]
    station = Station(run, "wire", "--profile", str(run.profile), "--update", "--email", run.email,
                      "--password-file", str(run.password_file), *sum((["--port", str(m.link)] for m in modules), []),
                      json_lines=True)

    def transferring():
        percent = {}
        for line in station.lines():
            event = json.loads(line)
            if event["event"] == "progress":
                percent[event["serial"]] = event["percent"]
        return len(percent) == 2 and all(5 <= p < 90 for p in percent.values())

    wait_for("both transfers under way", transferring, 90)
    status = station.interrupt(timeout=120)
    results = [json.loads(line) for line in station.lines()]
    passed = [e["serial"] for e in results if e["event"] == "result" and e["passed"]]
    expect(sorted(passed) == ["QV24000300", "QV24000301"], f"after Ctrl+C: {results[-3:]}")
    expect(status == 0, f"status {status}")
    for module in modules:
        expect(module.out().splitlines()[-1:] == ["loader: transfer ok"], f"{module.serial}: {module.out()}")


# -- the line's record -------------------------------------------------------------------


class Postgres:
    """The throwaway cluster pg_virtualenv made for the run (its PG* variables
    name it), reached by the test with psql and stopped and started with
    pg_ctlcluster."""

    def __init__(self, run):
        self.port = os.environ["PGPORT"]
        listing = subprocess.run(["pg_lsclusters", "-h"], capture_output=True, text=True, check=True).stdout
        cluster = next((line.split() for line in listing.splitlines() if line.split()[2] == self.port), None)
        expect(cluster, f"no cluster on port {self.port}: {listing}")
        self.version, self.name = cluster[0], cluster[1]
        # The station gets the password from a password file only: never
        # from the command line or the environment.
        self.passfile = run.work / "pgpass"
        self.passfile.write_text(f"*:{self.port}:*:{os.environ['PGUSER']}:{os.environ['PGPASSWORD']}\n")
        self.passfile.chmod(0o600)
        run.env.pop("PGPASSWORD", None)
        run.env["PGPASSFILE"] = str(self.passfile)
        self.uri = f"postgresql://{os.environ.get('PGHOST', 'localhost')}:{self.port}/{os.environ['PGDATABASE']}"
        self.sql("DROP TABLE IF EXISTS ovrel_station_records")

    def sql(self, query):
        done = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", query],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise Failure(f"psql {query!r}: {done.stderr}")
        return [line.split("|") for line in done.stdout.splitlines() if line]

    def cluster(self, action):
        subprocess.run(["pg_ctlcluster", self.version, self.name, action], check=True, capture_output=True)

    def rows(self):
        return self.sql("SELECT serial, outcome, record_key, station FROM ovrel_station_records ORDER BY received_at")


def line_record_through_a_stopped_database(run):
    """Every record reaches the line's database once, in order, also those
    made while it was stopped; a module done at one station is refused at
    another; --require-record takes no module while the database is down; a
    URI holding a password is refused without being repeated."""
    db = Postgres(run)
    secret = "pw-" + os.urandom(4).hex()
    refused = subprocess.run([str(run.build / "app/cli/ovrel-cli"), "station", "--profile", str(run.profile),
                              "--port", str(run.port("none")), "--record",
                              db.uri.replace("://", f"://user:{secret}@")], env=run.env, capture_output=True,
                             text=True)
    expect(refused.returncode == 2 and "~/.pgpass" in refused.stderr, f"password URI: {refused}")
    expect(secret not in refused.stdout + refused.stderr, "the URI's password was printed")

    port = run.port("pg")
    Module(run, port, "QV24000400")
    station = Station(run, "pg", "--profile", str(run.profile), "--port", str(port), "--record", db.uri)
    station.wait_results(1)
    wait_for("the first record in the line's database", lambda: len(db.rows()) == 1, 20)
    db.cluster("stop")
    for number, serial in enumerate(["QV24000401", "QV24000402"], start=2):
        Module(run, port, serial)
        station.wait_results(number)
    expect(all(r.startswith("PASS ") for r in station.results()), f"with the database stopped: {station.results()}")
    db.cluster("start")
    wait_for("the records kept while it was stopped", lambda: len(db.rows()) == 3, 30)
    Module(run, port, "QV24000403")
    station.wait_results(4)
    wait_for("the fourth record", lambda: len(db.rows()) == 4, 20)
    expect(station.interrupt() == 0, "status")
    rows = db.rows()
    expect([r[0] for r in rows] == ["QV24000400", "QV24000401", "QV24000402", "QV24000403"], f"order: {rows}")
    expect(len({r[2] for r in rows}) == 4 and all(r[1] == "done" for r in rows), f"rows: {rows}")
    pending = sqlite3.connect(run.work / "data/ovrel-config-tool/store.db").execute(
        "SELECT count(*) FROM line_outbox").fetchone()[0]
    expect(pending == 0, f"{pending} records left in the outbox")

    # Another station of the line (a store of its own) refuses a module done
    # here, and with --require-record takes none while the database is down.
    other_env = dict(run.env, XDG_DATA_HOME=str(run.work / "other-station"))
    saved, run.env = run.env, other_env
    try:
        Module(run, port, "QV24000401")
        db.cluster("stop")
        other = Station(run, "pg-other", "--profile", str(run.profile), "--port", str(port), "--record", db.uri,
                        "--require-record")
        time.sleep(4)
        expect(other.results() == [], f"a module taken with the database down: {other.results()}")
        db.cluster("start")
        other.wait_results(1, timeout=30)
        expect(other.results()[0] == f"FAIL {port} QV24000401 already done", f"other station: {other.results()}")
        expect(other.interrupt() == 13, "status of the other station")
    finally:
        run.env = saved
        if subprocess.run(["pg_ctlcluster", db.version, db.name, "status"], capture_output=True).returncode != 0:
            db.cluster("start")
    rows = db.rows()
    expect(len(rows) == 5 and rows[-1][:2] == ["QV24000401", "failed"], f"rows at the end: {rows}")
    expect(len({r[3] for r in rows}) == 1, "one host, one station name")


CASES = [
    ("three at once, swap, repeat, hook, Ctrl+C", three_at_once_then_swap_and_repeat, False),
    ("JSON Lines, a cable pulled in the save, a failing hook", json_lines_pull_and_hook_failure, False),
    ("refused before any module", refused_before_any_module, False),
    ("updates at once, one pulled in the transfer", updates_with_one_pulled_in_the_transfer, True),
    ("Ctrl+C during the transfers", ctrl_c_during_transfers, True),
    ("the line's record through a stopped database", line_record_through_a_stopped_database, "postgres"),
]


class Cloud:
    """The local cloud of the end-to-end build, commanded over its standard input."""

    def __init__(self, run, port, pki, account, image):
        untrusted = pki.parent / (pki.name + "-untrusted")
        argv = [str(run.build / "tools/local_cloud/local-cloud"), "--mode", "e2e", "--port", str(port),
                "--cert", str(pki / "server.pem"), "--key", str(pki / "server.key"),
                "--untrusted-cert", str(untrusted / "server.pem"), "--untrusted-key", str(untrusted / "server.key"),
                "--account", account, "--firmware", str(image), "--version", NEW_FIRMWARE]
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(run.work / "cloud.err", "wb"), text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise Failure("the local cloud did not start: " + (run.work / "cloud.err").read_text())

    def requests(self):
        self.proc.stdin.write("report\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())["requests"]

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("quit\n")
                self.proc.stdin.close()
                self.proc.wait(5)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()


def start_cloud(run, args):
    image = run.image = run.work / "firmware.bin"
    # 32 KiB the loader never gets, then 48 KiB of image: a few seconds at wire speed.
    image.write_bytes(random.Random(7).randbytes(32768 + 48 * 1024))
    pki = args.pki_dir.resolve()
    port = int(args.cloud_url.rsplit(":", 1)[1].strip("/"))
    run.email = "line@example.com"
    password = "pw-" + os.urandom(6).hex()
    run.password_file = run.work / "password"
    run.password_file.write_text(password + "\n")
    run.password_file.chmod(0o600)
    run.cloud = Cloud(run, port, pki, f"{run.email}:{password}", image)
    run.processes.append(run.cloud)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", type=Path, required=True)
    parser.add_argument("--cloud-url")
    parser.add_argument("--pki-dir", type=Path)
    parser.add_argument("--work", type=Path, default=None)
    parser.add_argument("--postgres", action="store_true",
                        help="only the line record's case, in a pg_virtualenv (its PG* variables)")
    args = parser.parse_args()
    if args.postgres and "PGPORT" not in os.environ:
        print("no PostgreSQL server: run inside pg_virtualenv (scripts/test does)")
        return 77
    run = Run(args)
    failed = 0
    try:
        if args.cloud_url:
            start_cloud(run, args)
        for name, case, needs in CASES:
            wanted = "postgres" if args.postgres else bool(args.cloud_url)
            if needs != wanted:
                continue
            started = time.monotonic()
            try:
                case(run)
                print(f"ok    {name} ({time.monotonic() - started:.1f} s)", flush=True)
            except Failure as failure:
                failed += 1
                print(f"FAIL  {name}: {failure}", flush=True)
    finally:
        run.stop()
    if failed:
        print(f"logs in {run.work}")
    else:
        shutil.rmtree(run.work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
