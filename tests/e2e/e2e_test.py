#!/usr/bin/env python3
"""End-to-end test: the real ovrel-config-tool, driven as an installer drives
it, against virtual modules on pseudo-terminals and the local HTTPS cloud.

The program runs under the X display of DISPLAY (Xvfb in CI). Keys and clicks
go in through xdotool; what the windows show is read back through the
accessibility interface (see desktop.py), so every check below is on what an
installer would see: field texts, ticked boxes, enabled buttons, the text of
each message box. The module side is checked on the virtual modules' own
records: the bytes they received and the loader's verdict on the image.

Scenarios, one program run:
  sign in; choose the module's port; Connect and check the read-out;
  edit a network value, Save config, and check what the module stored;
  Update firmware and check that the loader received exactly the image;
  a package that fails verification; a cable pulled during the transfer;
  a module that never answers; and after each, a window that still works.
Last, the program's whole output must carry no password, token, client
secret or key.

Usage: e2e_test.py --build-dir DIR --cloud-url https://127.0.0.1:PORT
                   --pki-dir DIR --artefacts DIR
"""

import argparse
import hashlib
import json
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
try:
    from desktop import Desktop, Failure, field_beside, wait_for
except (ImportError, ValueError) as error:
    sys.exit(f"e2e: the accessibility bindings are missing ({error}); install python3-gi and gir1.2-atspi-2.0")

BUS_MARK = "OVREL_E2E_PRIVATE_BUS"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True, type=Path)
    parser.add_argument("--cloud-url", required=True)
    parser.add_argument("--pki-dir", required=True, type=Path)
    parser.add_argument("--artefacts", required=True, type=Path)
    parser.add_argument("--idle-seconds", type=float, default=0,
                        help="also measure the program's CPU use while it sits connected and idle this long")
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
        run.all()
    except Exception as e:  # noqa: BLE001  (any failure ends the test with its story)
        run.fail(e)
        sys.exit(1)
    finally:
        run.stop()
    print("e2e: passed")


# --- what the test brings along -----------------------------------------------------------

FIRMWARE_VERSION = "3.1.0"
MODULE = {
    "firmware": "QV-2.4.1",
    "mac": "00:1A:2B:3C:4D:5E",
    "serial": "QV24000123",
    "network": "false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3,",
    # The receiver password is a secret of the module's owner: it goes to the
    # module and to the form, never into the program's output.
    "monitoring": "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,Rx7pass9,",
}
RECEIVER_PASSWORD = "Rx7pass9"

# The MAC address keeps the line end of the module's reply, as the program
# stores it, hence the empty line after it.
COMPLETION = "Update complete\nMAC: {mac}\n\nSerial: {serial}\nFW Version: {version}\n"
CLOUD_FAILURE = "Failed to connect to OvrelCloud.\nCheck your internet connection and try again.\n"
MODULE_FAILURE = (
    "Failed to connect to the module.\nCheck your module connection and power the module on and off "
    "and try again.\nThis software is only for updating DI-Rudada 2.10 to OvrelCLoud.\n"
)
NO_FIRMWARE_VERSION = "Failed to get Firmware version.\n"

MAIN = "Ovrel Control Config Tool"
LOGIN = "Installer Login"
PORTS = "Serial Port Configuration"
BOX = "KSV NZ"


def firmware_image(path):
    """A deterministic image: 32768 bytes that are never sent, then 64 KiB and
    77 bytes of firmware (a short last block)."""
    data = bytearray()
    counter = 0
    while len(data) < 32768 + 65536 + 77:
        data += hashlib.sha256(counter.to_bytes(4, "big")).digest()
        counter += 1
    path.write_bytes(bytes(data[: 32768 + 65536 + 77]))


