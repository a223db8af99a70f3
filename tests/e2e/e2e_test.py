#!/usr/bin/env python3
"""End-to-end test: the real ovrel-config-tool, driven as an installer drives
it, against virtual modules on pseudo-terminals and the local HTTPS cloud.

The program runs under the X display of DISPLAY (Xvfb in CI). Keys and clicks
go in through xdotool; what the windows show is read back through the
accessibility interface (see desktop.py), so every check below is on what an
installer would see: field texts, ticked boxes, enabled buttons, the text and
caption of each message box. The module side is checked on the virtual
modules' own records: the bytes they received and stored, and the loader's
verdict on the image.

The test is a table of cases (CASES below): the normal work (sign-in,
read-out, save, update) and the fault matrix, each case with the message the
installer must see and what must hold afterwards (nothing lost, the window
still works). Most cases share one run of the program; those about start-up
and about closing the window start their own. Every run has a fresh working
directory and HOME. Last, the secrets audit looks through everything every
run printed and wrote.

The table of outcomes is printed at the end and written to
ARTEFACTS/fault-matrix.md; screenshots and logs are in ARTEFACTS.

Usage: e2e_test.py --build-dir DIR --cloud-url https://127.0.0.1:PORT
                   --pki-dir DIR --artefacts DIR
"""

import argparse
import hashlib
import os
import secrets
import shutil
import signal
import sys
import tempfile
import time
import traceback
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
try:
    from desktop import Desktop, Failure, wait_for
except (ImportError, ValueError) as error:
    sys.exit(f"e2e: the accessibility bindings are missing ({error}); install python3-gi and gir1.2-atspi-2.0")
import audit  # noqa: E402
from harness import (  # noqa: E402
    ANOTHER_MODULE, BOX, CLOUD_FAILURE, NOT_KEPT, COMPLETION, CONNECTION_LOST, FAILED_LOGIN, FIRMWARE_VERSION, MAIN, MODULE,
    LOGIN, MODULE_FAILURE, NET_READ_FAILED, NET_SAVE_FAILED, NETWORK_LOST, NO_CONNECTION, NO_FIRMWARE_VERSION, NO_MAC, PORTS,
    RECEIVER_PASSWORD, SERIAL_NOT_CONFIRMED, SETTINGS_REFUSED, SUPPORT_LOG_HEAD, Cloud, Module, PortHolder, Process,
    Session, cpu_seconds, rss_kib, trace,
)
from desktop import field_beside, send_delete_window  # noqa: E402

BUS_MARK = "OVREL_E2E_PRIVATE_BUS"
# Receiver credentials set by another tool that this program's reader does
# not accept: it shows them empty, and a Save must leave them in the module.
CLEANED_MONITORING = "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station1,p@ss,"
CLEANED_FIELDS = {"Username": "", "Password": ""}
# Both receivers with an address and a host name: the form shows the addresses.
HOST_NAMES_MONITORING = MODULE["monitoring"].replace(",10.0.0.7,10.0.0.8,,,",
                                                     ",10.0.0.7,10.0.0.8,rx1.example.com,rx2.example.com,")
COMMA_REFUSED = "Username can not contain commas or control characters\n"
CLOSE_LIMIT = 10.0  # seconds from the close box to the end of the process


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True, type=Path)
    parser.add_argument("--cloud-url", required=True)
    parser.add_argument("--pki-dir", required=True, type=Path)
    parser.add_argument("--artefacts", required=True, type=Path)
    parser.add_argument("--idle-seconds", type=float, default=0,
                        help="also measure the program's CPU use while it sits connected and idle this long")
    parser.add_argument("--only", default="",
                        help="run only the cases whose name holds one of these comma-separated texts "
                             "(for working on a case)")
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        sys.exit("e2e: no X display (DISPLAY is not set); run it under Xvfb, e.g. xvfb-run")
    # The accessibility interface talks over D-Bus: give the program and this
    # driver a session bus of their own, so that nothing of the desktop the
    # test may run on gets in.
    if os.environ.get(BUS_MARK) != "1":
        env = dict(os.environ, **{BUS_MARK: "1"})
        env.pop("NO_AT_BRIDGE", None)
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv], env)

    run = Run(args)
    try:
        passed = run.all()
    except Exception as e:  # noqa: BLE001  (a failure outside the cases ends the test with its story)
        run.fail(e)
        passed = False
    finally:
        run.stop()
    print("e2e: passed" if passed else "e2e: FAILED", flush=True)
    sys.exit(0 if passed else 1)


def firmware_image(path):
    """A deterministic image: 32768 bytes that are never sent, then 64 KiB and
    77 bytes of firmware (a short last block)."""
    data = bytearray()
    counter = 0
    while len(data) < 32768 + 65536 + 77:
        data += hashlib.sha256(counter.to_bytes(4, "big")).digest()
        counter += 1
    path.write_bytes(bytes(data[: 32768 + 65536 + 77]))


