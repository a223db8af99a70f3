"""What the accessibility and keyboard tests play against: the local cloud,
one virtual module that takes a firmware image at the pace of a real line,
and runs of the program, on the end-to-end test's harness (tests/e2e)."""

import argparse
import os
import secrets
import shutil
import sys
import tempfile
import time
import traceback
from pathlib import Path

E2E = Path(__file__).resolve().parent.parent / "e2e"
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(E2E))

from desktop import Desktop, Failure  # noqa: E402
from e2e_test import firmware_image  # noqa: E402
from harness import LOGIN, MODULE, PORTS, Cloud, Module, Process  # noqa: E402

# The accessibility interface talks over D-Bus: the program and the test get
# a session bus of their own (and with it a registry of their own).
BUS_MARK = "OVREL_ACCESSIBILITY_PRIVATE_BUS"


def on_private_bus():
    """Runs this script again under a session bus of its own, once."""
    if os.environ.get(BUS_MARK) == "1":
        return
    if not os.environ.get("DISPLAY"):
        sys.exit("no X display (DISPLAY is not set); run it under tests/own_display")
    env = dict(os.environ, **{BUS_MARK: "1"})
    env.pop("NO_AT_BRIDGE", None)  # the toolkit's bridge to the accessibility bus
    os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv], env)


class Bench:
    """The cloud, the module and the programs of one test; `run` for the
    harness's Session."""

    def __init__(self, build_dir, artefacts, cloud_url, pki_dir):
        self.build = Path(build_dir).resolve()
        self.art = Path(artefacts).resolve()
        shutil.rmtree(self.art, ignore_errors=True)
        (self.art / "logs").mkdir(parents=True)
        self.work = Path(tempfile.mkdtemp(prefix="ovrel-a11y-"))
        self.cloud_url = cloud_url
        self.pki = Path(pki_dir).resolve()
        self.processes = []
        self.sessions = []
        self.shots = 0
        self.email = "erin@example.com"
        self.password = "pw-" + secrets.token_hex(6)

    def shot(self, name):
        self.shots += 1
        path = self.art / f"{self.shots:02d}-{name}.png"
        Desktop.screenshot(path)
        return path

    def shot_once(self, name):
        pass  # the harness's own screenshots are the end-to-end test's

    def set_up(self):
        logs = self.art / "logs"
        # One client stays connected, so that the X server never resets
        # between two short-lived ones (see the end-to-end test).
        self.processes.append(Process("x-keeper", ["xprop", "-root", "-spy"], logs))
        image = self.work / "firmware.bin"
        firmware_image(image)
        port = int(self.cloud_url.rsplit(":", 1)[1].strip("/"))
        untrusted = self.pki.parent / (self.pki.name + "-untrusted")
        self.cloud = Cloud(self.build, logs, port, self.pki, untrusted, f"{self.email}:{self.password}", image)
        self.processes.append(self.cloud)
        contents = ["--firmware", MODULE["firmware"], "--mac", MODULE["mac"], "--serial", MODULE["serial"],
                    "--network", MODULE["network"], "--monitoring", MODULE["monitoring"]]
        # Paced like a real line, so that a transfer can be watched.
        self.module = Module("module", self.build, logs, *contents, "--wire", "--image", str(image))
        self.processes.append(self.module)

    def stop(self):
        for session in self.sessions:
            session.stop()
        for process in reversed(self.processes):
            process.stop()
        shutil.rmtree(self.work, ignore_errors=True)


def expect(condition, what):
    if not condition:
        raise Failure(what)


def sign_in_by_keys(session, email, password):
    """The sign-in dialog's e-mail field has the caret: the e-mail, Tab, the
    password, Enter."""
    session.ui.window(LOGIN, 30)
    session.ui.focus(LOGIN)
    session.ui.type(email)
    session.ui.key("Tab")
    session.ui.type(password)
    session.ui.key("Return")


def choose_port_by_keys(session, port):
    """In the port dialog, whose list has the keyboard: the arrows choose the
    port's entry, Enter is OK."""
    ports = session.ui.window(PORTS, 30)
    session.ui.focus(PORTS)
    combo = ports.find("combo box", "Port")
    entry = f"{port} - Pseudo-terminal"
    session.ui.key("Home")
    for _ in range(40):
        if combo.chosen == entry:
            break
        session.ui.key("Down")
    expect(combo.chosen == entry, f"the arrows never chose {entry!r}: {combo.chosen!r}")
    session.ui.key("Return")
    session.ui.gone(PORTS)
    session.wait_output(f"Port: {port}\n")


def run_test(name, description, scenario):
    """The command line of a test (--build-dir, --cloud-url, --pki-dir,
    --artefacts), its bench set up, `scenario(bench)` run, and the process's
    exit status from it: 0 when it returned (its story printed), 1 when it
    raised (its story and a screenshot left in the artefacts)."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True, type=Path)
    parser.add_argument("--cloud-url", required=True)
    parser.add_argument("--pki-dir", required=True, type=Path)
    parser.add_argument("--artefacts", required=True, type=Path)
    args = parser.parse_args()
    bench = Bench(args.build_dir, args.artefacts, args.cloud_url, args.pki_dir)
    passed = False
    started = time.monotonic()
    try:
        bench.set_up()
        story = scenario(bench)
        print(f"{name}: passed in {time.monotonic() - started:.0f} s: {story}", flush=True)
        passed = True
    except Exception:  # noqa: BLE001  (the story of the failure, and what the screen showed)
        traceback.print_exc()
        try:
            bench.shot("failure")
        except Exception:  # noqa: BLE001
            pass
    finally:
        bench.stop()
    sys.exit(0 if passed else 1)
