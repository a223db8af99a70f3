"""What the end-to-end test drives and plays against: the program (one
Session per run of it, each in a working directory and HOME of its own), the
virtual modules and the local cloud, each a process whose output is kept in
the artefacts."""

import json
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

from desktop import Desktop, Failure, field_beside, fields_beside, wait_for

# --- what the installer is shown ---------------------------------------------------------

FIRMWARE_VERSION = "3.1.0"
MODULE = {
    "firmware": "QV-2.4.1",
    "mac": "00:1A:2B:3C:4D:5E",
    "serial": "QV24000123",
    "network": "false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3,",
    # The receiver password is a secret of the module's owner: it goes to the
    # module and to the form, never into the program's output or files.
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
NO_CONNECTION = "Could not connect.\nplease check your serial cable.\n"
NET_READ_FAILED = "Failed to get Net config.\n"
NET_SAVE_FAILED = "Failed to set network settings.\n"
NOTHING_WRITTEN = "Nothing was written.\n"
# The save's question for the serial number again went unanswered.
SERIAL_NOT_CONFIRMED = "Failed to get Serial number.\n" + NOTHING_WRITTEN
ANOTHER_MODULE = "Another module is connected: serial {read} was read, {now} answers now.\n" + NOTHING_WRITTEN
NO_MAC = "Failed to get MAC.\n"
# Every save that passes the form's checks is shown for review first.
REVIEW = "Review changes"
WRITE = "Write to module"
NOT_KEPT = "The module did not keep what was written:\n"
SUPPORT_LOG_DIALOG = "Save support log"
SUPPORT_LOG_HEAD = "Ovrel Control Config Tool support log\nProgram version: "
SUPPORT_LOG_SAVED = "The support log was saved to:\n{path}\n"
NETWORK_LOST = "Please check network connection\n"
SETTINGS_REFUSED = (
    "The module is being written to.\nWait until the save or the firmware update has ended, then try again.\n"
)

# The labels of the form's text fields, as the installer finds the fields.
FORM_LABELS = (
    "MAC Address", "Serial number", "Module Firmware: ", "Latest Firmware: ", "Static IP Address", "Subnet Mask",
    "Primary Gateway", "Secondary Gateway", "Primary DNS", "Secondary DNS", "Account code", "Primary Monitor IP",
    "Primary poll code", "Secondary Monitor IP", "Secondary Poll code", "Primary Monitor Port",
    "Secondary Monitor Port", "Hours", "Minutes", "Username", "Password",
)

STARTED = time.monotonic()


def trace(what):
    """A line in the test's log with the time since the test started, to see
    where the time goes."""
    print(f"e2e:     {time.monotonic() - STARTED:7.1f} {what}", flush=True)


MAIN = "Ovrel Control Config Tool"
LOGIN = "Installer Login"
PORTS = "Serial Port Configuration"
BOX = "KSV NZ"
FAILED_LOGIN = "Failed login"
CONNECTION_LOST = "Network connection lost"


class Process:
    """A process whose output goes to files in the artefacts."""

    def __init__(self, name, argv, log_dir, cwd=None, stdin=None, env=None):
        self.name = name
        self.out_path = log_dir / f"{name}.out"
        self.err_path = log_dir / f"{name}.err"
        self.proc = subprocess.Popen(
            argv, cwd=cwd, stdin=stdin, env=env, stdout=open(self.out_path, "wb"), stderr=open(self.err_path, "wb")
        )

    def out(self):
        return self.out_path.read_text(errors="replace")

    def err(self):
        return self.err_path.read_text(errors="replace")

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Module(Process):
    """A virtual module; its port path is the first line of its output, and a
    cable plugged back in gives a new one ("replugged: PATH")."""

    def __init__(self, name, build_dir, log_dir, *options):
        super().__init__(name, [str(build_dir / "tools/virtual_module/virtual-module"), *options], log_dir)
        self.port = wait_for(f"the port of {name}", lambda: (self.out().splitlines() or [None])[0], 10)
        self.replugs = 0

    def replugged(self, timeout=10):
        """Waits until the cable is back in, and takes its port (the system
        may give it the name it had)."""

        def new_port():
            ports = [line.split(": ", 1)[1] for line in self.out().splitlines() if line.startswith("replugged: ")]
            return ports[-1] if len(ports) > self.replugs else None

        self.port = wait_for(f"{self.name}'s cable plugged back in", new_port, timeout)
        self.replugs += 1
        return self.port

    def wedged(self):
        """Whether its USB adapter has stopped taking bytes (and not taken
        them again since)."""
        log = self.err()
        return log.rfind("adapter stopped taking bytes") > log.rfind("adapter takes bytes again")

    def free_adapter(self):
        """The wedged adapter takes bytes again, as after unplugging it."""
        self.proc.send_signal(signal.SIGUSR1)
        wait_for(f"{self.name}'s adapter taking bytes again", lambda: not self.wedged(), 5)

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

    def image_frames(self):
        """How many image frames the boot loader has received so far."""
        return self.err().count("host> image frame ")

    def loader_started_transfers(self):
        """How many update starts the boot loader has been sent."""
        return self.err().count("(update start)")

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
        reports = self.loader_reports()
        if not reports:
            return False
        report = reports[-1]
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
            and re.fullmatch(rb"(-[pq] ?\r)*", bytes.fromhex("".join(stray)))
            and errors == [f"unexpected byte {b} between frames" for b in stray]
        )


