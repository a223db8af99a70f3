#!/usr/bin/env python3
"""Process test of ovrel-cli: the program run as a script or an installer at
a shell runs it, against virtual modules on pseudo-terminals and the local
HTTPS cloud of the end-to-end build.

Every case runs the program as a separate process and checks its exit
status, its standard output (in --json mode parsed as the one JSON object it
must be, field by field) and what the other side holds afterwards: the
commands each virtual module received, what its boot loader received, the
requests the cloud saw. Last, the secrets audit looks through everything
every run printed and wrote.

With an X display (DISPLAY set) it also times the window's firmware update
of the same image on the same kind of line, for the figures.

The outcomes are printed as a table and written to ARTEFACTS/cli-matrix.md,
the figures to ARTEFACTS/cli-figures.txt.

Usage: cli_test.py --build-dir DIR --cloud-url https://127.0.0.1:PORT
                   --pki-dir DIR --artefacts DIR [--only TEXT,...]
"""

import argparse
import os
import random
import shutil
import ssl
import sys
import tempfile
import time
import traceback
import urllib.request
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "e2e"))
import audit  # noqa: E402
import cli_cases  # noqa: E402
from cli_runs import Cli, Failure  # noqa: E402
from e2e_test import build_setting  # noqa: E402
from harness import FIRMWARE_VERSION, MODULE, RECEIVER_PASSWORD, Cloud, Module  # noqa: E402

BUS_MARK = "OVREL_E2E_PRIVATE_BUS"
PACKAGE_PATH = f"/packages/qv-module-{FIRMWARE_VERSION}.qv"


# The build's own secrets: (name, cache variable, None for text or the slice
# size in which a binary value is also looked for, 0 for none).
BUILD_SECRETS = [
    ("the network password", "OVREL_NETWORK_PASSWORD", None),
    ("the client secret", "OVREL_CLIENT_SECRET", None),
    ("the firmware-package key", "OVREL_KSV_KEY", 0),
    ("the loader scramble table", "OVREL_LOADER_SCRAMBLE_TABLE", 16),
    ("the loader connect block", "OVREL_LOADER_CONNECT_BLOCK", 0),
]


def benchmark_image(path):
    """What the loader benchmark sends: 256 KiB of random firmware after the
    32768 bytes the boot loader never gets."""
    path.write_bytes(random.Random(1).randbytes(32768 + 256 * 1024))