def build_setting(build_dir, name):
    for line in (build_dir / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    raise RuntimeError(f"{name} is not in the build's cache")


def shown(text):
    """A message as the table shows it: line ends as \\n."""
    return '"' + text.replace("\n", "\\n") + '"'


@dataclass
class Case:
    name: str
    expected: str
    scenario: Callable
    own_program: bool = False  # starts (and ends) its own runs of the program


class Run:
    def __init__(self, args):
        self.args = args
        self.build = args.build_dir.resolve()
        self.art = args.artefacts.resolve()
        shutil.rmtree(self.art, ignore_errors=True)
        (self.art / "logs").mkdir(parents=True)
        self.work = Path(tempfile.mkdtemp(prefix="ovrel-e2e-"))
        self.processes = []
        self.sessions = []
        self.main = None
        self.step_name = "start"
        self.shot_number = 0
        self.shots_taken = set()
        self.figures = {}
        self.results = []  # (case, expected, outcome, passed, seconds)

    # -- helpers

    def step(self, name):
        self.step_name = name
        print(f"e2e: {name}", flush=True)

    def shot(self, name):
        self.shot_number += 1
        path = self.art / f"{self.shot_number:02d}-{name}.png"
        Desktop.screenshot(path)
        return path

    def shot_once(self, name):
        if name not in self.shots_taken:
            self.shots_taken.add(name)
            self.shot(name)

    def expect(self, condition, what):
        if not condition:
            raise Failure(what)

    def session(self, name, module=None, files=None):
        """A fresh run of the program, signed in, with the module's port chosen."""
        session = Session(self, name, files)
        session.sign_in(self.email, self.password)
        session.choose_port(module.port if module else self.good.port)
        return session

    def main_session(self):
        """The run of the program that most cases share, started when needed
        (again after a case that failed in it)."""
        if self.main is None or not self.main.program.alive():
            number = sum(1 for s in self.sessions if s.name.startswith("main"))
            self.main = Session(self, "main" if number == 0 else f"main-{number + 1}")
            seconds = self.main.sign_in(self.email, self.password)
            self.figures.setdefault("Login to the port dialog (s)", round(seconds, 2))
            self.expect("Firmware OK" in self.main.output(), "the latest firmware was not fetched at start-up")
            self.main.choose_port(self.good.port)
            self.main.current = self.good
            self.expect(self.main.field("Latest Firmware: ").text == FIRMWARE_VERSION,
                        "the latest firmware version is not shown")
            self.expect(self.main.checkbox("DHCP Enable").checked, "DHCP is not ticked at start")
            self.expect(not self.main.button("Save config").enabled and not self.main.button("Update firmware").enabled,
                        "Save config or Update firmware is enabled before a read-out")
            self.shot_once("main-window")
        return self.main

    def on(self, module):
        """The shared run of the program, with `module`'s port chosen."""
        s = self.main_session()
        if s.current is not module or s.port_changed:
            s.switch_to(module.port)
            s.current = module
            s.port_changed = False
        return s

    # -- the table

    def all(self):
        self.set_up()
        self.expect(audit.self_check(), "the secrets audit cannot find a planted secret")
        wanted = [w for w in self.args.only.split(",") if w] or [""]
        chosen = [c for c in CASES if any(w in c.name for w in wanted)]
        started = time.monotonic()
        for case in chosen:
            if case.own_program and self.main is not None and self.main.program.alive():
                self.main.stop()  # one program at a time: windows are found by their titles
            self.run_case(case)
        if self.main is not None and self.main.program.alive():
            self.main.stop()
        self.figures["fault matrix (s)"] = round(time.monotonic() - started, 1)
        leaks = self.audit()
        self.write_matrix(leaks)
        figures = "".join(f"{name}: {value}\n" for name, value in self.figures.items())
        (self.art / "figures.txt").write_text(figures)
        return all(r[3] for r in self.results) and not leaks

    def run_case(self, case):
        self.step(case.name)
        started = time.monotonic()
        try:
            note = case.scenario(self)
            outcome, passed = "as expected" + (f"; {note}" if note else ""), True
        except Exception as e:  # noqa: BLE001  (a case that fails is a row of the table)
            outcome, passed = f"FAILED: {e}", False
            self.fail(e)
            # The next case starts from a known state: a fresh shared run of the
            # program, and the cloud as it was.
            for session in self.sessions:
                session.stop()
            self.main = None
            for command in ("start", "restore"):
                self.cloud.command(command)
        seconds = time.monotonic() - started
        print(f"e2e:   {'ok' if passed else 'FAILED'} in {seconds:.1f} s", flush=True)
        self.results.append((case.name, case.expected, outcome, passed, seconds))

    def write_matrix(self, leaks):
        rows = ["| Case | Expected | Outcome |", "|---|---|---|"]
        for name, expected, outcome, passed, seconds in self.results:
            cells = [text.replace("|", "\\|").replace("\n", " ") for text in (name, expected, outcome)]
            rows.append(f"| {cells[0]} | {cells[1]} | {cells[2]} ({seconds:.0f} s) |")
        runs = len(self.sessions)
        rows.append("")
        rows.append(f"Secrets audit: standard output and error of {runs} runs of the program and every file they "
                    f"wrote (working directory, HOME and TMPDIR of each): "
                    + ("no secret found." if not leaks else f"{len(leaks)} finding(s):"))
        rows += [f"- {leak}" for leak in leaks]
        rows.append("")
        rows.append("Files the program wrote: " + "; ".join(
            f"{s.name}: {', '.join(self.written(s)) or 'none'}" for s in self.sessions) + ".")
        text = "\n".join(rows) + "\n"
        (self.art / "fault-matrix.md").write_text(text)
        print(text, flush=True)

    # -- set-up

    def set_up(self):
        self.step("setting up: firmware, cloud, modules")
        # An X server resets itself when its last client leaves, and a program
        # that connects during the reset fails to start. Short-lived clients
        # come and go here (xdotool, the accessibility bus), so one client
        # stays connected for the whole run.
        keeper = Process("x-keeper", ["xprop", "-root", "-spy"], self.art / "logs")
        self.processes.append(keeper)
        time.sleep(0.3)
        self.expect(keeper.alive(), f"cannot stay connected to the X display: {keeper.err()}")
        self.image = self.work / "firmware.bin"
        firmware_image(self.image)
        port = int(self.args.cloud_url.rsplit(":", 1)[1].strip("/"))
        self.email = "erin@example.com"
        self.password = "pw-" + secrets.token_hex(6)
        logs = self.art / "logs"
        self.pki = self.args.pki_dir.resolve()
        self.untrusted_pki = self.pki.parent / (self.pki.name + "-untrusted")
        self.cloud = Cloud(self.build, logs, port, self.pki, self.untrusted_pki, f"{self.email}:{self.password}",
                           self.image)
        self.processes.append(self.cloud)
        contents = ["--firmware", MODULE["firmware"], "--mac", MODULE["mac"], "--serial", MODULE["serial"],
                    "--network", MODULE["network"], "--monitoring", MODULE["monitoring"]]
        image = ["--image", str(self.image)]

        def module(name, *options):
            m = Module(name, self.build, logs, *options)
            self.processes.append(m)
            return m

        # Paced like a real line, so that a transfer can be seen under way.
        self.good = module("module", *contents, "--wire", *image)
        self.pull_read = module("module-pull-read", *contents, "--pull-after", "4", "--replug", "300")
        # Pulled as the network string arrives: after the read-out's six
        # commands and the save's serial number question.
        self.pull_save = module("module-pull-save", *contents, "--pull-after", "7", "--replug", "300")
        self.pulled = module("module-pull-transfer", *contents, *image, "--loader-pull", "40", "--replug", "300")
        # A silent loader is given up after three tries, some 12 s; it waits a
        # little longer before the module runs its firmware again.
        self.loader_silent = module("module-loader-silent", *contents, "--loader-silent", "--loader-wait", "5000")
        self.nak = module("module-loader-nak", *contents, *image, "--loader-nak", "20")
        # Runs the image it took once a transfer is whole: the cloud's version.
        self.updated = module("module-updated", *contents, *image, "--updated-firmware", FIRMWARE_VERSION)
        self.silent = module("module-silent", "--silent")
        self.split_crlf = module("module-split-crlf", *contents, "--split-crlf")
        self.comma = module("module-comma", *contents)
        not_settings = [c if c != MODULE["network"] else "ERR" for c in contents]
        self.net_err = module("module-net-err", *not_settings)
        cleaned = [c if c != MODULE["monitoring"] else CLEANED_MONITORING for c in contents]
        self.cleaned = module("module-cleaned", *cleaned)
        host_names = [c if c != MODULE["monitoring"] else HOST_NAMES_MONITORING for c in contents]
        self.host_names = module("module-host-names", *host_names)
        self.pull_mac = module("module-pull-mac", *contents, "--pull-after", "2")
        # Its first MAC request goes unanswered: a read that fails only after
        # the link's reply deadline.
        self.mute_mac = module("module-mute-mac", *contents, "--fail-mac", "1", "--fail-mac-silent")
        # USB adapters that stop taking bytes once the read-out is done (six
        # commands answered, the handshake among them).
        self.wedge = module("module-wedge", *contents, "--wedge-after", "6")
        self.wedge_close = module("module-wedge-close", *contents, "--wedge-after", "6")
        self.slow = module("module-slow", *contents, "--reply-delay", "1500")
        # The cable moved to another module between the read-out and a save.
        self.moved = module("module-moved", *contents, "--move-after", "6", "--moved-serial", "QV24000999")
        self.save_close = module("module-save-close", *contents)
        self.review_cancel = module("module-review-cancel", *contents)
        # Answers SETOK but keeps another primary DNS server.
        self.store_other = module("module-store-other", *contents, "--store-other", "network:5=10.9.9.9")
        # Stays in its boot loader for a minute when nothing comes.
        self.booting = module("module-boot", *contents, "--wire", *image, "--loader-wait", "60000")
        self.network = MODULE["network"].split(",")
        self.completion = COMPLETION.format(mac=MODULE["mac"], serial=MODULE["serial"], version=FIRMWARE_VERSION)

    def saved(self, s):
        """The completion of a save: it tells the version the module runs, as
        the window shows it beside "Module Firmware: "."""
        return COMPLETION.format(mac=MODULE["mac"], serial=MODULE["serial"],
                                 version=s.field("Module Firmware: ").text)

    # -- the secrets audit

    def written(self, session):
        found = []
        for root, label in ((session.cwd, ""), (session.home, "~/"), (session.tmp, "$TMPDIR/")):
            found += [label + str(p.relative_to(root)) for p in audit.files_below(root)]
        return found

    def audit(self):
        self.step("secrets audit: the program's output and files")
        report = self.cloud.report()
        self.expect(not report["violations"], f"the cloud saw malformed requests: {report['violations']}")
        paths = [path for _, path in report["requests"]]
        for path in ("/user/login/", "/user/profile/", "/firmware/qv-module/latest", "/user/token/refresh/"):
            self.expect(path in paths, f"the program never called {path}")
        self.expect(len(report["tokens_seen"]) >= 2, "the tokens of the sign-in were not seen again")

        s = audit.Secrets()
        for i, token in enumerate(sorted(set(report["secrets"]) - {self.password})):
            s.text(f"token #{i + 1} the cloud issued", token)
        s.text("the account password", self.password)
        receiver = audit.Secrets()
        receiver.text("the receiver password", RECEIVER_PASSWORD)
        s.text("the network password", build_setting(self.build, "OVREL_NETWORK_PASSWORD"))
        s.text("the client secret", build_setting(self.build, "OVREL_CLIENT_SECRET"))
        s.binary("the firmware-package key", bytes.fromhex(build_setting(self.build, "OVREL_KSV_KEY")))
        s.binary("the loader scramble table", bytes.fromhex(build_setting(self.build, "OVREL_LOADER_SCRAMBLE_TABLE")),
                 slice_size=16)
        s.binary("the loader connect block", bytes.fromhex(build_setting(self.build, "OVREL_LOADER_CONNECT_BLOCK")))
        for directory, which in ((self.pki, "trusted"), (self.untrusted_pki, "untrusted")):
            s.pem(f"the {which} test CA certificate", directory / "ca.pem")
            s.pem(f"the {which} server certificate", directory / "server.pem")
            s.pem(f"the {which} server key", directory / "server.key")

        leaks = []
        stores = []
        for session in self.sessions:
            places = [session.program.out_path, session.program.err_path]
            places += audit.files_below(session.cwd) + audit.files_below(session.home) + audit.files_below(session.tmp)
            for place in places:
                found = s.find_in(place.read_bytes())
                # The local store keeps the module's strings as read: the
                # one file that may hold the receiver password.
                if audit.is_local_store(place):
                    stores.append(place)
                else:
                    found += receiver.find_in(place.read_bytes())
                for name, form in found:
                    where = place.name if place.parent == self.art / "logs" else self.relative(place)
                    leaks.append(f"{name}, {form}, in {where}")
        if not any(receiver.find_in(place.read_bytes()) for place in stores):
            leaks.append("the audit does not recognise the receiver password in any local store")
        # Its record of operations, though, holds no secret at all.
        records = {place: audit.operation_rows(place) for place in stores if place.name == "store.db"}
        if not any(records.values()):
            leaks.append("no record of operations to audit in any local store")
        for place, rows in records.items():
            found = s.find_in(rows) + receiver.find_in(rows)
            leaks += [f"{name}, {form}, in the record of operations of {self.relative(place)}" for name, form in found]
        # The server keys must not be anywhere: not in any log of the test.
        keys = audit.Secrets()
        for directory, which in ((self.pki, "trusted"), (self.untrusted_pki, "untrusted")):
            keys.pem(f"the {which} server key", directory / "server.key")
        for place in audit.files_below(self.art / "logs"):
            for name, form in keys.find_in(place.read_bytes()):
                leaks.append(f"{name}, {form}, in {place.name}")
        return sorted(set(leaks))

    def relative(self, path):
        try:
            return str(path.relative_to(self.work / "sessions"))
        except ValueError:
            return str(path)

    # -- the end

    def fail(self, error):
        print(f"e2e: FAILED in step '{self.step_name}': {error}", file=sys.stderr, flush=True)
        if not isinstance(error, Failure):
            traceback.print_exception(error, file=sys.stderr)
        try:
            self.shot("failure")
            for session in self.sessions:
                if session.program.alive():
                    for window in session.ui.windows():
                        print(f"e2e: window {window.name!r} shows {window.texts()}", file=sys.stderr)
        except Exception:  # noqa: BLE001  (nothing more to tell)
            pass
        print(f"e2e: screenshots and logs in {self.art}", file=sys.stderr)

    def stop(self):
        for session in self.sessions:
            session.stop()
        for process in reversed(self.processes):
            process.stop()
        shutil.rmtree(self.work, ignore_errors=True)


# --- the cases ------------------------------------------------------------------------------
#
# Each scenario starts with no run of the machine in progress (Connect enabled
# in the shared run of the program) and leaves it so; it raises Failure with
# what went wrong, and may return a note for the table.


def sign_in_and_read_out(r):
    s = r.on(r.good)
    s.connect_and_read()
    sent = r.good.commands()
    for command in ("-a", "-r ", "-j ", "-i ", "-h ", "-g "):
        r.expect(command in sent, f"the module never got {command!r}; it got {sent}")
    r.expect("Static IP:           10.0.0.5" in s.output(), "the parsed network settings were not dumped")
    r.figures["resident memory after a read-out (KiB)"] = rss_kib(s.program.proc.pid)
    r.shot("read-out")
    Desktop.screenshot(r.art / "main-window.png", MAIN)
    if r.args.idle_seconds > 0:
        before = cpu_seconds(s.program.proc.pid)
        time.sleep(r.args.idle_seconds)
        used = cpu_seconds(s.program.proc.pid) - before
        r.figures[f"CPU while connected and idle for {r.args.idle_seconds:.0f} s (% of one core)"] = round(
            100 * used / r.args.idle_seconds, 2)
    return None


def save_config(r):
    s = r.on(r.good)
    if not s.button("Save config").enabled:
        s.connect_and_read(r.network)
    s.edit("Primary DNS", "10.0.0.9")
    old_dns = r.network[5]
    review, _ = s.save()
    r.expect(review[-3:] == ["Primary DNS", old_dns, "10.0.0.9"], f"the review does not show the one change: {review}")
    s.message(r.saved(s), shot="saved")
    r.network[5] = "10.0.0.9"
    sent = [c for c in r.good.commands() if c != "-q"]
    r.expect(f"-d {','.join(r.network)}" in sent, f"the module did not store the edited network string: {sent}")
    r.expect(f"-e {MODULE['monitoring']}" in sent, "the module did not get the monitoring string")
    # Both strings read back before the completion; then the disconnect.
    r.expect(sent[-3:] == ["-h ", "-g ", "-p"], f"no read-back after the save: {sent[-4:]}")
    s.run_ended()
    s.connect_and_read(r.network)  # the module shows what it stored
    return "reviewed; the module stored exactly the edited string, read back; and after a new Connect"


def restore_from_snapshot(r):
    """File, Restore settings...: the snapshot taken before the last save
    fills the form, and Save config writes it back through the review and the
    read-back: the module holds its first network string again."""
    s = r.on(r.good)
    if not s.button("Save config").enabled:
        s.connect_and_read(r.network)
    edited, original = r.network[5], MODULE["network"].split(",")[5]
    s.file_menu().click()
    s.menu_item(("Restore settings...",)).click()
    dialog = s.ui.window("Restore settings", 15)
    cells = [c for c in dialog.find_all("table cell") if c.name]
    rows = [[c.name for c in cells[i:i + 4]] for i in range(0, len(cells), 4)]
    r.expect([row[1:] for row in rows[:2]] == [["read-out", MODULE["firmware"], "none"],
                                                 ["before save", MODULE["firmware"], "1"]],
             f"the snapshots listed: {rows}")
    cells[5].click()  # the snapshot before the save
    dialog.find("push button", "Fill the form").click()
    s.ui.gone("Restore settings", 10)
    wait_for("the form filled from the snapshot", lambda: s.field("Primary DNS").text == original, 5)
    sent_before = len(r.good.commands())
    review, _ = s.save()
    r.expect(review[-3:] == ["Primary DNS", edited, original], f"the review does not show the restore: {review}")
    s.message(r.saved(s), shot="restored")
    r.network[5] = original
    sent = [c for c in r.good.commands()[sent_before:] if c != "-q"]
    r.expect(f"-d {MODULE['network']}" in sent and sent[-3:] == ["-h ", "-g ", "-p"],
             f"the module did not get its first network string back, read back: {sent}")
    s.run_ended()
    s.connect_and_read(r.network)
    return "listed newest first; the form filled; reviewed; the first string back byte for byte, read back"


def update_firmware(r):
    s = r.on(r.good)
    if not s.button("Update firmware").enabled:
        s.connect_and_read(r.network)
    sessions_before = len(r.good.loader_sessions())
    s.button("Update firmware").click()
    frames = r.good.image_frames()
    wait_for("the transfer under way", lambda: r.good.image_frames() > frames + 20, 30)
    r.expect(s.gauge() > 0, "the gauge does not show the transfer")
    r.shot("updating")
    s.message(r.completion, timeout=90, shot="updated")
    r.expect(len(r.good.loader_sessions()) == sessions_before + 1, "not exactly one loader session")
    r.expect(r.good.received_the_image(),
             f"the boot loader did not receive exactly the image: {r.good.loader_reports()[-1:]}")
    r.expect(not image_files(s), "an image file was left after a complete update")
    s.run_ended()
    return "the loader received the image byte for byte"


def connect_after_an_update(r):
    """The module restarts running the image it took: the next Connect shows
    its version, and Update firmware is not offered again."""
    s = r.on(r.updated)
    s.connect_and_read()
    s.button("Update firmware").click()
    s.message(r.completion, timeout=90, shot="updated-module")
    r.expect(r.updated.received_the_image(),
             f"the boot loader did not receive exactly the image: {r.updated.loader_reports()[-1:]}")
    s.run_ended()
    s.button("Connect").click()
    wait_for("the read-out (Save config enabled)", lambda: s.button("Save config").enabled, 20)
    time.sleep(0.5)  # several passes of the waiting state, each of which sets Update firmware
    module_firmware = s.field("Module Firmware: ").text
    r.expect(module_firmware == FIRMWARE_VERSION, f"Module Firmware shows {module_firmware!r} after the update")
    r.expect(not s.button("Update firmware").enabled, "Update firmware is offered again for the module just updated")
    r.shot("connected-after-update")
    return f"Module Firmware {FIRMWARE_VERSION}, Update firmware greyed"


def image_files(s):
    """The image or package files in the folder the program started in and in
    its own folder: it keeps the image in memory, so there are none."""
    return [p for d in (s.cwd, s.folder) if d.exists() for p in d.iterdir()
            if p.name.startswith("dta.qv") or p.suffix in (".qv", ".part", ".ksv")]


def image_swapped_during_transfer(r):
    """A second window in the same folder (or another user of it) writes its
    own "dta.qv" while this one transfers: the module still gets exactly the
    image this window verified, the completion is true, and the other
    window's file is left as it was."""
    s = r.on(r.good)
    if not s.button("Update firmware").enabled:
        s.connect_and_read(r.network)
    sessions_before = len(r.good.loader_sessions())
    s.button("Update firmware").click()
    frames = r.good.image_frames()
    wait_for("the transfer under way", lambda: r.good.image_frames() > frames + 20, 30)
    other = bytes(b ^ 0x5A for b in r.image.read_bytes())
    places = [s.cwd / "dta.qv", s.folder / "dta.qv"]
    for place in places:
        place.parent.mkdir(parents=True, exist_ok=True)
        place.write_bytes(other)
    s.message(r.completion, timeout=90)
    r.expect(len(r.good.loader_sessions()) == sessions_before + 1, "not exactly one loader session")
    r.expect(r.good.received_the_image(),
             f"the boot loader did not receive exactly the verified image: {r.good.loader_reports()[-1:]}")
    for place in places:
        r.expect(place.exists() and place.read_bytes() == other, f"the other window's {place} was changed or deleted")
    s.run_ended()
    s.connect_and_read(r.network)
    for place in places:
        r.expect(place.exists() and place.read_bytes() == other, f"Connect changed or deleted {place}")
        place.unlink()
    return "the loader received the verified image byte for byte; the other file left alone, also by Connect"


def installer_files_left_alone(r):
    """Started in a folder holding the installer's own "Logo.png", "icon.gif"
    and a package kept as "dta.qv": sign-in, Connect, a read-out and the
    idle passes leave all three as they were; the program's own files are in
    its own folder, made for the user alone."""
    files = {"Logo.png": b"the installer's logo", "icon.gif": b"GIF89a the installer's icon",
             "dta.qv": r.image.read_bytes()[:40000]}
    s = r.session("installer-files", files=files)
    s.connect_and_read(r.network)
    time.sleep(1.0)  # idle passes
    for name, content in files.items():
        path = s.cwd / name
        r.expect(path.exists() and path.read_bytes() == content, f"the installer's {name} was changed or deleted")
    r.expect((s.folder / "Logo.png").exists(), f"the program's Logo.png is not in {s.folder}")
    mode = s.folder.stat().st_mode & 0o777
    r.expect(mode == 0o700, f"the program's folder has mode {mode:o}, not 700")
    store = s.folder / "store.db"
    r.expect(store.exists() and store.stat().st_mode & 0o777 == 0o600,
             f"the read-out kept no local store for the user alone in {s.folder}")
    s.close_window(CLOSE_LIMIT)
    return f"all three byte for byte; the program's own files in {s.folder.relative_to(s.home)}, mode 700"


def cable_pulled_during_read_out(r):
    s = r.on(r.pull_read)
    s.button("Connect").click()
    s.message(NET_READ_FAILED, shot="cable-pulled-read-out")
    s.run_ended()
    r.expect(not any(c.startswith(("-d", "-e")) for c in r.pull_read.commands()), "the module was written to")
    s.switch_to(r.pull_read.replugged())
    s.current, s.port_changed = r.pull_read, False
    s.connect_and_read()
    return "the module kept its settings; read again once plugged back in"


def cable_pulled_during_save(r):
    s = r.on(r.pull_save)
    s.connect_and_read()
    s.edit("Primary DNS", "10.0.0.77")
    s.save()
    s.message(NET_SAVE_FAILED, shot="cable-pulled-save")
    s.run_ended()
    s.switch_to(r.pull_save.replugged())
    s.current, s.port_changed = r.pull_save, False
    s.connect_and_read()  # the module's settings as before: the save never reached it
    r.expect(not any(c.startswith("-e") for c in r.pull_save.commands()), "the monitoring string was sent")
    return "nothing stored, the module's settings unchanged when read again"


def cable_pulled_during_transfer(r):
    s = r.on(r.pulled)
    s.connect_and_read()
    s.button("Update firmware").click()
    s.message(MODULE_FAILURE, timeout=60, shot="cable-pulled-transfer")
    r.expect(r.pulled.loader_sessions() == ["loader: transfer failed"],
             f"the loader did not see a broken transfer: {r.pulled.loader_sessions()}")
    s.run_ended()
    s.switch_to(r.pulled.replugged())
    s.current, s.port_changed = r.pulled, False
    s.connect_and_read(firmware=MODULE["firmware"])
    return "no completion message; read again once plugged back in"


def boot_loader_silent(r):
    s = r.on(r.loader_silent)
    s.connect_and_read()
    s.button("Update firmware").click()
    started = time.monotonic()
    s.ui.x_window(BOX, 40)
    given_up = time.monotonic() - started
    s.message(MODULE_FAILURE, shot="loader-silent")
    s.run_ended()
    wait_for("the module running its firmware again",
             lambda: r.loader_silent.loader_sessions() == ["loader: transfer failed"], 20)
    s.connect_and_read(firmware=MODULE["firmware"])
    return f"the module message {given_up:.0f} s after the press; read again"


def boot_loader_nak(r):
    s = r.on(r.nak)
    s.connect_and_read()
    s.button("Update firmware").click()
    s.message(MODULE_FAILURE, timeout=60, shot="loader-nak")
    r.expect(r.nak.loader_sessions() == ["loader: transfer failed"], f"the loader: {r.nak.loader_sessions()}")
    report = "\n".join(r.nak.loader_reports()[-1])
    r.expect("frames after NAK 0" in report, f"frames were sent after the NAK: {report}")
    s.run_ended()
    s.connect_and_read(firmware=MODULE["firmware"])
    return "nothing sent after the refused frame, no completion message; read again"


NETWORK_LABELS = ["DHCP Enable", "Static IP Address", "Subnet Mask", "Primary Gateway", "Secondary Gateway",
                  "Primary DNS", "Secondary DNS"]


def save_address_edit(r, s, module, index, address, monitoring, fields=None, shot=None):
    """Types `address` into network field `index`, saves, and checks that the
    module stored the edited network string and `monitoring` as given; then
    reads the module again, which must show what the window showed."""
    s.edit(NETWORK_LABELS[index], address)
    s.save()
    s.message(r.saved(s), timeout=40, shot=shot)
    network = MODULE["network"].split(",")
    network[index] = address
    sent = module.commands()
    r.expect(f"-d {','.join(network)}" in sent, f"the module did not store the edited network string: {sent}")
    r.expect(f"-e {monitoring}" in sent, f"the monitoring string was not written back as read: {sent}")
    s.run_ended()
    s.connect_and_read(network, fields=fields)


def split_line_end_then_save(r):
    s = r.on(r.split_crlf)
    s.connect_and_read()  # every value in its field: no reply read one behind
    save_address_edit(r, s, r.split_crlf, 6, "10.0.0.33", MODULE["monitoring"], shot="split-line-end-saved")
    return "every reply's CR and LF in two reads 250 ms apart: read right, both strings stored as meant"


def network_read_answered_err(r):
    s = r.on(r.net_err)
    s.button("Connect").click()
    s.message(NET_READ_FAILED, shot="network-read-err")
    s.run_ended()
    r.expect(not s.button("Save config").enabled, "Save config is offered after a failed read")
    r.expect(not any(c.startswith(("-d", "-e")) for c in r.net_err.commands()), "the module was written to")
    return "the read failed; Save config greyed; nothing written"


def comma_typed_into_a_field(r):
    s = r.on(r.comma)
    s.connect_and_read()
    s.edit("Username", "sta,tion")
    s.button("Save config").click()
    s.message(COMMA_REFUSED, shot="comma-refused")
    time.sleep(1.0)
    r.expect(not any(c.startswith(("-d", "-e")) for c in r.comma.commands()), "the module was written to")
    r.expect(s.button("Save config").enabled, "the refused press ended the run")
    s.edit("Username", "station")
    save_address_edit(r, s, r.comma, 5, "10.0.0.44", MODULE["monitoring"], shot="comma-mended-saved")
    return "nothing written until the comma was taken out; then stored as meant"


def cleaned_values_then_save(r):
    s = r.on(r.cleaned)
    # The reader does not accept "station1" and "p@ss" and shows them empty.
    s.connect_and_read(fields=CLEANED_FIELDS)
    save_address_edit(r, s, r.cleaned, 5, "10.0.0.55", CLEANED_MONITORING, fields=CLEANED_FIELDS,
                      shot="cleaned-saved")
    return "the receiver user and password the reader empties stayed in the module"


def host_names_kept_on_a_save(r):
    s = r.on(r.host_names)
    s.connect_and_read()
    s.edit("Account code", "4321")
    s.save()
    s.message(r.saved(s), timeout=40, shot="host-names-saved")
    sent = r.host_names.commands()
    monitoring = HOST_NAMES_MONITORING.replace("true,1234,", "true,4321,", 1)
    r.expect(f"-e {monitoring}" in sent, f"the monitoring string did not keep the host names: {sent}")
    r.expect(f"-d {MODULE['network']}" in sent, f"the network string was not written back as read: {sent}")
    s.run_ended()
    return "the host names the form does not show stayed in the module"


def cancel_in_the_review(r):
    s = r.on(r.review_cancel)
    s.connect_and_read()
    s.edit("Primary DNS", "10.0.0.88")
    sent_before = len(r.review_cancel.commands())
    review, _ = s.save(answer="Cancel")
    r.expect("10.0.0.88" in review, f"the review does not show the edit: {review}")
    s.no_message(1.5)
    sent = [c for c in r.review_cancel.commands()[sent_before:] if c != "-q"]
    r.expect(not sent, f"something was sent after Cancel: {sent}")
    r.expect(s.field("Primary DNS").text == "10.0.0.88", "the form lost the edit")
    r.expect(s.button("Save config").enabled, "Cancel ended the run")
    # The kept edit is written by the next press.
    save_address_edit(r, s, r.review_cancel, 5, "10.0.0.88", MODULE["monitoring"], shot="review-cancel-then-saved")
    return "nothing sent, the edit kept in the form; the next press wrote it"


def module_keeps_another_value(r):
    s = r.on(r.store_other)
    s.connect_and_read()
    s.edit("Primary DNS", "10.0.0.9")
    s.save()
    s.message(NOT_KEPT + "Primary DNS\n", shot="read-back-not-kept")
    s.run_ended()
    sent = [c for c in r.store_other.commands() if c != "-q"]
    r.expect(sent[-3:] == ["-h ", "-g ", "-p"], f"the strings were not read back: {sent[-4:]}")
    return "the field named; no completion message; the run ended"


def settings_during_update(hold, under_way, still_under_way, what):
    """File, Settings... while an update writes to the module: greyed or
    refused, and the update goes on to its completion message with exactly
    the image in the loader. `hold` is a cloud command that holds the update
    where it is to be met (or None); `under_way(r, before)` tells when it is
    there, and `still_under_way(r, before)` that it still was once every way
    of choosing the item had been tried; `before` holds what the cloud and
    the module had seen before the press."""

    def scenario(r):
        s = r.on(r.good)
        if not s.button("Update firmware").enabled:
            s.connect_and_read(r.network)
        before = {"requests": len(r.cloud.requests()), "boots": r.good.received().count(b"-m \r"),
                  "frames": r.good.image_frames(), "sessions": len(r.good.loader_sessions())}
        if hold:
            r.cloud.do(hold)
        s.settings_while_writing(s.button("Update firmware"), lambda: under_way(r, before))
        r.expect(still_under_way(r, before), f"{what} had ended before File, Settings... was tried")
        s.message(r.completion, timeout=90, shot=f"settings-refused-{what.split()[-1]}")
        r.expect(len(r.good.loader_sessions()) == before["sessions"] + 1 and r.good.received_the_image(),
                 f"the boot loader did not receive exactly the image: {r.good.loader_reports()[-1:]}")
        r.expect(not image_files(s), "an image file was left after a complete update")
        s.run_ended()
        s.connect_and_read(r.network)
        return ("chosen from a menu opened before: refused; opened afresh: greyed, Ctrl-H does nothing; "
                "the update completed with the image byte for byte; read again")

    return scenario


def downloading(r, before):
    return any(p.startswith("/packages/") for _, p in r.cloud.requests()[before["requests"]:])


def not_booted(r, before):
    return r.good.received().count(b"-m \r") == before["boots"]


def transferring(r, before):
    return r.good.image_frames() > before["frames"] + 10


def transfer_unfinished(r, before):
    return len(r.good.loader_sessions()) == before["sessions"]


def settings_during_failing_read(r):
    s = r.on(r.mute_mac)
    asked = len([c for c in r.mute_mac.commands() if c.startswith("-j")])
    s.button("Connect").click()
    wait_for("the MAC address asked for",
             lambda: len([c for c in r.mute_mac.commands() if c.startswith("-j")]) > asked, 20)
    pressed = time.monotonic()
    # Another port: the port dialog, OK, and Connect once the run has ended
    # (the same port chosen again leaves a connected module alone).
    s.switch_to(r.good.port)
    offered = time.monotonic() - pressed
    r.expect(s.alert() is None, "a message box came up for the stopped read")
    sent = r.mute_mac.commands()
    r.expect(sent[-1] == "-p", f"the link was not closed with the disconnect command: {sent[-3:]}")
    r.expect(not any(c.startswith(("-d", "-e")) for c in sent), "the module was written to")
    s.current, s.port_changed = r.good, False
    s.connect_and_read(r.network)
    return f"the run stopped, no message; Connect back {offered:.1f} s after the menu; nothing written; another read"


def save_into_wedged_adapter(s, module):
    """Connect; once the read-out is shown the module's USB adapter stops
    taking bytes; then an edit and Save config. Gives the time the review was
    answered with Write to module."""
    s.button("Connect").click()
    wait_for("the read-out (Save config enabled)", lambda: s.button("Save config").enabled, 20)
    wait_for("the adapter wedged", module.wedged, 5)
    # Within the ten seconds before the link's first keep-alive poll, which
    # would meet the wedge first and end the run.
    s.edit("Primary DNS", "10.0.0.66")
    trace("Save config into the wedged adapter")
    _, written = s.save()
    return written


def wedged_adapter_during_save(r):
    s = r.on(r.wedge)
    pressed = save_into_wedged_adapter(s, r.wedge)
    s.ui.x_window(BOX, 15)
    seconds = time.monotonic() - pressed
    # The save's first write, its serial number question, meets the wedge.
    s.message(SERIAL_NOT_CONFIRMED, shot="wedged-adapter-save")
    r.expect(seconds <= 5.5, f"the save failed only {seconds:.1f} s after the press")
    s.run_ended()
    r.expect(not any(c.startswith(("-d", "-e")) for c in r.wedge.commands()), "the module was written to")
    r.wedge.free_adapter()
    s.connect_and_read()  # the module's settings as before
    return f"the message {seconds:.1f} s after the press; nothing stored; read again once the adapter was freed"


def save_into_another_module(r):
    s = r.on(r.moved)
    s.connect_and_read()
    s.edit("Primary DNS", "10.0.0.55")
    s.save()
    s.message(ANOTHER_MODULE.format(read=MODULE["serial"], now="QV24000999"), shot="another-module")
    s.run_ended()
    sent = r.moved.commands()
    r.expect(not any(c.startswith(("-d", "-e")) for c in sent), f"the module was written to: {sent}")
    r.expect(sent[-2:] == ["-i ", "-p"], f"the serial number was not asked again before the save: {sent[-3:]}")
    return "nothing written; the run ended"


def module_silent(r):
    s = r.on(r.silent)
    s.button("Connect").click()
    s.message(NO_FIRMWARE_VERSION, timeout=30, shot="silent-module")
    wait_for("Update firmware offered for a silent module", lambda: s.button("Update firmware").enabled, 5)
    r.expect(not s.button("Connect").enabled and not s.button("Save config").enabled,
             "Connect or Save config is enabled for a module that does not answer")
    s.port_changed = True  # File, Settings... ends the waiting run
    s.switch_to(r.good.port)
    s.current, s.port_changed = r.good, False
    return "only Update firmware offered; File, Settings... and another module work"


def port_in_use(r):
    s = r.on(r.good)
    holder = PortHolder(r.good.port, r.art / "logs")
    try:
        s.button("Connect").click()
        # The window's line, then why.
        s.message(NO_CONNECTION + f"Port {r.good.port} is in use by another program; close it and try again.\n",
                  shot="port-in-use")
        s.run_ended()
    finally:
        holder.release()
    s.connect_and_read(r.network)
    return 'the message names the cause: "Port ... is in use by another program"; read once the port was free'


def cloud_fault(command, undo, what):
    """Update firmware against a cloud with a fault: the cloud message, the
    module never sent into its boot loader, no image left behind."""

    def scenario(r):
        s = r.on(r.good)
        if not s.button("Update firmware").enabled:
            s.connect_and_read(r.network)
        boots = r.good.received().count(b"-m \r")
        loader_sessions = len(r.good.loader_sessions())
        r.cloud.do(command)
        try:
            s.button("Update firmware").click()
            s.message(CLOUD_FAILURE, timeout=40, shot=command.split()[0])
        finally:
            r.cloud.do(undo)
        r.expect(r.good.received().count(b"-m \r") == boots, "the module was sent into its boot loader")
        r.expect(len(r.good.loader_sessions()) == loader_sessions, "a loader session ran")
        r.expect(not image_files(s), f"a package that failed left a file: {image_files(s)}")
        s.run_ended()
        s.connect_and_read(r.network)
        return f"{what}; module not booted, no image; read again"

    return scenario


def support_log_after_the_work(r):
    """At the end of the shared run, which has signed in, read out, saved and
    updated: the log of all it printed, saved where the secrets audit looks."""
    s = r.main_session()
    path = s.cwd / "support-log.txt"
    s.save_support_log(path)

    def text():
        return path.read_text(errors="replace")

    try:
        wait_for("the support log written", lambda: text().startswith(SUPPORT_LOG_HEAD), 5)
    except Failure:
        raise Failure(f"the support log starts {text()[:80]!r}") from None
    r.expect("Firmware OK" in text(), "the support log lacks what the program printed at start-up")
    return f"{len(text())} bytes"


def quit_from_the_menu(r):
    s = r.on(r.good)
    seconds = s.quit_from_menu(CLOSE_LIMIT)
    wait_for("the disconnect command on quitting", lambda: r.good.commands()[-1] == "-p", 5)
    return f"ended in {seconds:.1f} s with exit status 0, the link closed with the disconnect command"


def sign_in_faults(r):
    """Cloud down, then an untrusted certificate, at the sign-in; then down at
    the first token refresh. One run of the program."""
    r.cloud.do("stop")
    s = Session(r, "sign-in-faults")
    notes = []
    try:
        s.sign_in(r.email, r.password, failure=NETWORK_LOST)
        notes.append("down: the message, a fresh dialog")
        r.cloud.do("untrusted")
        s.sign_in(r.email, r.password, failure=NETWORK_LOST)
        notes.append("untrusted certificate: the message, a fresh dialog")
        r.cloud.do("start")
        s.sign_in(r.email, r.password)
        # Down again when the window opens: the first token refresh fails.
        r.cloud.do("stop")
        s.choose_port(r.good.port)
        s.message(NETWORK_LOST, caption=CONNECTION_LOST, shot="refresh-failed")
        notes.append('down at the refresh: "Network connection lost"')
    finally:
        r.cloud.command("start")
    s.connect_and_read(r.network)
    s.close_window(CLOSE_LIMIT)
    return "; ".join(notes) + "; the window works afterwards"


QUIT_QUESTION = "Quit Ovrel Control Config Tool?\n"


def sign_in_closed(r):
    """Without an account or a network the installer is not held in the
    sign-in: Escape asks whether to quit; No leaves the dialog with what was
    typed, Yes ends the program. One run of the program."""
    before = len(r.cloud.requests())
    s = Session(r, "sign-in-closed")
    login = s.ui.window(LOGIN, 30)
    field_beside(login, "User Email").click()
    s.ui.type(r.email)

    def answer(button):
        s.ui.key("Escape")
        box = wait_for("the quit question", s.alert, 10)
        texts = [t.strip() for t in box.texts()]
        s.expect(QUIT_QUESTION.strip() in texts, f"the question reads {texts!r}")
        pressed = time.monotonic()
        box.find("push button", button).click()
        return pressed

    answer("No")
    wait_for("the question to close", lambda: s.alert() is None, 10)
    login = s.ui.window(LOGIN, 10)
    kept = field_beside(login, "User Email").text
    s.expect(kept == r.email, f"after No the e-mail field holds {kept!r}")
    field_beside(login, "User Email").click()
    seconds = s.wait_exit(answer("Yes"), CLOSE_LIMIT)
    s.expect(not any(p == "/user/login/" for _, p in r.cloud.requests()[before:]), "a sign-in was sent")
    return f"No: the dialog as it was; Yes: ended in {seconds:.1f} s with exit status 0"


def refresh_refused(r):
    before = len(r.cloud.requests())
    r.cloud.do("refuse-refresh 401")
    s = r.session("refresh-refused")
    wait_for("the token refresh", lambda: any(p == "/user/token/refresh/" for _, p in r.cloud.requests()[before:]), 10)
    s.no_message(2)
    s.connect_and_read(r.network)
    r.state_refresh_session = s
    return "no message; the window works"


def close_during_countdown(r):
    s = getattr(r, "state_refresh_session", None)
    if s is None or not s.program.alive():
        s = r.session("close-countdown")
    if not s.button("Connect").enabled:
        # Another port ends the waiting run; the same one chosen again would
        # leave it alone.
        s.switch_to(r.silent.port)
    s.switch_to(r.good.port)
    s.current, s.port_changed = r.good, False
    commands = len(r.good.commands())
    s.button("Connect").click()
    time.sleep(1.0)  # within the 3 s before the port is opened
    r.expect(len(r.good.commands()) == commands, "the port was opened before the pause ended")
    seconds = s.close_window(CLOSE_LIMIT)
    time.sleep(0.3)  # anything written before the exit has reached the module by now
    r.expect(len(r.good.commands()) == commands, "the port was opened after the window closed")
    return f"ended in {seconds:.1f} s"


def close_during_refresh(r):
    before = len(r.cloud.requests())
    r.cloud.do("hold-refresh 60")
    s = r.session("close-refresh")
    wait_for("the token refresh under way",
             lambda: any(p == "/user/token/refresh/" for _, p in r.cloud.requests()[before:]), 10)
    seconds = s.close_window(CLOSE_LIMIT)
    return f"ended in {seconds:.1f} s while the refresh thread still waited for its answer"


def close_while_a_write_hangs(r):
    s = r.session("close-wedged", r.wedge_close)
    save_into_wedged_adapter(s, r.wedge_close)
    time.sleep(0.5)  # the serial number question waits for room in the adapter
    r.expect(s.alert() is None, "the save had already failed before the close")
    seconds = s.close_window(CLOSE_LIMIT)
    r.expect(not any(c.startswith(("-d", "-e")) for c in r.wedge_close.commands()), "the module was written to")
    return f"ended in {seconds:.1f} s; nothing stored"


def close_right_after_the_network_string(r):
    """The window closed as soon as the module has answered the network
    string: the monitoring string must follow before the program ends."""
    m = r.save_close
    s = r.session("close-save", m)
    s.connect_and_read()
    s.edit("Primary DNS", "10.0.0.44")
    window = int(s.ui.x_window(MAIN))
    setok = "module->host 53 45 54 4F 4B 0D 0A"
    answered = m.err().count(setok)
    s.save(wait_gone=False)
    deadline = time.monotonic() + 15
    while m.err().count(setok) == answered and time.monotonic() < deadline:
        time.sleep(0.002)
    r.expect(m.err().count(setok) > answered, "the module never answered the network string")
    pressed = time.monotonic()
    send_delete_window(window)
    seconds = s.wait_exit(pressed, CLOSE_LIMIT)
    sent = m.commands()
    network = [i for i, c in enumerate(sent) if c.startswith("-d ")]
    r.expect(len(network) == 1, f"not one network string: {sent}")
    after = sent[network[0] + 1:]
    # The read-back is skipped once the window closes.
    r.expect([c for c in after if c != "-q"][:2] == [f"-e {MODULE['monitoring']}", "-p"],
             f"the monitoring string did not follow the network string: {after}")
    return f"the monitoring string sent, then the disconnect; ended in {seconds:.1f} s"


def close_during_read_out(r):
    s = r.session("close-read-out", r.slow)
    asked = len([c for c in r.slow.commands() if c.startswith("-j")])
    s.button("Connect").click()
    wait_for("the MAC address asked for", lambda: len([c for c in r.slow.commands() if c.startswith("-j")]) > asked,
             20)
    seconds = s.close_window(CLOSE_LIMIT)
    wait_for("the disconnect command", lambda: r.slow.commands()[-1] == "-p", 5)
    return f"ended in {seconds:.1f} s; the link closed with the disconnect command"


def close_with_message_box(r):
    # The cable pulled as the MAC address is asked for: the read fails at once
    # every time, and the run asks again as soon as its message is dismissed.
    # The only way out is closing the window with the message up.
    s = r.session("close-message-box", r.pull_mac)
    s.button("Connect").click()
    for _ in range(3):
        s.message(NO_MAC, again=True)
    wait_for("the message box", s.alert, 5)
    seconds = s.close_window(CLOSE_LIMIT)
    return f"{shown(NO_MAC)} again after every OK; closed with it up, ended in {seconds:.1f} s"


def close_during_download(command, name, pause):
    """Closing while the cloud `command` holds the package back or has it
    trickle in: the download is abandoned and the process ends at once,
    without booting the module or leaving a file."""

    def scenario(r):
        before = len(r.cloud.requests())
        s = r.session(name)
        s.connect_and_read(r.network)
        boots = r.good.received().count(b"-m \r")
        r.cloud.do(command)
        s.button("Update firmware").click()
        wait_for("the download under way",
                 lambda: any(p.startswith("/packages/") for _, p in r.cloud.requests()[before:]), 10)
        time.sleep(pause)
        seconds = s.close_window(CLOSE_LIMIT)
        r.expect(seconds < 3.0, f"the process ended {seconds:.1f} s after the close, not at once")
        r.expect(r.good.received().count(b"-m \r") == boots, "the module was sent into its boot loader")
        r.expect(not image_files(s), f"the download left files: {image_files(s)}")
        return f"ended in {seconds:.1f} s; module not booted, nothing left"

    return scenario


def close_during_boot_countdown(r):
    s = r.session("close-boot-countdown", r.booting)
    s.connect_and_read()
    starts = r.booting.loader_started_transfers()
    s.button("Update firmware").click()
    wait_for("the boot command", lambda: "-m " in r.booting.commands(), 30)
    seconds = s.close_window(CLOSE_LIMIT)
    time.sleep(1.0)
    r.expect(r.booting.loader_started_transfers() == starts, "a transfer was started after the window closed")
    return f"ended in {seconds:.1f} s; no transfer started: the module waits in its boot loader, firmware unchanged"


def update_from_boot_loader_and_close_during_transfer(r):
    s = r.session("close-transfer", r.booting)
    sessions = len(r.booting.loader_sessions())
    s.button("Connect").click()
    s.message(NO_FIRMWARE_VERSION, timeout=30)
    wait_for("Update firmware offered", lambda: s.button("Update firmware").enabled, 5)
    s.button("Update firmware").click()
    frames = r.booting.image_frames()
    wait_for("the transfer under way", lambda: r.booting.image_frames() >= frames + 30, 30)
    pressed = time.monotonic()
    Desktop.close(MAIN)
    wait_for("the window gone", lambda: all(w.name != MAIN for w in s.ui.windows()), CLOSE_LIMIT)
    gone = time.monotonic() - pressed
    seconds = s.wait_exit(pressed, 60)
    r.expect(len(r.booting.loader_sessions()) == sessions + 1 and r.booting.received_the_image(),
             f"the transfer did not complete: {r.booting.loader_sessions()} {r.booting.loader_reports()[-1:]}")
    ended = seconds - gone
    return (f"window gone in {gone:.1f} s; the transfer went on to its end and the process ended "
            f"{ended:.1f} s later with exit status 0; the module holds the new image")


def signal_during_transfer(r):
    """A signal during the transfer is held: the window stays, showing the
    progress, until the loader's outcome; then it closes and the program
    ends by the signal."""
    s = r.session("signal-transfer")
    sessions = len(r.good.loader_sessions())
    s.connect_and_read(r.network)
    s.button("Update firmware").click()
    frames = r.good.image_frames()
    wait_for("the transfer under way", lambda: r.good.image_frames() >= frames + 30, 30)
    sent = time.monotonic()
    s.program.proc.send_signal(signal.SIGTERM)
    time.sleep(1.0)
    r.expect(s.program.alive() and any(w.name == MAIN for w in s.ui.windows()),
             "the window went before the transfer had ended")
    seconds = s.wait_exit(sent, 120, status=-signal.SIGTERM)
    # The loader gives its verdict once its session has ended: once the host
    # has been silent for its idle limit (8 s).
    wait_for("the loader's verdict", lambda: len(r.good.loader_sessions()) > sessions, 15)
    r.expect(len(r.good.loader_sessions()) == sessions + 1 and r.good.received_the_image(),
             f"the transfer did not complete: {r.good.loader_sessions()} {r.good.loader_reports()[-1:]}")
    return f"the window stayed through the transfer; ended by SIGTERM {seconds:.1f} s after it, the image whole"


def signal_while_idle(r):
    """Outside a write a signal closes the window as its close box does (the
    link closed with the disconnect command), then ends the program by it."""
    s = r.session("signal-idle")
    s.connect_and_read(r.network)
    commands = len(r.good.commands())
    sent = time.monotonic()
    s.program.proc.send_signal(signal.SIGHUP)
    seconds = s.wait_exit(sent, CLOSE_LIMIT, status=-signal.SIGHUP)
    wait_for("the disconnect command", lambda: "-p" in r.good.commands()[commands:], 5)
    return f"ended by SIGHUP in {seconds:.1f} s; the link closed with the disconnect command"


def signal_with_the_port_dialog_up(r):
    """The port dialog holds the event loop: a signal cancels it and closes
    the window, rather than waiting for the installer."""
    s = r.session("signal-port-dialog")
    s.open_port_dialog()
    s.ui.window(PORTS, 10)
    sent = time.monotonic()
    s.program.proc.send_signal(signal.SIGINT)
    seconds = s.wait_exit(sent, CLOSE_LIMIT, status=-signal.SIGINT)
    return f"dialog cancelled, ended by SIGINT in {seconds:.1f} s"


REFUSED_THEN_COMPLETE = f"greyed, or {shown(SETTINGS_REFUSED)}; then {shown('Update complete...')}"

CASES = [
    Case("Sign-in, Connect: the read-out", "the module's values in the form", sign_in_and_read_out),
    Case("Save config", f"{shown('Update complete...')}; exactly the edited string stored", save_config),
    Case("Restore settings", f"{shown('Update complete...')}; the string before the save stored again",
         restore_from_snapshot),
    Case("Update firmware", f"{shown('Update complete...')}; the image byte for byte", update_firmware),
    Case("Another dta.qv written into the folders during the transfer",
         f"{shown('Update complete...')}; the verified image byte for byte", image_swapped_during_transfer),
    Case("Connect after an update", f"Module Firmware {FIRMWARE_VERSION}; Update firmware greyed",
         connect_after_an_update),
    Case("Cable pulled during the read-out", shown(NET_READ_FAILED), cable_pulled_during_read_out),
    Case("Cable pulled during a save", shown(NET_SAVE_FAILED), cable_pulled_during_save),
    Case("Cable pulled during the transfer", shown(MODULE_FAILURE), cable_pulled_during_transfer),
    Case("Boot loader silent", shown(MODULE_FAILURE), boot_loader_silent),
    Case("Boot loader NAKs a frame", shown(MODULE_FAILURE), boot_loader_nak),
    Case("Split line end during the read-out, then a Save", f"{shown('Update complete...')}; both strings as meant",
         split_line_end_then_save),
    Case("A module answering the network read with ERR", f"{shown(NET_READ_FAILED)}; nothing written",
         network_read_answered_err),
    Case("A comma typed into a field", f"{shown(COMMA_REFUSED)}; nothing written", comma_typed_into_a_field),
    Case("A module with values the reader cleans, then a Save",
         f"{shown('Update complete...')}; the monitoring string written back as read", cleaned_values_then_save),
    Case("A module with receiver addresses and host names, a Save of the account code",
         f"{shown('Update complete...')}; the host names written back as read", host_names_kept_on_a_save),
    Case("Cancel in the review of a save", "nothing sent; the edit kept; the next press writes it",
         cancel_in_the_review),
    Case("A module that answers SETOK but keeps another value", shown(NOT_KEPT + "Primary DNS\n"),
         module_keeps_another_value),
    Case("File, Settings... during the download", REFUSED_THEN_COMPLETE,
         settings_during_update("hold-package 10", downloading, not_booted, "the download")),
    Case("File, Settings... during the transfer", REFUSED_THEN_COMPLETE,
         settings_during_update(None, transferring, transfer_unfinished, "the transfer")),
    Case("File, Settings... during a failing read (no answer to the MAC request)",
         "the run stops without a message; the port dialog; Connect reads", settings_during_failing_read),
    Case("USB adapter stops taking bytes before a save", shown(SERIAL_NOT_CONFIRMED), wedged_adapter_during_save),
    Case("Cable moved to another module before a save", shown(ANOTHER_MODULE.format(read="QV...", now="QV...")),
         save_into_another_module),
    Case("Module silent", shown(NO_FIRMWARE_VERSION), module_silent),
    Case("Port in use by another program", shown(NO_CONNECTION + "Port ... is in use by another program; ..."),
         port_in_use),
    Case("Cloud down at the firmware request", shown(CLOUD_FAILURE),
         cloud_fault("stop", "start", "connection refused")),
    Case("Untrusted certificate at the download", shown(CLOUD_FAILURE),
         cloud_fault("untrusted", "start", "certificate refused")),
    Case("Tampered package", shown(CLOUD_FAILURE), cloud_fault("tamper", "restore", "package does not verify")),
    Case("Short package", shown(CLOUD_FAILURE), cloud_fault("short 50000", "restore", "package cut short")),
    Case("Package refused by the cloud", shown(CLOUD_FAILURE),
         cloud_fault("refuse-package 500", "restore", "status 500")),
    Case("Help, Save support log... after the work above", "the log saved where it was typed",
         support_log_after_the_work),
    Case("Quit from the menu", "ends within 10 s, exit status 0", quit_from_the_menu),
    Case("Cloud down / untrusted at sign-in, down at the token refresh",
         f"{shown(NETWORK_LOST)} ({FAILED_LOGIN}) twice, then {shown(NETWORK_LOST)} ({CONNECTION_LOST})",
         sign_in_faults, own_program=True),
    Case("Sign-in closed: Escape, No, then Yes", f"{shown(QUIT_QUESTION)}; No keeps the dialog, Yes quits",
         sign_in_closed, own_program=True),
    Case("Token refresh refused (401)", "no message", refresh_refused, own_program=True),
    Case("Closing during the connect pause", "ends within 10 s, exit status 0, the port never opened",
         close_during_countdown, own_program=True),
    Case("Closing while the token refresh waits for the cloud", "ends within 10 s, exit status 0",
         close_during_refresh, own_program=True),
    Case("Closing during the read-out", "ends within 10 s, exit status 0", close_during_read_out, own_program=True),
    Case("Closing right after the module took the network string",
         "the monitoring string sent, then the disconnect; ends within 10 s, exit status 0",
         close_right_after_the_network_string, own_program=True),
    Case("Closing while a write hangs (USB adapter stopped taking bytes during a save)",
         "ends within 10 s, exit status 0", close_while_a_write_hangs, own_program=True),
    Case("Closing while a message box is up (cable pulled as the MAC address is read)",
         f"{shown(NO_MAC)} after every OK; ends within 10 s of the close, exit status 0",
         close_with_message_box, own_program=True),
    Case("Closing during the download", "ends within 3 s, exit status 0",
         close_during_download("hold-package 60", "close-download", 0.5), own_program=True),
    Case("Closing during a slow download (the package trickling in)", "ends within 3 s, exit status 0",
         close_during_download("trickle-package 100", "close-slow-download", 1.5), own_program=True),
    Case("Started in a folder with the installer's Logo.png, icon.gif and dta.qv", "all three left as they were",
         installer_files_left_alone, own_program=True),
    Case("Closing during the boot countdown", "ends within 10 s, exit status 0; no transfer started",
         close_during_boot_countdown, own_program=True),
    Case("Update from a module left in its boot loader, closing during the transfer",
         f"{shown(NO_FIRMWARE_VERSION)}, then the transfer goes on to its end; exit status 0",
         update_from_boot_loader_and_close_during_transfer, own_program=True),
    Case("SIGTERM during the transfer", "the transfer goes on to its end, then the program ends by the signal",
         signal_during_transfer, own_program=True),
    Case("SIGHUP while the read-out is shown", "the window closes as if closed, then the program ends by the signal",
         signal_while_idle, own_program=True),
    Case("SIGINT with the port dialog up", "the dialog cancelled, the window closed, the program ends by the signal",
         signal_with_the_port_dialog_up, own_program=True),
]


if __name__ == "__main__":
    main()