class Process:
    """A helper process whose output goes to files in the artefacts."""

    def __init__(self, name, argv, log_dir, cwd=None, stdin=None):
        self.name = name
        self.out_path = log_dir / f"{name}.out"
        self.err_path = log_dir / f"{name}.err"
        self.proc = subprocess.Popen(
            argv, cwd=cwd, stdin=stdin, stdout=open(self.out_path, "wb"), stderr=open(self.err_path, "wb")
        )

    def out(self):
        return self.out_path.read_text(errors="replace")

    def err(self):
        return self.err_path.read_text(errors="replace")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Module(Process):
    """A virtual module; its port path is the first line of its output."""

    def __init__(self, name, build_dir, log_dir, *options):
        super().__init__(name, [str(build_dir / "tools/virtual_module/virtual-module"), *options], log_dir)
        self.port = wait_for(f"the port of {name}", lambda: (self.out().splitlines() or [None])[0], 10)

    def received(self):
        """Every byte the module's command interpreter received, in order."""
        data = bytearray()
        for match in re.finditer(r"host->module ((?:[0-9A-F]{2} ?)+)", self.err()):
            data += bytes.fromhex(match.group(1))
        return bytes(data)

    def commands(self):
        """The command lines the module's command interpreter received (what
        its boot loader receives is in its own report)."""
        return [c.decode(errors="replace") for c in self.received().split(b"\r") if c]

    def loader_sessions(self):
        """The loader's verdict on each session: "loader: transfer ok" or
        "loader: transfer failed"."""
        return [line for line in self.out().splitlines() if line.startswith("loader: ")]

    def loader_reports(self):
        """The loader's report of each session as its lines: the counts, the
        record against the expected one, and every error it noted."""
        lines = self.err().splitlines()
        reports = []
        for i, line in enumerate(lines):
            if line.startswith("rounds "):
                report = [line]
                for follow in lines[i + 1:]:
                    if not follow.startswith(("image frames ", "end marker ", "first differing ", "  ")):
                        break
                    report.append(follow)
                reports.append(report)
        return reports

    def received_the_image(self):
        """Whether the loader's last session received exactly the image.

        While the module restarts into its boot loader, the program's module
        link still speaks to it: the keep-alive poll ("-q" CR) may fall into the
        boot countdown, and the countdown ends by closing the link with the
        disconnect command ("-p" CR). The loader finds those bytes on the line
        before its handshake, and the virtual loader counts any stray byte as a
        fault of the session. Such command lines before the first connect frame
        are the only fault forgiven here; everything else must hold: every
        image frame as expected, the checksum record as expected, the end
        marker, and no other error."""
        if self.loader_sessions()[-1:] == ["loader: transfer ok"]:
            return True
        report = self.loader_reports()[-1]
        frames = re.match(r"image frames (\d+) \(expected (\d+)\), record (.*) \(expected (.*)\)$", report[1])
        errors = [line.strip() for line in report if line.startswith("  ")]
        log = self.err()
        previous = log.rfind("\nrounds ", 0, log.rfind("\nrounds "))
        session = log[previous + 1 if previous >= 0 else 0:]
        before_handshake = session[: session.find("(connect)")]
        stray = re.findall(r"loader! unexpected byte ([0-9A-F]{2}) between frames", before_handshake)
        return bool(
            frames
            and frames.group(1) == frames.group(2) != "0"
            and frames.group(3) == frames.group(4)
            and report[2].startswith("end marker 1, cable pulled 0")
            and not any(line.startswith("first differing ") for line in report)
            and re.fullmatch(rb"(-[pq] ?\r)+", bytes.fromhex("".join(stray)))
            and errors == [f"unexpected byte {b} between frames" for b in stray]
        )


class Cloud(Process):
    """The local cloud for the test, commanded over its standard input."""

    def __init__(self, build_dir, log_dir, port, pki_dir, account, firmware):
        argv = [
            str(build_dir / "tests/e2e/e2e-cloud"),
            "--port", str(port),
            "--cert", str(pki_dir / "server.pem"),
            "--key", str(pki_dir / "server.key"),
            "--account", account,
            "--firmware", str(firmware),
            "--version", FIRMWARE_VERSION,
        ]  # fmt: skip
        self.name = "cloud"
        self.err_path = log_dir / "cloud.err"
        self.proc = subprocess.Popen(
            argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(self.err_path, "wb"), text=True
        )
        ready = self.proc.stdout.readline().strip()
        if ready != "ready":
            raise RuntimeError(f"the local cloud did not start: {self.err_path.read_text()}")

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("quit\n")
                self.proc.stdin.close()
                self.proc.wait(5)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()