class Run:
    """The cloud, the virtual modules and every run of the program."""

    def __init__(self, args):
        self.args = args
        self.build = args.build_dir.resolve()
        self.art = args.artefacts.resolve()
        shutil.rmtree(self.art, ignore_errors=True)
        self.logs = self.art / "logs"
        self.logs.mkdir(parents=True)
        self.work = Path(tempfile.mkdtemp(prefix="ovrel-cli-"))
        self.cli = Cli(self.build / "app/cli/ovrel-cli", self.work, self.logs)
        self.processes = []
        self.figures = {}
        self.results = []  # (case, outcome, passed, seconds)
        self.exempt = set()  # files written on purpose with secrets in them (--cert-out)
        self.material = []  # certificate and key texts the modules were given

    def set_up(self):
        if not Path(self.cli.program).is_file():
            raise Failure(f"{self.cli.program} is not built (its target is ovrel-cli)")
        self.image = self.work / "firmware.bin"
        benchmark_image(self.image)
        self.port = int(self.args.cloud_url.rsplit(":", 1)[1].strip("/"))
        self.pki = self.args.pki_dir.resolve()
        self.untrusted_pki = self.pki.parent / (self.pki.name + "-untrusted")
        self.email = "erin@example.com"
        self.password = "pw-" + os.urandom(6).hex()
        self.cloud = Cloud(self.build, self.logs, self.port, self.pki, self.untrusted_pki,
                           f"{self.email}:{self.password}", self.image)
        self.processes.append(self.cloud)
        self.password_file = self.work / "password"
        self.password_file.write_text(self.password + "\n")
        self.password_file.chmod(0o600)
        self.wrong_password_file = self.work / "wrong-password"
        self.wrong_password_file.write_text("not-" + self.password + "\n")
        self.wrong_password_file.chmod(0o600)
        # The right password, but in a file that others may read: refused.
        self.open_password_file = self.work / "open-password"
        self.open_password_file.write_text(self.password + "\n")
        self.open_password_file.chmod(0o644)
        # Given on the command line, where no password is taken: it must not
        # be repeated either.
        self.decoy = "decoy-" + os.urandom(6).hex()
        self.cli.hidden += [self.password, self.decoy, RECEIVER_PASSWORD]

    def module(self, name, *options, contents=True):
        """A virtual module holding the installer's usual module's values."""
        held = ["--firmware", MODULE["firmware"], "--mac", MODULE["mac"], "--serial", MODULE["serial"],
                "--network", MODULE["network"], "--monitoring", MODULE["monitoring"]] if contents else []
        m = Module(name, self.build, self.logs, *held, *options)
        self.processes.append(m)
        return m

    def package_from_cloud(self):
        """The package as the cloud serves it, fetched by the test itself."""
        context = ssl.create_default_context(cafile=str(self.pki / "ca.pem"))
        with urllib.request.urlopen(f"https://127.0.0.1:{self.port}{PACKAGE_PATH}", context=context) as answer:
            return answer.read()

    def expect(self, condition, what):
        if not condition:
            raise Failure(what)

    # -- the table

    def all(self):
        self.set_up()
        self.expect(audit.self_check(), "the secrets audit cannot find a planted secret")
        wanted = [w for w in self.args.only.split(",") if w] or [""]
        for name, scenario in cli_cases.CASES:
            if any(w in name for w in wanted):
                self.run_case(name, scenario)
        leaks = self.audit()
        self.write_matrix(leaks)
        figures = "".join(f"{name}: {value}\n" for name, value in self.figures.items())
        (self.art / "cli-figures.txt").write_text(figures)
        print(figures, end="", flush=True)
        return all(r[2] for r in self.results) and not leaks

    def run_case(self, name, scenario):
        print(f"cli: {name}", flush=True)
        started = time.monotonic()
        try:
            note = scenario(self)
            outcome, passed = "as expected" + (f"; {note}" if note else ""), True
        except Exception as e:  # noqa: BLE001  (a case that fails is a row of the table)
            outcome, passed = f"FAILED: {e}", False
            print(f"cli: FAILED: {e}", file=sys.stderr, flush=True)
            if not isinstance(e, Failure):
                traceback.print_exception(e, file=sys.stderr)
            for command in ("start", "restore"):  # the next case meets the cloud as it was
                self.cloud.command(command)
        seconds = time.monotonic() - started
        print(f"cli:   {'ok' if passed else 'FAILED'} in {seconds:.1f} s", flush=True)
        self.results.append((name, outcome, passed, seconds))

    def write_matrix(self, leaks):
        rows = ["| Case | Outcome |", "|---|---|"]
        for name, outcome, _, seconds in self.results:
            cells = [text.replace("|", "\\|").replace("\n", " ") for text in (name, outcome)]
            rows.append(f"| {cells[0]} | {cells[1]} ({seconds:.0f} s) |")
        rows.append("")
        rows.append(f"Secrets audit: standard output and error of {len(self.cli.results)} runs of ovrel-cli and "
                    "every file they wrote (working directory, HOME and TMPDIR of each): "
                    + ("no secret found." if not leaks else f"{len(leaks)} finding(s):"))
        rows += [f"- {leak}" for leak in leaks]
        text = "\n".join(rows) + "\n"
        (self.art / "cli-matrix.md").write_text(text)
        print(text, flush=True)

    # -- the secrets audit

    def audit(self):
        print("cli: secrets audit", flush=True)
        report = self.cloud.report()
        leaks = [f"the cloud saw a malformed request: {v}" for v in report["violations"]]
        always = audit.Secrets()
        for i, token in enumerate(sorted(set(report["secrets"]) - {self.password})):
            always.text(f"token #{i + 1} the cloud issued", token)
        always.text("the account password", self.password)
        always.text("the password given on the command line", self.decoy)
        for name, variable, slices in BUILD_SECRETS:
            value = build_setting(self.build, variable)
            if slices is None:
                always.text(name, value)
            else:
                always.binary(name, bytes.fromhex(value), slice_size=slices)
        for directory, which in ((self.pki, "trusted"), (self.untrusted_pki, "untrusted")):
            always.pem(f"the {which} server key", directory / "server.key")
        for i, text in enumerate(self.material):
            for j, line in enumerate(cli_cases.base64_lines(text)):
                always.items.append((f"certificate material #{i + 1} (line {j + 1})", {"as it is": line.encode()}))
        # The files written on purpose hold the material: the audit must
        # recognise it there, or it could not find it anywhere else either.
        for path in sorted(self.exempt):
            if not always.find_in(path.read_bytes()):
                leaks.append(f"the audit does not recognise the material in {path.name}")
        receiver = audit.Secrets()
        receiver.text("the receiver password", RECEIVER_PASSWORD)

        # The local store keeps the settings strings as read, the receiver
        # password with them: its database is the one file that may hold it.
        stores = {p for result in self.cli.results for p in result.written() if audit.is_local_store(p)}
        if not any(receiver.find_in(p.read_bytes()) for p in stores):
            leaks.append("the audit does not recognise the receiver password in any local store")
        # Its record of operations, though, holds no secret at all.
        records = {p: audit.operation_rows(p) for p in stores if p.name == "store.db"}
        if not any(records.values()):
            leaks.append("no record of operations to audit in any local store")
        for path, rows in records.items():
            found = always.find_in(rows) + receiver.find_in(rows)
            leaks += [f"{name}, {form}, in the record of operations of {path.relative_to(self.work)}"
                      for name, form in found]
        for result in self.cli.results:
            places = [("stdout", result.out.encode()), ("stderr", result.err.encode())]
            places += [(str(p.relative_to(self.work)), p.read_bytes()) for p in result.written()
                       if p not in self.exempt]
            for where, data in places:
                found = always.find_in(data)
                # Shown on purpose on standard output when asked for, and kept in the store.
                in_store = where not in ("stdout", "stderr") and audit.is_local_store(self.work / where)
                if not (result.secrets_shown and where == "stdout") and not in_store:
                    found += receiver.find_in(data)
                leaks += [f"{name}, {form}, in {where} of {result.name}" for name, form in found]
        return sorted(set(leaks))

    def stop(self):
        for process in reversed(self.processes):
            process.stop()
        shutil.rmtree(self.work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True, type=Path)
    parser.add_argument("--cloud-url", required=True)
    parser.add_argument("--pki-dir", required=True, type=Path)
    parser.add_argument("--artefacts", required=True, type=Path)
    parser.add_argument("--only", default="", help="run only the cases whose name holds one of these texts")
    args = parser.parse_args()
    # The window's timing talks to the accessibility interface over D-Bus: a
    # session bus of its own, as the end-to-end test has.
    if os.environ.get("DISPLAY") and os.environ.get(BUS_MARK) != "1":
        env = dict(os.environ, **{BUS_MARK: "1"})
        env.pop("NO_AT_BRIDGE", None)
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv], env)

    run = Run(args)
    try:
        passed = run.all()
    except Exception as e:  # noqa: BLE001  (a failure outside the cases ends the test with its story)
        print(f"cli: FAILED: {e}", file=sys.stderr, flush=True)
        traceback.print_exception(e, file=sys.stderr)
        passed = False
    finally:
        run.stop()
    print("cli: passed" if passed else "cli: FAILED", flush=True)
    sys.exit(0 if passed else 1)


if __name__ == "__main__":
    main()
