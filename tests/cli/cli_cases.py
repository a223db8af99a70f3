"""The cases of the ovrel-cli process test. Each takes the Run (cli_test.py),
raises Failure with what went wrong, and may return a note for the table."""

import json
import os
import re
import signal
import stat
import threading
from pathlib import Path

import audit
from cli_runs import Failure
from desktop import Failure as WaitTimedOut
from harness import FIRMWARE_VERSION, MODULE, RECEIVER_PASSWORD, PortHolder, wait_for

NETWORK = MODULE["network"]
MONITORING = MODULE["monitoring"]

# What `read` must give for the installer's usual module (MODULE).
SETTINGS = {
    "dhcp": False, "staticAddress": "10.0.0.5", "subnetMask": "255.255.255.0", "primaryGateway": "10.0.0.1",
    "secondaryGateway": "10.0.0.254", "primaryDNS": "10.0.0.2", "secondaryDNS": "10.0.0.3",
    "monitorEnabled": True, "accountCode": "1234", "primaryPoll": "801", "secondaryPoll": "802",
    "monitorFormat": "CSV IP", "primaryMonitorIp": "10.0.0.7", "secondaryMonitorIp": "10.0.0.8",
    "primaryMonitorPort": "3000", "secondaryMonitorPort": "3001", "pollTimeHours": "24", "pollTimeMinutes": "0",
    "monitorUser": "station",
}
# Commands that change what a module holds, or start its boot loader.
WRITING = ("-d", "-e", "-k", "-s", "-b", "-c", "-m")


def expect(condition, what):
    if not condition:
        raise Failure(what)


def expect_status(result, status):
    expect(result.status == status, f"expected exit status {status}; {result.describe()}")


def writes(module, since=0):
    return [c for c in module.commands()[since:] if c.startswith(WRITING)]


def same_settings(shown, expected):
    """{key: (shown, expected)} for every key that differs; text values
    compared as text, the two switches as JSON booleans."""
    wrong = {}
    for key in expected.keys() | shown.keys():
        a, b = shown.get(key), expected.get(key)
        same = a is b if isinstance(b, bool) else a is not None and str(a) == str(b)
        if not same:
            wrong[key] = ("<differs>", "") if key == "monitorPass" else (a, b)
    return wrong


def says(value, text):
    """Whether a failure's messages hold this text (line ends aside)."""
    return text.strip() in [m.strip() for m in value.get("messages", [])]


def modules(r):
    """The virtual modules, started once, on first use."""
    if not hasattr(r, "mods"):
        r.mods = {}
    return r.mods


def module(r, name, *options, contents=True):
    mods = modules(r)
    if name not in mods:
        mods[name] = r.module(name, *options, contents=contents)
    return mods[name]


def plain(r):
    """A module for reading, the refused writes and the usage errors: its
    settings never change."""
    return module(r, "module-plain")


def cloud_sign_in(r):
    return ["--email", r.email, "--password-file", r.password_file]


# --- the command line ----------------------------------------------------------------------


def help_and_usage(r):
    m = plain(r)
    for args in (["--help"], ["--version"], ["read", "--help"], ["update", "--help"]):
        result = r.cli.run("help", *args)
        expect_status(result, 0)
        expect(result.out.strip(), f"nothing on stdout for {args}")
    out = r.work / "usage-package.qv"
    settings = r.work / "usage-settings.json"
    settings.write_text('{"primaryDNS": "10.0.0.9"}')
    before = len(m.commands())
    cases = [
        [],
        ["frobnicate"],
        ["read"],
        ["read", "--port", m.port, "--bogus"],
        ["write", "--port", m.port],
        ["write", "--port", m.port, "--set", "primaryDNS"],
        ["write", "--port", m.port, "--set", "noSuchKey=1"],
        ["write", "--port", m.port, "--set", "primaryDNS=10.0.0.9", "--from", settings],
        ["download", "--out", out],
        # A password is never taken from the command line (others can read it there).
        ["download", "--out", out, "--email", r.email, "--password", r.decoy],
        # Nor the receiver password, for the same reason; typed, there is no terminal here.
        ["write", "--port", m.port, "--set", "monitorPass=" + r.decoy],
        ["write", "--port", m.port, "--set", "monitorPass"],
        # Both sources of the firmware (the file is there: only the choice is wrong).
        ["update", "--port", m.port, "--package", settings, "--email", r.email, "--password-file", r.password_file],
        ["update", "--port", m.port],
        ["provision", "--port", m.port],
        ["restore"],
        ["restore", "--port", m.port, "--snapshot", "first"],
        ["restore", "--port", m.port, "--snapshot", "0"],
    ]
    problems = []
    for args in cases:
        result = r.cli.run("usage", "--json", *args)
        try:
            expect_status(result, 2)
            expect(result.json()["messages"], f"no message says what is wrong with {args}")
        except Failure as e:
            problems.append(str(e))
    expect(not problems, "\n".join(problems))
    expect(not out.exists(), "a run refused for its command line wrote the package")
    expect(writes(m, before) == [], f"a run refused for its command line wrote to the module: {writes(m, before)}")
    return f"--help, --version, command --help: 0; {len(cases)} command lines: 2"


def bad_settings_files(r):
    m = plain(r)
    before = len(m.commands())
    files = {
        "not JSON": ("{primaryDNS: 10.0.0.9", 2),
        "a list": ('["primaryDNS", "10.0.0.9"]', 2),
        "an unknown key": ('{"primaryDNS": "10.0.0.9", "primaryDSN": "10.0.0.8"}', 2),
        "missing": (None, 12),
    }
    for what, (text, status) in files.items():
        path = r.work / f"settings-{what.replace(' ', '-')}.json"
        if text is not None:
            path.write_text(text)
        result = r.cli.run("bad-file", "write", "--port", m.port, "--from", path, "--json")
        expect(result.status == status, f"a settings file that is {what}: {result.describe()}")
        result.json()
    expect(writes(m, before) == [], f"a bad settings file wrote to the module: {writes(m, before)}")
    return "; ".join(f"{what}: {status}" for what, (_, status) in files.items()) + "; nothing written"


# --- reading ----------------------------------------------------------------------------------


def ports(r):
    m = plain(r)
    result = r.cli.run("ports", "ports", "--json")
    expect_status(result, 0)
    listed = result.json().get("ports")
    expect(isinstance(listed, list), f"no list of ports: {result.out[:300]!r}")
    entry = next((p for p in listed if isinstance(p, dict) and p.get("device") == m.port), None)
    expect(entry is not None, f"the virtual module's port {m.port} is not listed")
    expect(entry.get("description") == "Pseudo-terminal", f"its entry: {entry}")
    expect(isinstance(entry.get("hardware_id"), str), f"its entry has no hardware_id text: {entry}")
    return f"{len(listed)} ports, {m.port} among them"


def read_json(r):
    m = plain(r)
    before = len(m.commands())
    for name, args in (("--json first", ["--json", "read", "--port", m.port]),
                       ("--json after the command", ["read", "--port", m.port, "--json"]),
                       # Diagnostics go to stderr: stdout stays the one object.
                       ("--verbose", ["--json", "--verbose", "read", "--port", m.port])):
        value = r.cli.run("read", *args).json()
        expect(value["ok"], f"read with {name} failed: {value}")
        got = {k: value.get(k) for k in ("port", "firmware", "mac_address", "serial_no")}
        wanted = {"port": m.port, "firmware": MODULE["firmware"], "mac_address": MODULE["mac"],
                  "serial_no": MODULE["serial"]}
        expect(got == wanted, f"read with {name} gives {got}, the module holds {wanted}")
        wrong = same_settings(value.get("settings", {}), SETTINGS)
        expect(not wrong, f"read with {name}: settings (shown, held) {wrong}")
    value = r.cli.run("read-secrets", "read", "--port", m.port, "--show-secrets", "--json").json()
    wrong = same_settings(value.get("settings", {}), SETTINGS | {"monitorPass": RECEIVER_PASSWORD})
    expect(not wrong, f"read --show-secrets: settings (shown, held) {wrong}")
    expect(writes(m, before) == [], f"a read wrote to the module: {writes(m, before)}")
    return "every field as the module holds it; monitorPass only with --show-secrets"