class PortHolder(Process):
    """Another program holding a port open for itself, as a terminal program
    does: an exclusive lock and the terminal's exclusive mode."""

    SCRIPT = r"""
import fcntl, os, sys, termios
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
fcntl.ioctl(fd, termios.TIOCEXCL)
print("holding", flush=True)
sys.stdin.read()
fcntl.ioctl(fd, termios.TIOCNXCL)
os.close(fd)
"""

    def __init__(self, port, log_dir):
        super().__init__("port-holder", [sys.executable, "-c", self.SCRIPT, port], log_dir, stdin=subprocess.PIPE)
        wait_for("the other program to hold the port", lambda: "holding" in self.out() or not self.alive(), 10)
        if not self.alive():
            raise Failure(f"the other program could not hold {port}: {self.err()}")

    def release(self):
        self.proc.stdin.close()
        self.proc.wait(10)


class Cloud(Process):
    """The local cloud for the test, commanded over its standard input."""

    def __init__(self, build_dir, log_dir, port, pki_dir, untrusted_dir, account, firmware):
        argv = [
            str(build_dir / "tools/local_cloud/local-cloud"),
            "--mode", "e2e",
            "--port", str(port),
            "--cert", str(pki_dir / "server.pem"),
            "--key", str(pki_dir / "server.key"),
            "--untrusted-cert", str(untrusted_dir / "server.pem"),
            "--untrusted-key", str(untrusted_dir / "server.key"),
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

    def do(self, line):
        answer = self.command(line)
        if answer != "ok":
            raise Failure(f"the cloud did not take {line!r}: {answer!r}")

    def report(self):
        return json.loads(self.command("report"))

    def requests(self):
        return self.report()["requests"]

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("quit\n")
                self.proc.stdin.close()
                self.proc.wait(5)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()


class Session:
    """One run of the program, in a fresh working directory and with a HOME and
    TMPDIR of its own, so that every file it writes can be found; driven
    through its windows as an installer drives it."""

    def __init__(self, run, name, files=None):
        """`files` (name: bytes) are put in the folder the program is started
        in before it starts, as an installer's own files would be."""
        self.run = run
        self.name = name
        base = run.work / "sessions" / name
        self.cwd = base / "cwd"
        self.home = base / "home"
        self.tmp = base / "tmp"
        # Where the program keeps its own files, whatever folder it starts in.
        self.folder = self.home / ".local" / "share" / "ovrel-config-tool"
        for directory in (self.cwd, self.home, self.tmp):
            directory.mkdir(parents=True)
        for file_name, content in (files or {}).items():
            (self.cwd / file_name).write_bytes(content)
        env = dict(os.environ, HOME=str(self.home), TMPDIR=str(self.tmp))
        for variable in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"):
            env.pop(variable, None)
        self.program = Process(f"program-{name}", [str(run.build / "app/gui/ovrel-config-tool")], run.art / "logs",
                               cwd=self.cwd, env=env)
        run.sessions.append(self)
        self.ui = Desktop(self.program.proc)
        self.current = None  # the module whose port is chosen
        self.port_changed = False  # a run was stopped; choose the port again
        # The main window's controls, looked up once: a look through the whole
        # window takes hundreds of calls to the accessibility interface.
        self._main = None
        self._controls = {}

    # -- output and checks

    def output(self):
        return self.program.out_path.read_text(errors="replace")

    def wait_output(self, text, timeout=15.0):
        return wait_for(f'"{text}" in the program\'s output', lambda: text in self.output(), timeout)

    def expect(self, condition, what):
        if not condition:
            raise Failure(what)

    def alert(self):
        """The message box that is up, if any: the toolkit's own (the accessibility
        interface names it by its kind, "Information"), or the window's own box
        for a worker's message (named by its caption)."""
        return next((w for w in self.ui.windows() if w.role == "alert" or w.name in (BOX, CONNECTION_LOST)), None)

    def message(self, expected, caption=BOX, timeout=30.0, shot=None, again=False):
        """Waits for the message box, checks its caption and text, and
        dismisses it with OK. With `again`, the same message must come back
        at once (a run that asks again)."""
        # The X server knows the box by its title; the accessibility interface
        # holds its text.
        trace(f"waiting for the message {expected[:40]!r}")
        self.ui.x_window(caption, timeout)
        box = wait_for("the message box", self.alert, 5)
        texts = [t.strip() for t in box.texts()]
        self.expect(expected.strip() in texts, f"the message box says {texts!r}, not {expected.strip()!r}")
        if shot:
            self.run.shot(shot)
        shown = set(Desktop.x_windows(caption))
        box.find("push button", "OK").click()
        if again:
            wait_for("the message box again", lambda: set(Desktop.x_windows(caption)) - shown, 10)
        else:
            wait_for("the message box to close", lambda: self.alert() is None, 10)

    def no_message(self, seconds):
        """Fails when a message box comes up within this many seconds."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            box = self.alert()
            if box is not None:
                raise Failure(f"a message box came up: {[t.strip() for t in box.texts()]!r}")
            time.sleep(0.2)

    def main_window(self):
        if self._main is None:
            self._main = self.ui.window(MAIN)
        return self._main

    def _control(self, key, find):
        if key not in self._controls:
            self._controls[key] = find()
        return self._controls[key]

    def field(self, label):
        if ("field", label) not in self._controls:
            for text, control in fields_beside(self.main_window(), FORM_LABELS).items():
                self._controls[("field", text)] = control
        return self._control(("field", label), lambda: field_beside(self.main_window(), label))

    def checkbox(self, label):
        return self._control(("check box", label), lambda: field_beside(self.main_window(), label, role="check box"))

    def button(self, name):
        return self._control(("button", name), lambda: self.main_window().find("push button", name))

    def gauge(self):
        """The progress gauge as a fraction from 0 to 1 (as GTK tells it)."""
        bar = self._control("gauge", lambda: self.main_window().find("progress bar"))
        bar.acc.clear_cache()  # the value changes under us
        value = bar.acc.get_value_iface()
        return value.get_current_value() if value is not None else 0

    # -- start-up

    def sign_in(self, email, password, failure=None):
        """Signs in through a fresh sign-in dialog. With `failure`, expects that
        message under "Failed login" and a fresh dialog after it; otherwise
        the port dialog, and gives the seconds from the Login press to it."""

        # A fresh dialog keeps the e-mail typed in the one before, never the
        # password: an empty password field tells it from the one pressed.
        def fresh_dialog():
            login = self.ui.window(LOGIN, 30)
            return login if field_beside(login, "Password", role="password text").text == "" else None

        login = wait_for("a fresh sign-in dialog", fresh_dialog, 30)
        field_beside(login, "User Email").click()
        self.ui.key("ctrl+a")
        self.ui.type(email)
        field_beside(login, "Password", role="password text").click()
        self.ui.type(password)
        if failure is None:
            self.run.shot_once("sign-in")
        pressed = time.monotonic()
        login.find("push button", "Login").click()
        if failure is not None:
            self.message(failure, caption=FAILED_LOGIN)
            wait_for("a fresh sign-in dialog after the failure", fresh_dialog, 30)
            return None
        self.ui.window(PORTS, 30)
        return time.monotonic() - pressed

    def choose_port(self, port):
        """In the port dialog: pick the port from the list and confirm."""
        dialog = self.ui.window(PORTS)
        combo = dialog.find("combo box")
        entry = f"{port} - Pseudo-terminal"
        self.expect(
            entry in [c.name for c in combo.descendants() if c.role == "menu item"],
            f"the port dialog does not list {entry!r}",
        )
        combo.click()
        item = wait_for(
            f"the list entry {entry!r}",
            lambda: next((c for c in combo.descendants() if c.role == "menu item" and c.name == entry
                          and c.showing), None),
        )
        if on_screen(item):
            item.click()
        else:
            # A list longer than the screen (other programs hold many
            # pseudo-terminals) has entries beyond its edge, where no pointer
            # reaches them; assistive technology still can.
            trace(f"{entry!r} lies off the screen; chosen through the accessibility interface")
            item.act()
        try:
            wait_for(f"{entry!r} chosen", lambda: combo.chosen == entry, 3)
        except Failure:
            # The dialog lists the ports again twice a second; a list that
            # changed under the pointer (another test's module going away)
            # loses the click. Chosen again through the accessibility
            # interface, as assistive technology would.
            trace(f"{entry!r} not chosen by the click; chosen through the accessibility interface")
            wait_for(
                f"the list entry {entry!r}",
                lambda: next((c for c in combo.descendants() if c.role == "menu item" and c.name == entry), None),
            ).act()
            wait_for(f"{entry!r} chosen", lambda: combo.chosen == entry, 5)
        self.run.shot_once("port-dialog")
        dialog.find("push button", "OK").click()
        self.ui.gone(PORTS)
        self.wait_output(f"Port: {port}\n")

    def open_port_dialog(self):
        """File, Settings... from the main window."""
        self.file_menu().click()
        self.menu_item(("Settings...",)).click()

    def settings_while_writing(self, press, under_way):
        """File, Settings... while the module is being written to, from the
        moment `press` (a button) starts the writing until `under_way()`
        holds, and after. A menu that was open before the press still shows
        the item, and choosing it then brings the refusal; opened afresh the
        menu shows it greyed, and its accelerator Ctrl-H does nothing (GTK
        drops the accelerator of a greyed item; should it reach the window,
        the refusal is as good). Neither brings the port dialog or stops the
        run. The press goes through the accessibility interface, as a screen
        reader's does: with a menu open the pointer only closes the menu."""
        self.file_menu().click()
        item = self.menu_item(("Settings...",))
        self.expect(item.enabled, "File, Settings... is greyed before the module is written to")
        trace(f"{press.name} with the File menu open")
        self.expect(press.act(), f"{press.name} cannot be pressed")
        wait_for("the writing under way", under_way, 30)
        item.click()
        self.message(SETTINGS_REFUSED)
        self.file_menu().click()
        item = self.menu_item(("Settings...",))
        try:
            wait_for("File, Settings... greyed", lambda: not item.enabled, 3)
        finally:
            self.ui.key("Escape")
            wait_for("the File menu closed", lambda: not item.showing, 5)
        self.ui.focus(MAIN)
        self.ui.key("ctrl+h")
        time.sleep(1.0)
        self.expect(all(w.name != PORTS for w in self.ui.windows()), "Ctrl-H brought the port dialog")
        box = self.alert()
        if box is not None and SETTINGS_REFUSED.strip() in [text.strip() for text in box.texts()]:
            self.message(SETTINGS_REFUSED)
        self.expect(not self.button("Connect").enabled, "Connect is offered while the module is written to")

    def switch_to(self, port):
        """File, Settings..., and the module's port."""
        trace(f"choosing {port}")
        self.open_port_dialog()
        self.choose_port(port)
        wait_for("Connect enabled for the newly chosen port", lambda: self.button("Connect").enabled, 10)

    def file_menu(self):
        return self._control("File", lambda: self.main_window().find("menu", "File"))

    def help_menu(self):
        return self._control("Help", lambda: self.main_window().find("menu", "Help"))

    def menu_item(self, names, menu=None):
        """The shown item of the File menu (or of `menu`) with one of these
        names (the stock ones differ between toolkits)."""
        menu = menu or self.file_menu()
        return wait_for(
            f"the menu item {names[0]!r}",
            lambda: next((c for c in menu.descendants()
                          if c.role == "menu item" and c.name in names and c.showing), None),
        )

    def save_support_log(self, path):
        """Help, Save support log...: types the absolute `path` over the name
        the save dialog offers and presses Enter, as an installer who knows
        where the file should go does; then waits for the file and for the
        message that names it, and dismisses that."""
        trace("Help, Save support log...")
        self.help_menu().click()
        self.menu_item(("Save support log...",), self.help_menu()).click()
        self.ui.window(SUPPORT_LOG_DIALOG)
        self.ui.focus(SUPPORT_LOG_DIALOG)
        self.ui.key("ctrl+a")
        self.ui.type(str(path))
        self.ui.key("Return")
        self.ui.gone(SUPPORT_LOG_DIALOG)
        wait_for(f"the support log {path.name}", path.exists, 5)
        self.message(SUPPORT_LOG_SAVED.format(path=path))

    # -- the module

    def connect_and_read(self, network=None, firmware=None, fields=None):
        """Connect, and wait until the read-out is shown; then check it.
        `fields` gives what some fields must show instead of the usual module's
        values (label: text)."""
        trace("Connect")
        self.button("Connect").click()
        wait_for("the read-out (Save config enabled)", lambda: self.button("Save config").enabled, 20)
        trace("read-out shown")
        self.check_read_out(network or MODULE["network"].split(","), firmware or MODULE["firmware"], fields or {})
        trace("read-out checked")

    def check_read_out(self, network, firmware, fields):
        mod = MODULE
        expected_text = {
            "MAC Address": mod["mac"],
            "Serial number": mod["serial"],
            "Module Firmware: ": firmware,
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
        } | fields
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

    def edit(self, label, text):
        field = self.field(label)
        field.click()
        self.ui.key("ctrl+a")
        self.ui.type(text)
        wait_for(f"the edited {label}", lambda: field.text == text, 5)

    def save(self, answer=WRITE, wait_gone=True):
        """Presses Save config and answers the review of the changes ("Write to
        module" or "Cancel"). Gives the review's texts and the time of the
        answer."""
        self.button("Save config").click()
        dialog = self.ui.window(REVIEW, 15)
        texts = [t.strip() for t in dialog.texts()]
        dialog.find("push button", answer).click()
        answered = time.monotonic()
        if wait_gone:
            self.ui.gone(REVIEW, 10)
        return texts, answered

    def run_ended(self, timeout=20):
        """The end of a run: Connect enabled, Save config and Update firmware
        disabled."""
        wait_for("the end of the run (Connect enabled)", lambda: self.button("Connect").enabled, timeout)
        self.expect(not self.button("Save config").enabled, "Save config stays enabled after the run")
        self.expect(not self.button("Update firmware").enabled, "Update firmware stays enabled after the run")

    # -- the end

    def close_window(self, limit=10.0):
        """Closes the main window with its close box; gives the seconds until
        the process ended. Fails when it does not end within `limit` or ends
        with anything but exit status 0."""
        trace("closing the window")
        pressed = time.monotonic()
        Desktop.close(MAIN)
        return self.wait_exit(pressed, limit)

    def quit_from_menu(self, limit=10.0):
        self.file_menu().click()
        item = self.menu_item(("Quit", "Exit"))
        pressed = time.monotonic()
        item.click()
        return self.wait_exit(pressed, limit)

    def wait_exit(self, since, limit, status=0):
        """Waits for the end of the program and gives the seconds since
        `since`; fails unless it ends with `status` (negative: by that
        signal) within `limit` and without a crash report."""
        expected = status
        try:
            status = self.program.proc.wait(max(0.0, since + limit - time.monotonic()))
        except subprocess.TimeoutExpired:
            raise Failure(f"the program had not ended {limit:.0f} s after the window was closed") from None
        seconds = time.monotonic() - since
        trace(f"the program ended after {seconds:.1f} s")
        self.expect(status == expected, f"the program ended with exit status {status}, not {expected}")
        crash = [line for line in self.program.err().splitlines()
                 if re.search(r"terminate called|Segmentation|Aborted|runtime error|AddressSanitizer|ThreadSanitizer",
                              line)]
        self.expect(not crash, f"the program reported: {crash[:3]}")
        return seconds

    def stop(self):
        self.program.stop()


def on_screen(control):
    """Whether the control's centre lies on the screen, where the pointer can
    reach it."""
    geometry = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True).stdout.split()
    width, height = (int(v) for v in geometry)
    x, y = control.centre()
    return 0 <= x < width and 0 <= y < height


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