def build_setting(build_dir, name):
    for line in (build_dir / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    raise RuntimeError(f"{name} is not in the build's cache")


# --- the run --------------------------------------------------------------------------------


class Run:
    def __init__(self, args):
        self.args = args
        self.build = args.build_dir.resolve()
        self.art = args.artefacts.resolve()
        shutil.rmtree(self.art, ignore_errors=True)
        (self.art / "logs").mkdir(parents=True)
        self.work = Path(tempfile.mkdtemp(prefix="ovrel-e2e-"))
        self.processes = []
        self.step_name = "start"
        self.shot_number = 0
        self.figures = {}

    # -- helpers

    def step(self, name):
        self.step_name = name
        print(f"e2e: {name}", flush=True)

    def shot(self, name):
        self.shot_number += 1
        path = self.art / f"{self.shot_number:02d}-{name}.png"
        Desktop.screenshot(path)
        return path

    def expect(self, condition, what):
        if not condition:
            raise Failure(what)

    def output(self):
        return self.program.out_path.read_text(errors="replace")

    def wait_output(self, text, timeout=15.0):
        return wait_for(f'"{text}" in the program\'s output', lambda: text in self.output(), timeout)

    def message(self, expected, timeout=30.0, shot=None):
        """Waits for the message box, checks its text, and dismisses it with OK."""
        # The X server knows the box by its title; the accessibility interface
        # names it by its kind ("Information") and holds its text.
        self.ui.x_window(BOX, timeout)
        box = wait_for("the message box", lambda: next((w for w in self.ui.windows() if w.role == "alert"), None), 5)
        texts = [t.strip() for t in box.texts()]
        self.expect(
            expected.strip() in texts, f"the message box says {texts!r}, not {expected.strip()!r}"
        )
        if shot:
            self.shot(shot)
        box.find("push button", "OK").click()
        wait_for("the message box to close", lambda: all(w.role != "alert" for w in self.ui.windows()), 10)

    def main_window(self):
        return self.ui.window(MAIN)

    def field(self, label):
        return field_beside(self.main_window(), label)

    def checkbox(self, label):
        return field_beside(self.main_window(), label, role="check box")

    def button(self, name):
        return self.main_window().find("push button", name)

    def choose_port(self, module):
        """In the port dialog: pick the module's port from the list and confirm."""
        dialog = self.ui.window(PORTS)
        combo = dialog.find("combo box")
        entry = f"{module.port} - Pseudo-terminal"
        self.expect(
            entry in [c.name for c in combo.descendants() if c.role == "menu item"],
            f"the port dialog does not list {entry!r}",
        )
        combo.click()
        item = wait_for(
            f"the list entry {entry!r}",
            lambda: next((c for c in self.ui.app().descendants() if c.role == "menu item" and c.name == entry
                          and c.showing), None),
        )
        item.click()
        wait_for(f"{entry!r} chosen", lambda: combo.name == entry, 5)
        self.shot("port-dialog")
        dialog.find("push button", "OK").click()
        self.ui.gone(PORTS)
        self.wait_output(f"Port: {module.port}\n")

    def open_port_dialog(self):
        """File, Settings... from the main window."""
        self.main_window().find("menu", "File").click()
        self.menu_item(("Settings...",)).click()

    def menu_item(self, names):
        """The shown menu item with one of these names (the stock ones differ
        between toolkits)."""
        return wait_for(
            f"the menu item {names[0]!r}",
            lambda: next((c for c in self.ui.app().descendants()
                          if c.role == "menu item" and c.name in names and c.showing), None),
        )

    def connect_and_read(self, network):
        """Connect, and wait until the read-out is shown; then check it."""
        self.button("Connect").click()
        wait_for("the read-out (Save config enabled)", lambda: self.button("Save config").enabled, 20)
        self.check_read_out(network)

    def check_read_out(self, network):
        mod = MODULE
        expected_text = {
            "MAC Address": mod["mac"],
            "Serial number": mod["serial"],
            "Module Firmware: ": mod["firmware"],
            "Latest Firmware: ": FIRMWARE_VERSION,
            "Static IP Address": network[1],
            "Subnet Mask": network[2],
            "Primary Gateway": network[3],
            "Secondary Gateway": network[4],
            "Primary DNS": network[5],
            "Secondary DNS": network[6],
            "Account code": "1234",
            "Primary Monitor IP": "10.0.0.7",
            "Primary poll code": "801",
            "Secondary Monitor IP": "10.0.0.8",
            "Secondary Poll code": "802",
            "Primary Monitor Port": "3000",
            "Secondary Monitor Port": "3001",
            "Hours": "24",
            "Minutes": "0",
            "Username": "station",
            "Password": RECEIVER_PASSWORD,
        }
        shown = {label: self.field(label).text for label in expected_text}
        wrong = {k: (shown[k], v) for k, v in expected_text.items() if shown[k] != v}
        self.expect(not wrong, f"the read-out shows (shown, expected): {wrong}")
        fmt = field_beside(self.main_window(), "Reporting format", role="combo box")
        self.expect(fmt.name == "CSV IP" or fmt.find("text").text == "CSV IP",
                    "the reporting format is not shown as CSV IP")
        self.expect(not self.checkbox("DHCP Enable").checked, "DHCP is ticked for a module with a static address")
        self.expect(self.checkbox("Enable CID Monitoring").checked, "monitoring is not ticked")
        self.expect(self.field("Static IP Address").enabled, "the static address fields stay disabled")
        self.expect(self.field("Account code").enabled, "the monitoring fields stay disabled")
        self.expect(not self.field("MAC Address").enabled, "the MAC field can be edited")
        self.expect(self.button("Update firmware").enabled, "Update firmware is disabled for an older module")
        self.expect(not self.button("Connect").enabled, "Connect is enabled while the module is connected")

    def run_ended(self):
        wait_for("the end of the run (Connect enabled)", lambda: self.button("Connect").enabled, 20)
        self.expect(not self.button("Save config").enabled, "Save config stays enabled after the run")
        self.expect(not self.button("Update firmware").enabled, "Update firmware stays enabled after the run")

    # -- the scenarios, in the order they run

    def all(self):
        self.set_up()
        self.sign_in()
        self.first_read_out()
        self.save_config()
        self.update_firmware()
        self.package_that_fails_verification()
        self.cable_pulled_during_the_transfer()
        self.module_that_never_answers()
        self.window_still_works()
        self.quit()
        self.no_secret_in_the_output()
        figures = "".join(f"{name}: {value}\n" for name, value in self.figures.items())
        (self.art / "figures.txt").write_text(figures)
        print(figures, end="")

    def set_up(self):
        self.step("setting up: firmware, cloud, modules")
        # An X server resets itself when its last client leaves, and a program
        # that connects during the reset fails to start. Short-lived clients
        # come and go here (xdotool, the accessibility bus), so one client
        # stays connected for the whole run.
        keeper = Process("x-keeper", ["xprop", "-root", "-spy"], self.art / "logs")
        self.processes.append(keeper)
        time.sleep(0.3)
        self.expect(keeper.proc.poll() is None, f"cannot stay connected to the X display: {keeper.err()}")
        self.image = self.work / "firmware.bin"
        firmware_image(self.image)
        port = int(self.args.cloud_url.rsplit(":", 1)[1].strip("/"))
        self.email = "erin@example.com"
        self.password = "pw-" + secrets.token_hex(6)
        logs = self.art / "logs"
        self.cloud = Cloud(self.build, logs, port, self.args.pki_dir.resolve(), f"{self.email}:{self.password}",
                           self.image)
        self.processes.append(self.cloud)
        contents = ["--firmware", MODULE["firmware"], "--mac", MODULE["mac"], "--serial", MODULE["serial"],
                    "--network", MODULE["network"], "--monitoring", MODULE["monitoring"]]
        # Paced like a real line, so that the transfer can be seen under way.
        self.good = Module("module", self.build, logs, *contents, "--wire", "--image", str(self.image))
        self.pulled = Module("module-pulled", self.build, logs, *contents, "--image", str(self.image),
                             "--loader-pull", "40")
        self.silent = Module("module-silent", self.build, logs, "--silent")
        self.processes += [self.good, self.pulled, self.silent]
        self.network = MODULE["network"].split(",")
        self.completion = COMPLETION.format(mac=MODULE["mac"], serial=MODULE["serial"], version=FIRMWARE_VERSION)

    def sign_in(self):
        self.step("start the program and sign in")
        self.program = Process("program", [str(self.build / "app/gui/ovrel-config-tool")], self.art / "logs",
                               cwd=self.work)
        self.processes.append(self.program)
        self.ui = Desktop(self.program.proc)
        login = self.ui.window(LOGIN, 30)
        field_beside(login, "User Email").click()
        self.ui.type(self.email)
        field_beside(login, "Password", role="password text").click()
        self.ui.type(self.password)
        self.shot("sign-in")
        pressed = time.monotonic()
        login.find("push button", "Login").click()
        self.ui.window(PORTS, 30)
        self.figures["Login to the port dialog (s)"] = round(time.monotonic() - pressed, 2)
        self.expect("Firmware OK" in self.output(), "the latest firmware was not fetched at start-up")

        self.step("choose the module's port")
        self.choose_port(self.good)
        self.expect(self.field("Latest Firmware: ").text == FIRMWARE_VERSION,
                    "the latest firmware version is not shown")
        self.expect(self.checkbox("DHCP Enable").checked, "DHCP is not ticked at start")
        self.expect(not self.button("Save config").enabled and not self.button("Update firmware").enabled,
                    "Save config or Update firmware is enabled before a read-out")
        self.shot("main-window")

    def first_read_out(self):
        self.step("Connect: read the module")
        self.connect_and_read(self.network)
        sent = self.good.commands()
        for command in ("-a", "-r ", "-j ", "-i ", "-h ", "-g "):
            self.expect(command in sent, f"the module never got {command!r}; it got {sent}")
        self.expect("Static IP:           10.0.0.5" in self.output(), "the parsed network settings were not dumped")
        self.figures["resident memory after a read-out (KiB)"] = rss_kib(self.program.proc.pid)
        self.shot("read-out")
        Desktop.screenshot(self.art / "main-window.png", MAIN)

    def save_config(self):
        self.step("edit a network value and Save config")
        dns = self.field("Primary DNS")
        dns.click()
        self.ui.key("ctrl+a")
        self.ui.type("10.0.0.9")
        wait_for("the edited Primary DNS", lambda: dns.text == "10.0.0.9", 5)
        self.button("Save config").click()
        self.message(self.completion, shot="saved")
        self.network[5] = "10.0.0.9"
        sent = self.good.commands()
        self.expect(f"-d {','.join(self.network)}" in sent,
                    f"the module did not store the edited network string: {sent}")
        self.expect(f"-e {MODULE['monitoring']}" in sent, "the module did not get the monitoring string")
        self.expect(sent[-1] == "-p", f"the link was not closed with the disconnect command: {sent[-3:]}")
        self.run_ended()

        self.step("Connect again: the module shows what it stored")
        self.connect_and_read(self.network)

    def update_firmware(self):
        self.step("Update firmware")
        self.button("Update firmware").click()
        wait_for("the transfer under way (gauge moving)", lambda: gauge(self.main_window()) > 0, 30)
        self.shot("updating")
        self.message(self.completion, timeout=90, shot="updated")
        self.expect(len(self.good.loader_sessions()) == 1, "not exactly one loader session")
        self.expect(self.good.received_the_image(),
                    f"the boot loader did not receive exactly the image: {self.good.loader_reports()[-1:]}")
        self.expect(not (self.work / "dta.qv").exists(), "the image file stays after a complete update")
        self.run_ended()

    def package_that_fails_verification(self):
        self.step("a firmware package that fails verification")
        self.expect(self.cloud.command("tamper") == "ok", "the cloud did not take the fault")
        self.connect_and_read(self.network)
        boots_before = self.good.received().count(b"-m \r")
        self.button("Update firmware").click()
        self.message(CLOUD_FAILURE, shot="package-refused")
        self.expect(self.good.received().count(b"-m \r") == boots_before,
                    "the module was sent into its boot loader for a package that failed")
        self.expect(len(self.good.loader_sessions()) == 1, "a loader session ran for a package that failed")
        left = self.work / "dta.qv"  # the download lands there before it is opened
        self.expect(not left.exists() or left.read_bytes() != self.image.read_bytes(),
                    "a package that failed verification was written out as an image")
        self.run_ended()
        self.expect(self.cloud.command("restore") == "ok", "the cloud did not restore the package")

    def cable_pulled_during_the_transfer(self):
        self.step("a cable pulled during the transfer")
        self.open_port_dialog()
        self.choose_port(self.pulled)
        self.connect_and_read(MODULE["network"].split(","))
        self.button("Update firmware").click()
        self.message(MODULE_FAILURE, timeout=60, shot="cable-pulled")
        self.expect(self.pulled.loader_sessions() == ["loader: transfer failed"],
                    f"the loader did not see a broken transfer: {self.pulled.loader_sessions()}")
        self.run_ended()

    def module_that_never_answers(self):
        self.step("a module that never answers")
        self.open_port_dialog()
        self.choose_port(self.silent)
        self.button("Connect").click()
        self.message(NO_FIRMWARE_VERSION, timeout=30, shot="silent-module")
        wait_for("Update firmware offered for a silent module", lambda: self.button("Update firmware").enabled, 5)
        self.expect(not self.button("Connect").enabled and not self.button("Save config").enabled,
                    "Connect or Save config is enabled for a module that does not answer")

    def window_still_works(self):
        self.step("the window still works: back to the good module")
        self.open_port_dialog()
        self.choose_port(self.good)
        wait_for("Connect enabled for the newly chosen port", lambda: self.button("Connect").enabled, 5)
        self.connect_and_read(self.network)
        self.shot("working-again")
        if self.args.idle_seconds > 0:
            before = cpu_seconds(self.program.proc.pid)
            time.sleep(self.args.idle_seconds)
            used = cpu_seconds(self.program.proc.pid) - before
            self.figures[f"CPU while connected and idle for {self.args.idle_seconds:.0f} s (% of one core)"] = round(
                100 * used / self.args.idle_seconds, 2)

    def quit(self):
        self.step("quit")
        self.main_window().find("menu", "File").click()
        self.menu_item(("Quit", "Exit")).click()
        try:
            self.program.proc.wait(20)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after File, Quit") from None
        wait_for("the disconnect command on quitting", lambda: self.good.commands()[-1] == "-p", 5)

    def no_secret_in_the_output(self):
        self.step("no secret in the program's output")
        report = json.loads(self.cloud.command("report"))
        self.expect(not report["violations"], f"the cloud saw malformed requests: {report['violations']}")
        paths = [path for _, path in report["requests"]]
        for path in ("/user/login/", "/user/profile/", "/firmware/qv-module/latest", "/user/token/refresh/"):
            self.expect(path in paths, f"the program never called {path}")
        # The sign-in's access and refresh token, both carried by the refresh.
        self.expect(len(report["tokens_seen"]) >= 2, "the tokens of the sign-in were not seen again")
        secrets_ = set(report["secrets"]) | {
            self.password,
            RECEIVER_PASSWORD,
            build_setting(self.build, "OVREL_CLIENT_SECRET"),
            build_setting(self.build, "OVREL_KSV_KEY"),
        }
        everything = self.program.out_path.read_bytes() + self.program.err_path.read_bytes()
        leaks = [s[:4] + "..." for s in secrets_
                 if s and any(form.encode() in everything for form in (s, s.upper(), s.lower()))]
        self.expect(not leaks, f"the program's output carries secrets starting with {leaks}")

    # -- the end

    def fail(self, error):
        print(f"e2e: FAILED in step '{self.step_name}': {error}", file=sys.stderr, flush=True)
        try:
            self.shot("failure")
            for window in self.ui.windows():
                print(f"e2e: window {window.name!r} shows {window.texts()}", file=sys.stderr)
        except Exception:  # noqa: BLE001  (nothing more to tell)
            pass
        print(f"e2e: screenshots and logs in {self.art}", file=sys.stderr)

    def stop(self):
        for process in reversed(self.processes):
            process.stop()
        shutil.rmtree(self.work, ignore_errors=True)


def gauge(window):
    bar = window.find("progress bar")
    value = bar.acc.get_value_iface()
    return value.get_current_value() if value is not None else 0


def cpu_seconds(pid):
    """User and system CPU time of a process so far."""
    stat = Path(f"/proc/{pid}/stat").read_text()
    fields = stat[stat.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return None


if __name__ == "__main__":
    main()