def read_human(r):
    m = plain(r)
    hidden = r.cli.run("read-human", "read", "--port", m.port)
    expect_status(hidden, 0)
    for text in (MODULE["mac"], MODULE["serial"], "10.0.0.5", "10.0.0.254", "station", "CSV IP"):
        expect(text in hidden.out, f"the read-out lacks {text!r}: {hidden.out[:600]!r}")
    expect(RECEIVER_PASSWORD not in hidden.out + hidden.err, "the receiver password is shown without --show-secrets")
    shown = r.cli.run("read-human-secrets", "read", "--port", m.port, "--show-secrets")
    expect_status(shown, 0)
    expect(RECEIVER_PASSWORD in shown.out, "--show-secrets does not show the receiver password")
    return None


STORE = Path(".local") / "share" / "ovrel-config-tool" / "store.db"
STORE_PROBLEM_END = "Settings are not remembered on this computer until this is mended.\n"


def store_files(home):
    """The files of the local store under this HOME, by name."""
    folder = home / STORE.parent
    return sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []


def kept_snapshots(r, name, home):
    """The snapshots of the usual module kept under this HOME, newest first."""
    value = r.cli.run(name, "snapshots", "--serial", MODULE["serial"], "--json", home=home).json()
    expect(value["ok"], f"snapshots failed: {value}")
    return value["snapshots"]


def snapshots(r):
    m = plain(r)
    read = r.cli.run("read-keeps-snapshot", "read", "--port", m.port, "--json")
    expect(read.json()["ok"], f"read failed: {read.describe()}")
    expect((read.home / STORE).is_file(), f"read kept no store: {read.written()}")
    again = r.cli.run("read-same-again", "read", "--port", m.port, "--json", home=read.home)
    expect(again.json()["ok"], f"the second read failed: {again.describe()}")

    listed = r.cli.run("snapshots-json", "snapshots", "--serial", MODULE["serial"], "--json", home=read.home).json()
    expect(listed["ok"] and listed["serial_no"] == MODULE["serial"], f"snapshots --json: {listed}")
    kept = listed["snapshots"]
    expect(len(kept) == 1, f"two identical read-outs kept {len(kept)} snapshots: {kept}")
    first = kept[0]
    wanted = {"why": "read-out", "serial_no": MODULE["serial"], "mac_address": MODULE["mac"],
              "firmware": MODULE["firmware"], "network": MODULE["network"] + "\n"}
    got = {k: first.get(k) for k in wanted}
    expect(got == wanted, f"the snapshot holds {got}, not {wanted}")
    expect(first["monitoring"] == MODULE["monitoring"].replace(RECEIVER_PASSWORD, "(hidden)") + "\n",
           f"the monitoring string without --show-secrets: {first['monitoring']!r}")
    expect(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", first["taken_at"]), f"taken_at {first['taken_at']!r}")
    shown = r.cli.run("snapshots-secrets", "snapshots", "--serial", MODULE["serial"], "--json", "--show-secrets",
                      home=read.home).json()
    expect(shown["snapshots"][0]["monitoring"] == MODULE["monitoring"] + "\n",
           "--show-secrets does not show the monitoring string as read")

    by_port = r.cli.run("snapshots-port", "snapshots", "--port", m.port, home=read.home)
    expect_status(by_port, 0)
    line = by_port.out.splitlines()[0] if by_port.out else ""
    expect(line.split()[1:] == [first["taken_at"], "read-out", first["tool_version"], MODULE["serial"],
                                MODULE["mac"], MODULE["firmware"]] and line.split()[0] == str(first["id"]),
           f"snapshots --port prints {by_port.out!r}")
    expect(RECEIVER_PASSWORD not in by_port.out + by_port.err, "snapshots prints the receiver password")
    none = r.cli.run("snapshots-none", "snapshots", "--serial", "QV00000000", "--json").json()
    expect(none["ok"] and none["snapshots"] == [], f"snapshots of an unknown module: {none}")
    for name, args in (("neither", []), ("both", ["--serial", "S", "--port", m.port])):
        expect_status(r.cli.run(f"snapshots-usage-{name}", "snapshots", *args), 2)
    return "read keeps one snapshot per change; listed by serial and by port; the receiver password hidden"


def store_trouble(r):
    """A store that cannot be used, or is damaged: the module work completes."""
    m = plain(r)
    # A HOME whose data folder is a file: nothing can be made under it.
    blocked_home = r.cli.work / "store-blocked-home"
    (blocked_home / ".local").mkdir(parents=True)
    (blocked_home / ".local" / "share").write_text("not a folder\n")
    blocked = r.cli.run("store-cannot-open", "read", "--port", m.port, home=blocked_home)
    expect_status(blocked, 0)
    expect(MODULE["serial"] in blocked.out, f"the read-out is not printed: {blocked.out!r}")
    expect(blocked.err.count("The local store could not be opened: ") == 1 and STORE_PROBLEM_END in blocked.err,
           f"one message about the store expected on stderr: {blocked.err!r}")
    as_json = r.cli.run("store-cannot-open-json", "read", "--port", m.port, "--json", home=blocked.home)
    value = as_json.json()
    expect(value["ok"] and value["serial_no"] == MODULE["serial"], f"read --json without a store: {value}")
    expect(any(t.startswith("The local store could not be opened: ") for t in value.get("messages", [])),
           f"read --json does not say the store could not be opened: {value}")
    listed = r.cli.run("store-cannot-open-snapshots", "snapshots", "--serial", MODULE["serial"], "--json",
                       home=blocked.home)
    expect_status(listed, 12)
    restored = r.cli.run("store-cannot-open-restore", "restore", "--port", m.port, home=blocked.home)
    expect_status(restored, 12)
    expect(restored.err.count("The local store could not be opened: ") == 1 and "Nothing restored" in restored.err,
           f"restore without a store: one message about the store, then that nothing was restored: {restored.err!r}")

    damaged = r.cli.run("store-damaged-made", "read", "--port", m.port)
    (damaged.home / STORE).write_bytes(b"this is no database\n" * 400)
    damaged = r.cli.run("store-damaged", "read", "--port", m.port, home=damaged.home)
    expect_status(damaged, 0)
    expect("The local store was damaged; it is kept aside as " in damaged.err, f"stderr: {damaged.err!r}")
    files = store_files(damaged.home)
    aside = [f for f in files if f.startswith("store.db.damaged-")]
    expect(len(aside) == 1 and "store.db" in files, f"the store's folder holds {files}")
    expect((damaged.home / STORE.parent / aside[0]).read_bytes() == b"this is no database\n" * 400,
           "the damaged file was not kept as it was")
    listed = r.cli.run("store-fresh-snapshots", "snapshots", "--serial", MODULE["serial"], "--json",
                       home=damaged.home).json()
    expect(len(listed["snapshots"]) == 1, f"the fresh store holds {listed}")
    return "no folder for the store, a damaged file: read completes with one message"


def hostile_serial(r):
    hostile = "../../etc/passwd"
    m = module(r, "module-hostile-serial", "--firmware", MODULE["firmware"], "--mac", MODULE["mac"], "--serial",
               hostile, "--network", MODULE["network"], "--monitoring", MODULE["monitoring"], contents=False)
    read = r.cli.run("hostile-serial-read", "read", "--port", m.port, "--json")
    expect(read.json()["ok"], f"read of a module with serial {hostile!r}: {read.describe()}")
    listed = r.cli.run("hostile-serial-snapshots", "snapshots", "--port", m.port, "--json", home=read.home).json()
    expect(listed["serial_no"] == hostile and [s["serial_no"] for s in listed["snapshots"]] == [hostile],
           f"the snapshots of {hostile!r}: {listed}")
    made = [str(p.relative_to(read.home)) for p in read.home.rglob("*")]
    expect(sorted(made) == [".local", ".local/share", ".local/share/ovrel-config-tool",
                            ".local/share/ovrel-config-tool/store.db"], f"HOME holds {made}")
    return "stored and found as given; no file named after it"


COULD_NOT_CONNECT = "Could not connect.\nplease check your serial cable.\n"


def port_without_rights(r, port):
    """A read of a port this user may not open (its mode 000 for the run),
    or None as root, whom no mode keeps out."""
    if os.geteuid() == 0:
        return None
    mode = stat.S_IMODE(os.stat(port).st_mode)
    os.chmod(port, 0)
    try:
        return r.cli.run("port-no-rights", "read", "--port", port, "--json")
    finally:
        os.chmod(port, mode)


def port_faults(r):
    """The port cannot be opened (3): the window's line, then the cause; or
    the module does not answer or goes away during the read (4)."""
    port = plain(r).port
    silent = module(r, "module-silent", "--silent", contents=False)
    pulled = module(r, "module-pull-read", "--pull-after", "4")
    holder = PortHolder(port, r.logs)
    try:
        held = r.cli.run("port-in-use", "read", "--port", port, "--json")
        held_human = r.cli.run("port-in-use-human", "read", "--port", port)
    finally:
        holder.release()
    runs = [
        ("no such port", r.cli.run("no-port", "read", "--port", "/dev/nonexistent", "--json"), 3,
         "Port /dev/nonexistent is not present; check the programming cable."),
        ("port held by another program", held, 3,
         f"Port {port} is in use by another program; close it and try again."),
        ("no permission", port_without_rights(r, port), 3,
         f"No permission to open {port}; its rights give this user no access (see ls -l {port})."),
        ("module silent", r.cli.run("silent", "read", "--port", silent.port, "--json"), 4, None),
        ("cable pulled during the read", r.cli.run("pulled-read", "read", "--port", pulled.port, "--json"), 4, None),
    ]
    notes = []
    for what, result, status, cause in runs:
        if result is None:
            notes.append(f"{what}: not checked (run as root, where permission checks do not apply)")
            continue
        expect(result.status == status, f"{what}: {result.describe()}")
        value = result.json()
        if cause is not None:
            expect(value.get("messages", [])[:2] == [COULD_NOT_CONNECT.rstrip("\n"), cause],
                   f"{what}: the window's line and then the cause expected: {value.get('messages')}")
        notes.append(f"{what}: {status}")
    expect_status(held_human, 3)
    expect(held_human.err.startswith(COULD_NOT_CONNECT + f"Port {port} is in use by another program"),
           f"the terminal does not read the window's line and then the cause: {held_human.err!r}")
    expect(writes(pulled) == [], f"the module was written to: {writes(pulled)}")
    return "; ".join(notes)


def not_settings(r):
    """A settings read answered with no settings string fails the read (4)
    with the window's message; a write refuses before it sends anything, so
    the records' fallbacks never reach the module."""
    runs = [("network ERR", module(r, "module-net-err", "--network", "ERR"), "Failed to get Net config.\n"),
            ("monitoring empty line", module(r, "module-mon-empty", "--monitoring", ""),
             "Failed to get Monitoring config.\n")]
    for what, m, message in runs:
        read = r.cli.run("not-settings-read", "read", "--port", m.port, "--json")
        expect_status(read, 4)
        expect(says(read.json(), message), f"{what}: read says {read.json().get('messages')}, not {message!r}")
        write = r.cli.run("not-settings-write", "write", "--port", m.port, "--set", "primaryDNS=10.0.0.9", "--json")
        expect_status(write, 4)
        expect(says(write.json(), message), f"{what}: write says {write.json().get('messages')}, not {message!r}")
        expect(writes(m) == [], f"{what}: the module was written to: {writes(m)}")
    return "; ".join(what for what, _, _ in runs) + ": read and write 4, nothing sent"


def split_replies(r):
    """Replies whose LF comes after the read time-out, and replies that come
    glued to a stale POLL: read, write and read-back as with a sound line."""
    late = module(r, "module-late-lf", "--split-crlf", "--split-pause", "2300")
    value = r.cli.run("late-lf-read", "read", "--port", late.port, "--json").json()
    expect(value["ok"] and value.get("firmware") == MODULE["firmware"], f"read with late LFs: {value}")
    wrong = same_settings(value.get("settings", {}), SETTINGS)
    expect(not wrong, f"read with late LFs: settings (shown, held) {wrong}")
    glued = module(r, "module-glued-poll", "--glued-poll", "12", "--split-pause", "100")
    result = r.cli.run("glued-poll-write", "write", "--port", glued.port, "--set", "primaryDNS=10.0.0.9", "--json")
    expect_status(result, 0)
    value = result.json()
    expect(value.get("readback") == {"matches": True, "differences": []}, f"readback: {value.get('readback')}")
    sent = writes(glued)
    expect(sorted(sent) == [f"-d {NETWORK.replace('10.0.0.2,', '10.0.0.9,')}", f"-e {MONITORING}"],
           f"the module got {sent}")
    return "LF 2.3 s after its CR: read whole; stale POLL glued to each reply: written and read back"


# --- writing ----------------------------------------------------------------------------------


REFUSED = [
    ("primaryMonitorPort=70000", "Port must be from 1 to 65535\n"),
    ("primaryMonitorPort=30a0", "Port can only contain numbers\n"),
    ("accountCode=12a4", "Account code can only contain numbers\n"),
    ("pollTimeHours=25", "Poll hours must be less than 24\n"),
    ("monitorUser=a,b", "Username can not contain commas or control characters\n"),
    ("staticAddress=10.0.0.300", "Invalid Static IP Address\nnumbers must be 0 to 255"),
]


def refused_writes(r):
    m = plain(r)
    before = len(m.commands())
    for setting, message in REFUSED:
        result = r.cli.run("refused", "write", "--port", m.port, "--set", setting, "--json")
        expect_status(result, 5)
        value = result.json()
        expect(says(value, message), f"--set {setting}: messages {value['messages']}, not {message!r}")
    human = r.cli.run("refused-human", "write", "--port", m.port, "--set", REFUSED[0][0])
    expect_status(human, 5)
    expect(REFUSED[0][1].strip() in human.out + human.err, f"the message is not shown: {human.describe()}")
    expect(writes(m, before) == [], f"a refused write reached the module: {writes(m, before)}")
    return f"{len(REFUSED)} settings refused with the window's message; nothing sent"


def dry_run(r):
    m = plain(r)
    before = len(m.commands())
    # A monitoring key too: what would be written must not show the receiver password.
    dry = ["write", "--port", m.port, "--set", "primaryDNS=10.0.0.99", "--set", "accountCode=4321", "--dry-run"]
    value = r.cli.run("dry-run", *dry, "--json").json()
    expect(value["ok"] and value.get("written") is False
           and sorted(value.get("changed", [])) == ["accountCode", "primaryDNS"],
           f"the dry run's answer: {value}")
    human = r.cli.run("dry-run-human", *dry)
    expect_status(human, 0)
    expect("10.0.0.99" in human.out and "4321" in human.out,
           f"the dry run does not show what it would write: {human.out[:300]!r}")
    expect(writes(m, before) == [], f"a dry run wrote to the module: {writes(m, before)}")
    return None


def write_and_read_back(r):
    """--set of a network and a monitoring field: exactly these change, the
    rest goes back as the module gave it (the receiver password too, though
    the read never showed it), and the read-back matches."""
    m = module(r, "module-write")
    # --verbose: the diagnostics the secrets audit looks through hold the settings.
    result = r.cli.run("write", "--verbose", "write", "--port", m.port, "--set", "primaryDNS=10.0.0.9",
                       "--set", "primaryMonitorPort=4000", "--json")
    expect_status(result, 0)
    value = result.json()
    expect(value.get("written") is True, f"not written: {value}")
    expect(sorted(value.get("changed", [])) == ["primaryDNS", "primaryMonitorPort"], f"changed: {value}")
    expect(value.get("readback") == {"matches": True, "differences": []}, f"readback: {value.get('readback')}")
    network = NETWORK.replace("10.0.0.2,", "10.0.0.9,")
    monitoring = MONITORING.replace(",3000,", ",4000,")
    sent = writes(m)
    expect(sorted(sent) == [f"-d {network}", f"-e {monitoring}"], f"the module got {sent}")
    after = r.cli.run("read-after-write", "read", "--port", m.port, "--json").json()
    wrong = same_settings(after.get("settings", {}), SETTINGS | {"primaryDNS": "10.0.0.9", "primaryMonitorPort": "4000"})
    expect(not wrong, f"read after the write: (shown, expected) {wrong}")
    kept = kept_snapshots(r, "write-snapshots", result.home)
    reasons = [(k["why"], k["network"]) for k in kept]
    expect(reasons == [("before save", NETWORK + "\n"), ("read-out", NETWORK + "\n")],
           f"write kept (reason, network string) {reasons}")
    return "the module stored exactly the two edits; read back; snapshots of the read-out and before the save"


def restore(r):
    """A module written twice over is put back as its snapshots hold it: the
    default is the newest snapshot that differs from what it holds now, a
    dry run writes nothing, a chosen snapshot goes back byte for byte, and a
    snapshot of another module is refused."""
    m = module(r, "module-restore")
    changed = r.work / "restore-changes.json"
    changed.write_text(json.dumps({"primaryDNS": "10.0.0.9", "monitorPass": "NewPass55"}))
    first = r.cli.run("restore-first-read", "read", "--port", m.port)
    expect_status(first, 0)
    home = first.home
    expect_status(r.cli.run("restore-edit", "write", "--port", m.port, "--from", changed, home=home), 0)
    kept = kept_snapshots(r, "restore-kept", home)
    original = [k["id"] for k in kept if k["why"] == "read-out"]
    expect(len(original) == 1, f"the first read-out is not kept once: {kept}")

    before = len(m.commands())
    dry = r.cli.run("restore-dry-run", "restore", "--port", m.port, "--dry-run", "--json", home=home)
    expect_status(dry, 0)
    value = dry.json()
    expect(value.get("written") is False and value["snapshot"]["why"] == "before save"
           and sorted(value.get("changed", [])) == ["monitorPass", "primaryDNS"]
           and value.get("settings") == ["Primary DNS", "Password"], f"the dry run's answer: {value}")
    human = r.cli.run("restore-dry-run-human", "restore", "--port", m.port, "--dry-run", home=home)
    expect_status(human, 0)
    expect("primaryDNS: 10.0.0.9 -> 10.0.0.2" in human.out, f"the dry run does not show the change: {human.out!r}")
    for secret in (RECEIVER_PASSWORD, "NewPass55"):
        expect(secret not in dry.out + human.out + human.err, "a restore printed the receiver password")
    expect(writes(m, before) == [], f"a dry run wrote to the module: {writes(m, before)}")

    # Another module's snapshot, kept in the same store, is refused.
    other = module(r, "module-restore-other", "--firmware", MODULE["firmware"], "--mac", MODULE["mac"], "--serial",
                   "QV24000999", "--network", MODULE["network"], "--monitoring", MODULE["monitoring"],
                   contents=False)
    expect_status(r.cli.run("restore-other-read", "read", "--port", other.port, home=home), 0)
    others = r.cli.run("restore-other-kept", "snapshots", "--serial", "QV24000999", "--json", home=home).json()
    foreign = others["snapshots"][0]["id"]
    refused = r.cli.run("restore-foreign", "restore", "--port", m.port, "--snapshot", foreign, "--json", home=home)
    expect_status(refused, 2)
    expect(says(refused.json(), f"Snapshot {foreign} is not one of module {MODULE['serial']} (see ovrel-cli "
                                f"snapshots --port {m.port}).\nNothing was written."),
           f"the refusal says {refused.json()}")
    expect(writes(m, before) == [], f"a refused restore wrote to the module: {writes(m, before)}")

    done = r.cli.run("restore-by-id", "restore", "--port", m.port, "--snapshot", original[0], "--json", home=home)
    expect_status(done, 0)
    value = done.json()
    expect(value.get("written") is True and value.get("readback") == {"matches": True, "differences": []},
           f"the restore's answer: {value}")
    sent = writes(m, before)
    expect(sent == [f"-d {NETWORK}", f"-e {MONITORING}"], f"the module got {sent}, not the first strings")
    restored = len(m.commands())
    latest = kept_snapshots(r, "restore-kept-after", home)
    edited = NETWORK.replace("10.0.0.2,", "10.0.0.9,") + "\n"
    expect(latest[0]["why"] == "before save" and latest[0]["network"] == edited,
           f"no snapshot of the settings the restore replaced: {latest[0]}")

    # By default the newest snapshot that differs: the one the restore kept
    # before its save, so a second restore undoes the first.
    undo = r.cli.run("restore-undo-dry-run", "restore", "--port", m.port, "--dry-run", "--json", home=home).json()
    expect(undo["ok"] and undo["snapshot"]["id"] == latest[0]["id"]
           and undo["changed"] == ["primaryDNS", "monitorPass"], f"the default after a restore: {undo}")
    # A store that holds nothing else of the module than this read-out.
    fresh = r.cli.run("restore-fresh-store", "restore", "--port", m.port, "--json").json()
    expect(fresh["ok"] and fresh["written"] is False and fresh["changed"] == [], f"a fresh store: {fresh}")
    nothing = f"Nothing to restore: module {MODULE['serial']} holds the settings of every snapshot kept of it."
    expect(says(fresh, nothing), f"a fresh store: {fresh}")
    expect(writes(m, restored) == [], f"a dry run or a restore with nothing to restore wrote {writes(m, restored)}")
    return "dry run; by id: the first strings byte for byte, read back; a foreign id refused; undo; nothing to do"


def write_from_file(r):
    m = module(r, "module-write-file")
    path = r.work / "settings.json"
    path.write_text(json.dumps({"dhcp": True, "pollTimeHours": "12", "monitorFormat": "CSV IP"}))
    before = len(m.commands())
    result = r.cli.run("write-file", "write", "--port", m.port, "--from", path, "--json")
    expect_status(result, 0)
    value = result.json()
    expect(sorted(value.get("changed", [])) == ["dhcp", "pollTimeHours"], f"changed: {value}")
    expect(value.get("readback", {}).get("matches") is True, f"readback: {value.get('readback')}")
    sent = writes(m, before)
    expect(f"-d {NETWORK.replace('false,', 'true,', 1)}" in sent, f"the network string sent: {sent}")
    expect(f"-e {MONITORING.replace(',24,', ',12,')}" in sent, f"the monitoring string sent: {sent}")
    return "keys not in the file kept as the module had them"


def profile(settings, format="ovrel-settings-profile", version=1):
    """A settings profile as File, Export settings... writes it."""
    return json.dumps({"format": format, "version": version, "settings": settings}, indent=2)


def write_from_profile(r):
    """A profile the window exported, the receiver password in it, is taken
    as the window's form takes it: only what differs from the module is
    written, the password included, and the password is never printed. A
    profile of another version or format writes nothing."""
    m = module(r, "module-write-profile")
    password = "Pr0file" + os.urandom(3).hex()  # letters and digits, as the module keeps them
    path = r.work / "profile.json"
    path.write_text(profile(SETTINGS | {"primaryDNS": "10.0.0.9", "pollTimeMinutes": "30", "monitorPass": password}))
    before = len(m.commands())
    result = r.cli.run("write-profile", "write", "--port", m.port, "--from", path, "--json")
    expect_status(result, 0)
    value = result.json()
    expect(sorted(value.get("changed", [])) == ["monitorPass", "pollTimeMinutes", "primaryDNS"], f"changed: {value}")
    expect(value.get("readback") == {"matches": True, "differences": []}, f"readback: {value.get('readback')}")
    expect(password not in result.out + result.err, "the profile's receiver password was printed")
    network = NETWORK.replace("10.0.0.2,", "10.0.0.9,")
    monitoring = MONITORING.replace(",24,0,", ",24,30,").replace(f",{RECEIVER_PASSWORD},", f",{password},")
    sent = writes(m, before)
    expect(sorted(sent) == [f"-d {network}", f"-e {monitoring}"], f"the module got {sent}")

    refused = {
        "of another version": (profile({"primaryDNS": "10.0.0.8"}, version=2), "settings profile of version 2"),
        "of another format": (profile({"primaryDNS": "10.0.0.8"}, format="ovrel-other"), "not a settings profile"),
        "without settings": (json.dumps({"format": "ovrel-settings-profile", "version": 1}), "not a settings profile"),
        "with an unknown key": (profile({"primaryDNS": "10.0.0.8", "serial_no": "QV1"}), 'unknown setting "serial_no"'),
    }
    before = len(m.commands())
    for what, (text, reason) in refused.items():
        path.write_text(text)
        value = r.cli.run("write-profile-refused", "write", "--port", m.port, "--from", path, "--json")
        expect_status(value, 2)
        messages = " ".join(value.json().get("messages", []))
        expect(reason in messages, f"a profile {what}: {messages!r} does not say {reason!r}")
    expect(writes(m, before) == [], f"a refused profile wrote to the module: {writes(m, before)}")
    return "a profile's edits written, the password unprinted; " + ", ".join(refused) + ": 2, nothing written"


def write_keeps_what_the_form_does_not_show(r):
    """A module with both an address and a host name for each receiver: the
    form shows the addresses only, and a write of the account code leaves the
    host names, and everything else, as the module had them."""
    held = MONITORING.replace(",10.0.0.7,10.0.0.8,,,", ",10.0.0.7,10.0.0.8,rx1.example.com,rx2.example.com,")
    m = module(r, "module-host-names", "--monitoring", held)
    result = r.cli.run("write-host-names", "write", "--port", m.port, "--set", "accountCode=4321", "--json")
    expect_status(result, 0)
    value = result.json()
    expect(value.get("changed") == ["accountCode"], f"changed: {value}")
    expect(value.get("readback") == {"matches": True, "differences": []}, f"readback: {value.get('readback')}")
    sent = writes(m)
    expect(sent == [f"-d {NETWORK}", f"-e {held.replace('true,1234,', 'true,4321,', 1)}"], f"the module got {sent}")
    return "host names beside the addresses kept"


def write_not_acknowledged(r):
    m = module(r, "module-refuse", "--refuse-settings")
    result = r.cli.run("not-acknowledged", "write", "--port", m.port, "--set", "primaryDNS=10.0.0.9", "--json")
    expect_status(result, 6)
    result.json()
    return None


def write_into_another_module(r):
    """The cable moved to another module, or pulled, between the read-out and
    the save: the serial number asked for again refuses the write; nothing is
    sent to the module."""
    problems = []
    # Six commands answered: the handshake and the read-out; the serial
    # number question of the save comes next.
    cases = [
        ("moved", ["--move-after", "6", "--moved-serial", "QV24000999"], 6,
         f"Another module is connected: serial {MODULE['serial']} was read, QV24000999 answers now.\n"),
        ("pulled", ["--pull-after", "6"], 4, "Failed to get Serial number.\n"),
    ]
    for name, options, status, message in cases:
        m = module(r, f"module-{name}", *options)
        result = r.cli.run(f"write-{name}", "write", "--port", m.port, "--set", "primaryDNS=10.0.0.9", "--json")
        try:
            expect_status(result, status)
            value = result.json()
            expect(says(value, message) and says(value, "Nothing was written.\n"),
                   f"messages {value.get('messages')}, not {message!r}")
            expect(value.get("written") is not True, f"said written: {value}")
            expect(writes(m) == [], f"the module got {writes(m)}")
            expect(m.commands().count("-i ") == 2, f"the serial number was not asked again: {m.commands()}")
        except Failure as e:
            problems.append(f"{name}: {e}")
    expect(not problems, "; ".join(problems))
    return "another module: status 6; no answer: status 4; nothing sent either way"


# --- the cloud --------------------------------------------------------------------------------


def under_fault(r, fault, undo, name, *args):
    """A run with the cloud given `fault` (an e2e command) for its length."""
    if fault:
        r.cloud.do(fault)
    try:
        return r.cli.run(name, *args)
    finally:
        if undo:
            r.cloud.do(undo)


def download(r):
    out = r.work / "downloaded.qv"
    result = r.cli.run("download", "--verbose", "download", "--out", out, *cloud_sign_in(r), "--json")
    expect_status(result, 0)
    value = result.json()
    served = r.package_from_cloud()
    expect(out.read_bytes() == served, "the file is not the package as the cloud serves it")
    expect(served != r.image.read_bytes(), "the cloud served the plain image")
    expect(value.get("version_name") == FIRMWARE_VERSION, f"version_name: {value}")
    expect(value.get("bytes") == len(served), f"bytes: {value.get('bytes')}, the package has {len(served)}")
    expect(os.path.realpath(str(value.get("file"))) == str(out.resolve()), f"file: {value.get('file')}")
    return f"{len(served)} bytes, as served"


def cloud_faults(r):
    """A download that fails leaves no file behind."""
    missing_dir = r.work / "no-such-dir" / "p.qv"
    faults = [
        ("wrong password", None, None, ["--email", r.email, "--password-file", r.wrong_password_file], 7),
        ("unknown account", None, None, ["--email", "nobody@example.com", "--password-file", r.password_file], 7),
        ("cloud down", "stop", "start", cloud_sign_in(r), 8),
        ("untrusted certificate", "untrusted", "start", cloud_sign_in(r), 8),
        ("package refused (500)", "refuse-package 500", None, cloud_sign_in(r), 8),
        ("tampered package", "tamper", "restore", cloud_sign_in(r), 9),
        ("short package", "short 50000", "restore", cloud_sign_in(r), 9),
        ("output folder missing", None, None, cloud_sign_in(r), 12),
        ("password file missing", None, None, ["--email", r.email, "--password-file", r.work / "no-password"], 12),
        ("password file others may read", None, None, ["--email", r.email, "--password-file", r.open_password_file], 2),
    ]
    for i, (what, fault, undo, sign_in, status) in enumerate(faults):
        out = missing_dir if what == "output folder missing" else r.work / f"fault-{i}.qv"
        result = under_fault(r, fault, undo, "download-fault", "download", "--out", out, *sign_in, "--json")
        expect(result.status == status, f"{what}: {result.describe()}")
        result.json()
        expect(not out.exists(), f"{what}: the file was kept")
        if what == "password file others may read":
            expect(any("chmod 600" in m for m in result.json().get("messages", [])),
                   f"{what}: the message does not say how to mend it: {result.describe()}")
    return "; ".join(f"{f[0]}: {f[4]}" for f in faults) + "; no file kept"


def password_from_terminal(r):
    out = r.work / "typed.qv"
    result = r.cli.run("typed-password", "download", "--out", out, "--email", r.email, "--json",
                       stdin_tty_text=r.password)
    expect_status(result, 0)
    expect(out.exists(), "nothing downloaded with the typed password")
    expect(r.password not in result.err, "the typed password was echoed on the terminal")
    return None


# --- updating ---------------------------------------------------------------------------------


def sealed(r):
    """The package as the cloud serves it, fetched by the test itself, so that
    the update cases do not rest on the CLI's download."""
    path = r.work / "sealed.qv"
    if not path.exists():
        path.write_bytes(r.package_from_cloud())
    return path


def loader_verdicts(m, sessions):
    """The boot loader's verdicts once it has given this many: it gives one
    when its session has ended, which may be a moment after the program's."""
    try:
        wait_for("the boot loader's verdict", lambda: len(m.loader_sessions()) >= sessions, 10)
    except WaitTimedOut:
        pass  # the verdicts so far tell what went wrong
    return m.loader_sessions()


def expect_delivered(m, sessions):
    """The boot loader's session number `sessions` received the image."""
    verdicts = loader_verdicts(m, sessions)
    expect(len(verdicts) == sessions and m.received_the_image(),
           f"the boot loader did not receive the image: {verdicts}, {m.loader_reports()[-1:]}")


def booted(module, since):
    return module.commands()[since:].count("-m ") + module.commands()[since:].count("-m")


def update_from_package(r):
    m = module(r, "module-update", "--image", r.image)
    result = r.cli.run("update-package", "update", "--port", m.port, "--package", sealed(r), "--json")
    expect_status(result, 0)
    value = result.json()
    got = {k: value.get(k) for k in ("mac_address", "serial_no", "firmware_before")}
    wanted = {"mac_address": MODULE["mac"], "serial_no": MODULE["serial"], "firmware_before": MODULE["firmware"]}
    expect(got == wanted, f"the answer {got}, the module {wanted}")
    expect(isinstance(value.get("seconds"), (int, float)) and value["seconds"] > 0, f"seconds: {value}")
    expect_delivered(m, 1)
    kept = kept_snapshots(r, "update-snapshots", result.home)
    got = [(k["why"], k["firmware"], k["network"]) for k in kept]
    expect(got == [("before update", MODULE["firmware"], NETWORK + "\n")], f"update kept {got}")
    # For a person whose stderr is a file or a pipe: lines, no terminal controls.
    human = r.cli.run("update-package-human", "update", "--port", m.port, "--package", sealed(r))
    expect_status(human, 0)
    expect_delivered(m, 2)
    lines = human.err.splitlines()
    expect(len([line for line in lines if "%" in line]) >= 2, f"no progress lines on stderr: {human.err[:300]!r}")
    expect("\r" not in human.err and "\x1b" not in human.err,
           f"progress to a pipe holds CR or ESC: {human.err[:200]!r}")
    return "the image byte for byte; progress to the pipe as plain lines"


def package_swapped_during_update(r):
    """The kept package is rewritten while the module takes its image (a
    script, another user of the folder): the module still gets the image that
    was verified at the start, and the file keeps what was written to it."""
    m = module(r, "module-update-swap", "--image", r.image)
    path = r.work / "swapped.qv"
    path.write_bytes(sealed(r).read_bytes())
    other = bytes(b ^ 0x5A for b in path.read_bytes())
    frames = m.image_frames()

    def swap():
        try:
            wait_for("the transfer under way", lambda: m.image_frames() > frames + 20, 60)
            path.write_bytes(other)
        except WaitTimedOut:
            pass  # the run below fails on its own then

    swapper = threading.Thread(target=swap)
    swapper.start()
    result = r.cli.run("update-swapped", "update", "--port", m.port, "--package", path, "--json")
    swapper.join()
    expect_status(result, 0)
    expect(path.read_bytes() == other, "the package file was not swapped during the transfer")
    expect_delivered(m, 1)
    return "the verified image byte for byte; the file read once"


def update_progress_on_terminal(r):
    m = module(r, "module-update-tty", "--image", r.image)
    result = r.cli.run("update-tty", "update", "--port", m.port, "--package", sealed(r), stderr_tty=True)
    expect_status(result, 0)
    expect(result.err.count("\r") >= 2, f"no bar redrawn on the terminal: {result.err[:300]!r}")
    expect_delivered(m, 1)
    return None


def tampered_packages(r):
    """A package that does not verify never reaches the module: it is not
    even sent into its boot loader."""
    m = module(r, "module-tampered", "--image", r.image)
    sealed_bytes = sealed(r).read_bytes()
    flipped = bytearray(sealed_bytes)
    flipped[len(flipped) // 2] ^= 0x01
    packages = {"one byte flipped": bytes(flipped), "cut short": sealed_bytes[: len(sealed_bytes) // 2],
                "the plain image": r.image.read_bytes(), "empty": b""}
    before = len(m.commands())
    for what, data in packages.items():
        path = r.work / f"tampered-{what.replace(' ', '-')}.qv"
        path.write_bytes(data)
        result = r.cli.run("tampered", "update", "--port", m.port, "--package", path, "--json")
        expect(result.status == 9, f"{what}: {result.describe()}")
        result.json()
    # A file far larger than any package (sparse: no disk is used) is refused
    # after reading no more than the limit, at once and in little memory.
    huge = r.work / "tampered-huge.qv"
    with open(huge, "wb") as f:
        f.truncate(1 << 30)
    result = r.cli.run("tampered", "update", "--port", m.port, "--package", huge, "--json")
    expect(result.status == 9 and result.seconds < 5, f"a 1 GiB file: {result.describe()}")
    huge.unlink()
    # Checked before anything goes to the module: it hears nothing at all.
    expect(m.commands()[before:] == [] and m.loader_sessions() == [],
           f"the module got {m.commands()[before:]} for packages that do not verify")
    return ", ".join(packages) + ", a 1 GiB file: 9; nothing sent to the module"


def update_from_cloud(r):
    m = module(r, "module-update-cloud", "--image", r.image)
    result = r.cli.run("update-cloud", "--verbose", "update", "--port", m.port, *cloud_sign_in(r), "--json")
    expect_status(result, 0)
    value = result.json()
    expect(value.get("firmware_version") == FIRMWARE_VERSION, f"firmware_version: {value}")
    expect(value.get("firmware_before") == MODULE["firmware"], f"firmware_before: {value}")
    expect_delivered(m, 1)
    return None


def update_when_latest(r):
    """A module that runs the cloud's latest firmware is left alone, unless
    --force."""
    m = module(r, "module-latest", "--firmware", FIRMWARE_VERSION, "--image", r.image)
    update = ["update", "--port", m.port, *cloud_sign_in(r), "--json"]
    value = r.cli.run("update-latest", *update).json()
    expect(value["ok"] and value.get("updated") is False, f"the answer for a module on the latest: {value}")
    expect(booted(m, 0) == 0, "a module on the latest firmware was sent into its boot loader")
    result = r.cli.run("update-forced", *update, "--force")
    expect_status(result, 0)
    expect_delivered(m, 1)
    return "left alone; with --force, updated"


def update_faults(r):
    pulled = module(r, "module-loader-pull", "--image", r.image, "--loader-pull", "40")
    idle = module(r, "module-update-faults", "--image", r.image)
    result = r.cli.run("loader-pull", "update", "--port", pulled.port, "--package", sealed(r), "--json")
    expect(result.status == 10, f"cable pulled during the transfer: {result.describe()}")
    result.json()
    verdicts = loader_verdicts(pulled, 1)
    expect(verdicts == ["loader: transfer failed"], f"the loader's verdicts: {verdicts}")
    before = len(idle.commands())
    for what, sign_in, fault, status in (
            ("wrong password", ["--email", r.email, "--password-file", r.wrong_password_file], None, 7),
            ("cloud down", cloud_sign_in(r), "stop", 8)):
        result = under_fault(r, fault, fault and "start", "update-fault", "update", "--port", idle.port, *sign_in,
                             "--json")
        expect(result.status == status, f"{what}: {result.describe()}")
        result.json()
    expect(booted(idle, before) == 0, "the module was sent into its boot loader")
    return "cable pulled at frame 40: 10; wrong password: 7; cloud down: 8, module not booted"


# --- the device service -----------------------------------------------------------------------


def module_received(m, letter):
    """The arguments of every `-<letter>` command the module received."""
    return [c[3:] for c in m.commands() if c.startswith(f"-{letter} ")]


def base64_lines(text):
    """The Base64 body lines of PEM text, however its line ends were sent."""
    return re.findall(r"[A-Za-z0-9+/=]{40,}", text)


def refused_again(r, name, command, m, *options):
    """The same registration or activation a second time: the service refuses
    it, and the code it answered is told. Gives the code."""
    result = r.cli.run(name, command, "--port", m.port, *cloud_sign_in(r), *options, "--json")
    expect_status(result, 11)
    value = result.json()
    code = value.get("result")
    expect(isinstance(code, int) and code != 200 and str(code) in " ".join(value["messages"]),
           f"{name}: the service's code is not told: {value}")
    return code


def provision(r):
    # A MAC address of another form from the service is refused before the
    # module is written to.
    bad = module(r, "module-provision-bad-mac", "--serial", "QV24000780", contents=False)
    result = under_fault(r, "bad-register-mac", None, "provision-bad-mac", "provision", "--port", bad.port,
                         *cloud_sign_in(r), "--json")
    expect_status(result, 11)
    expect(writes(bad) == [], f"a malformed MAC from the service was written: {writes(bad)}")

    by_serial = module(r, "module-provision", "--serial", "QV24000777", contents=False)
    result = r.cli.run("provision", "provision", "--port", by_serial.port, *cloud_sign_in(r), "--json")
    expect_status(result, 0)
    value = result.json()
    given = value.get("mac_address", "")
    expect(value.get("result") == 200 and value.get("serial_no") == "QV24000777", f"the answer: {value}")
    expect(re.fullmatch(r"70:B3:D5:00:[0-9A-F]{2}:[0-9A-F]{2}", given or ""), f"not the service's MAC: {value}")
    expect(value.get("mac_written") is True and module_received(by_serial, "k") == [given],
           f"the service's MAC was not written: {value}, module got {module_received(by_serial, 'k')}")
    # Again: registered already, and the module holds the service's MAC.
    value = r.cli.run("provision-again", "provision", "--port", by_serial.port, *cloud_sign_in(r), "--json").json()
    expect(value.get("ok") and value.get("result") == 409 and value.get("already_registered") is True
           and value.get("mac_address") == given and value.get("mac_written") is False
           and module_received(by_serial, "k") == [given], f"provision again: {value}")

    by_mac = module(r, "module-provision-mac", "--serial", "QV24000778", "--mac", "00:1A:2B:3C:4D:99",
                    contents=False)
    value = r.cli.run("provision-mac", "provision", "--port", by_mac.port, *cloud_sign_in(r), "--by-mac",
                      "--json").json()
    expect(value.get("ok") and value.get("mac_address") == "00:1A:2B:3C:4D:99", f"by MAC: {value}")
    expect(value.get("mac_written") is False and module_received(by_mac, "k") == [],
           f"a MAC was written though the service kept the module's: {value}")
    code = refused_again(r, "provision-mac-again", "provision", by_mac, "--by-mac")
    expect(code == 409, f"registering a MAC twice: the service's 409 is told as {code}")
    r.provisioned = [by_serial, by_mac]
    return (f"by serial: {given} written, again: 409, nothing to write; by MAC: kept, again: 11 with 409; "
            "a malformed MAC: 11, not written")


def provision_finished_after_a_failed_mac_write(r):
    """The module refuses the MAC address after the service registered it:
    the retry is told 409, gets the MAC address the service gave the first
    time, and writes it."""
    m = module(r, "module-provision-refused-mac", "--serial", "QV24000779", "--refuse-mac", "1", contents=False)
    first = r.cli.run("provision-mac-refused", "provision", "--port", m.port, *cloud_sign_in(r), "--json")
    expect_status(first, 6)
    offered = module_received(m, "k")
    given = offered[0] if len(offered) == 1 else ""
    expect(re.fullmatch(r"70:B3:D5:00:[0-9A-F]{2}:[0-9A-F]{2}", given), f"the first run offered {offered}")
    expect(first.json().get("mac_address") == given, f"the first run does not say which MAC: {first.json()}")
    retry = r.cli.run("provision-retry", "provision", "--port", m.port, *cloud_sign_in(r), "--json")
    expect_status(retry, 0)
    value = retry.json()
    expect(value.get("result") == 409 and value.get("already_registered") is True
           and value.get("mac_address") == given and value.get("mac_written") is True, f"the retry: {value}")
    expect(module_received(m, "k") == [given, given], f"the module got MAC writes {module_received(m, 'k')}")
    after = r.cli.run("provision-read-after", "read", "--port", m.port, "--json").json()
    expect(after.get("mac_address") == given, f"the module holds {after.get('mac_address')!r}, not {given}")
    return f"first run: 6 ({given} refused by the module); retry: 409 from the service, {given} written"


def request_cert(r):
    expect(len(getattr(r, "provisioned", [])) == 2, "no provisioned modules: the provision case did not pass")
    with_files, without = r.provisioned
    out_dir = r.work / "certs"
    out_dir.mkdir()
    # Refused before the cloud or the module is asked for anything: a key file
    # someone made there first (another user's, when run as root), and a
    # folder others may write to.
    planted = out_dir / "QV24000777.key"
    planted.write_text("theirs")
    if os.geteuid() == 0:
        os.chown(planted, 65534, 65534)
    open_dir = r.work / "open-certs"
    open_dir.mkdir()
    open_dir.chmod(0o777)
    for what, folder in (("a key file made by someone else", out_dir), ("a folder others may write to", open_dir)):
        before = len(with_files.commands())
        result = r.cli.run("request-cert-refused", "request-cert", "--port", with_files.port, *cloud_sign_in(r),
                           "--cert-out", folder, "--json")
        expect_status(result, 12)
        expect(not [c for c in with_files.commands()[before:] if c.startswith(WRITING)],
               f"{what}: the module was written to: {with_files.commands()[before:]}")
    expect(planted.read_text() == "theirs", "the planted key file was written into")
    planted.unlink()
    result = r.cli.run("request-cert", "request-cert", "--port", with_files.port, *cloud_sign_in(r),
                       "--cert-out", out_dir, "--json")
    expect_status(result, 0)
    value = result.json()
    expect(value.get("result") == 200 and value.get("serial_no") == "QV24000777"
           and value.get("cert_written") is True, f"the answer: {value}")
    cert, key = module_received(with_files, "b"), module_received(with_files, "c")
    expect(len(cert) == 1 and len(key) == 1, f"the module got certificates {len(cert)}, keys {len(key)}")
    r.material += cert + key
    for suffix, sent in ((".crt", cert[0]), (".key", key[0])):
        path = out_dir / f"QV24000777{suffix}"
        expect(path.exists(), f"{path.name} was not written")
        mode = stat.S_IMODE(path.stat().st_mode)
        expect(mode == 0o600, f"{path.name} has mode {mode:o}")
        r.exempt.add(path)
        lines = base64_lines(path.read_text())
        expect(lines and lines == base64_lines(sent), f"{path.name} is not what the module was given")

    # --verbose: the certificate and key stay out of the diagnostics too.
    result = r.cli.run("request-cert-no-files", "--verbose", "request-cert", "--port", without.port,
                       *cloud_sign_in(r), "--json")
    expect_status(result, 0)
    r.material += module_received(without, "b") + module_received(without, "c")
    # Only the record of the operation, which the secrets audit looks through.
    written = [p for p in result.written() if not audit.is_local_store(p)]
    expect(written == [], f"files written without --cert-out: {written}")
    refused_again(r, "request-cert-again", "request-cert", without)
    return ("stored in the module; files 0600 only with --cert-out; a planted key file or an open folder: 12, "
            "nothing sent; again: 11")


# --- signals -----------------------------------------------------------------------------------

# Ctrl+C, a kill, a closed terminal or SSH session, Ctrl+\.
END_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)


class LogCount:
    """How often a text has appeared in a module's log since the object was
    made, reading only what the log gained (a transfer's log grows by
    megabytes)."""

    def __init__(self, m, text):
        self.path, self.text = m.err_path, text.encode()
        self.offset, self.count, self.rest = self.path.stat().st_size, 0, b""

    def __call__(self):
        with open(self.path, "rb") as log:
            log.seek(self.offset)
            new = log.read()
        self.offset += len(new)
        data = self.rest + new
        self.count += data.count(self.text)
        self.rest = data[-(len(self.text) - 1):] if len(self.text) > 1 else b""
        return self.count


def arrived(m, prefix, since):
    return lambda: any(c.startswith(prefix) for c in m.commands()[since:])


def ended_by(result, signum, what):
    """The run ended by the signal itself, as the program would have without
    catching it, and left no working folder behind."""
    expect(result.status == -signum, f"{what}: not ended by {signum.name}; {result.describe()}")
    left = sorted(str(p.relative_to(result.tmp)) for p in result.tmp.rglob("*"))
    expect(not left, f"{what}: left in TMPDIR: {left}")


def signals_outside_writes(r):
    """During the read before a boot nothing is being written: the program
    ends at once, and the working folder with the opened image goes."""
    slowest = 0.0
    for signum in END_SIGNALS:
        # A module of its own each: the one before was left mid-exchange, its
        # late reply still on the line, as a real one would be.
        m = module(r, f"module-signal-read-{signum.name}", "--image", r.image, "--reply-delay", "400")
        before = len(m.commands())
        result = r.cli.run_signalled(f"signal-read-{signum.name}", signum, arrived(m, "-r", before), "update",
                                     "--port", m.port, "--package", sealed(r), "--json")
        ended_by(result, signum, f"{signum.name} during the read")
        expect(result.after_signal < 1.0, f"{signum.name} during the read: ended {result.after_signal:.1f} s later")
        expect(booted(m, before) == 0, f"{signum.name} during the read: the module was sent into its boot loader")
        slowest = max(slowest, result.after_signal)
    return f"each ended by its signal within {slowest:.2f} s; no boot, no working folder left"


def signals_during_a_save(r):
    """A signal that comes between the save's two strings: the second still
    goes, then the program ends by the signal."""
    m = module(r, "module-signal-save", "--reply-delay", "400")
    for i, signum in enumerate(END_SIGNALS):
        before = len(m.commands())
        dns = f"10.0.0.{20 + i}"
        result = r.cli.run_signalled(f"signal-save-{signum.name}", signum, arrived(m, "-d ", before), "write",
                                     "--port", m.port, "--set", f"primaryDNS={dns}", "--json")
        ended_by(result, signum, f"{signum.name} during the save")
        sent = writes(m, before)
        expect(sent == [f"-d {NETWORK.replace('10.0.0.2,', dns + ',')}", f"-e {MONITORING}"],
               f"{signum.name} during the save: the module got {sent}")
    return "both strings stored each time, then ended by the signal"


def signals_during_a_transfer(r):
    """A signal at the hundredth image frame: the transfer goes on to its
    end, then the program ends by the signal, the opened image gone."""
    m = module(r, "module-signal-update", "--image", r.image)
    for i, signum in enumerate(END_SIGNALS):
        frames = LogCount(m, "host> image frame ")
        result = r.cli.run_signalled(f"signal-update-{signum.name}", signum, lambda: frames() >= 100, "update",
                                     "--port", m.port, "--package", sealed(r), "--json")
        ended_by(result, signum, f"{signum.name} during the transfer")
        expect_delivered(m, i + 1)
    return "the image byte for byte each time, then ended by the signal"


def signals_during_request_cert(r):
    """A signal between the certificate and the key: the key still goes."""
    for i, signum in enumerate(END_SIGNALS):
        serial = f"QV2400090{i}"
        m = module(r, f"module-signal-cert-{signum.name}", "--serial", serial, "--reply-delay", "400", contents=False)
        expect_status(r.cli.run(f"signal-cert-provision-{signum.name}", "provision", "--port", m.port,
                                *cloud_sign_in(r), "--json"), 0)
        before = len(m.commands())
        result = r.cli.run_signalled(f"signal-cert-{signum.name}", signum, arrived(m, "-b ", before), "request-cert",
                                     "--port", m.port, *cloud_sign_in(r), "--json")
        cert, key = module_received(m, "b"), module_received(m, "c")
        r.material += cert + key
        ended_by(result, signum, f"{signum.name} during request-cert")
        expect(len(cert) == 1 and len(key) == 1,
               f"{signum.name} during request-cert: the module got certificates {len(cert)}, keys {len(key)}")
    return "certificate and key stored each time, then ended by the signal"


# --- the figures ------------------------------------------------------------------------------


def update_time(r):
    """The benchmark image through the CLI to a module paced like a real
    line, and through the window the same way when there is a display."""
    import cli_window  # needs the accessibility bindings only here

    m = module(r, "module-wire", "--wire", "--image", r.image)
    result = r.cli.run("update-wire", "update", "--port", m.port, *cloud_sign_in(r), "--json")
    expect_status(result, 0)
    expect_delivered(m, 1)
    r.figures["CLI update, 256 KiB image, paced line: process (s)"] = round(result.seconds, 1)
    r.figures["CLI update, 256 KiB image, paced line: its own \"seconds\""] = result.json().get("seconds")
    if not os.environ.get("DISPLAY"):
        return f"CLI {result.seconds:.1f} s; the window not timed (no display)"
    # The port dialog's list is short again without the other modules' ports,
    # as on an installer's machine; a long one may reach beyond the screen.
    for name, other in modules(r).items():
        if other is not m:
            other.stop()
    window = cli_window.update_seconds(r, m)
    r.figures["Window update, 256 KiB image, paced line: Update firmware to the completion message (s)"] = round(
        window, 1)
    return f"CLI {result.seconds:.1f} s, window {window:.1f} s"


CASES = [
    ("Help, version and command-line errors", help_and_usage),
    ("Settings files that cannot be used", bad_settings_files),
    ("ports lists the module's port", ports),
    ("read --json against the module", read_json),
    ("read: the receiver password hidden unless asked for", read_human),
    ("read keeps a snapshot; snapshots lists it", snapshots),
    ("The local store cannot be opened, or is damaged", store_trouble),
    ("A hostile serial number", hostile_serial),
    ("Port not there, held, without rights, module silent, cable pulled", port_faults),
    ("A settings read answered with no settings string", not_settings),
    ("Replies split late or glued to a stale POLL", split_replies),
    ("write refused by the checks", refused_writes),
    ("write --dry-run", dry_run),
    ("write --set, read-back", write_and_read_back),
    ("restore: dry run, by id, another module's id, undo, nothing to restore", restore),
    ("write --from a file", write_from_file),
    ("write --from a settings profile", write_from_profile),
    ("write: what the form does not show is kept", write_keeps_what_the_form_does_not_show),
    ("write not acknowledged by the module", write_not_acknowledged),
    ("write: the cable moved to another module, or pulled, before the save", write_into_another_module),
    ("download", download),
    ("download: sign-in, cloud and file faults", cloud_faults),
    ("Password typed at the terminal", password_from_terminal),
    ("update --package", update_from_package),
    ("update --package, the file rewritten during the transfer", package_swapped_during_update),
    ("update: progress on a terminal", update_progress_on_terminal),
    ("update: packages that do not verify", tampered_packages),
    ("update from the cloud", update_from_cloud),
    ("update: a module on the latest firmware, --force", update_when_latest),
    ("update: cable pulled, wrong password, cloud down", update_faults),
    ("provision", provision),
    ("provision: finished after a failed MAC write", provision_finished_after_a_failed_mac_write),
    ("request-cert", request_cert),
    ("Signals outside a write end the program at once", signals_outside_writes),
    ("Signals during a save wait for its second string", signals_during_a_save),
    ("Signals during a transfer wait for its end", signals_during_a_transfer),
    ("Signals during request-cert wait for the key", signals_during_request_cert),
]

# The record of operations, in a file of its own; the figures last.
import cli_history  # noqa: E402  (needs the helpers above)

CASES += cli_history.CASES + [("Update time: CLI and window", update_time)]
