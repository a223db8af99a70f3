"""The ovrel-cli process cases of the record of operations: what each
command leaves in it, how history lists, exports and prunes it, and the
started row a killed process leaves."""

import csv
import hashlib
import io
import json
import os
import pwd
import signal
import socket

from cli_cases import REFUSED, LogCount, expect, expect_status, module, sealed
from harness import MODULE, RECEIVER_PASSWORD

MODULE_FAILURE_START = "Failed to connect to the module."
FIELDS = ["id", "started_at", "ended_at", "duration_ms", "operation", "outcome", "message", "operator", "host",
          "tool_version", "port", "adapter_vendor_id", "adapter_product_id", "adapter_serial", "serial", "mac",
          "firmware_before", "firmware_after", "settings_digest_before", "settings_digest_after", "snapshot_id"]


def digest(network, monitoring):
    """The record's digest of the two strings as the module sends them."""
    return hashlib.sha256((network + "\n" + monitoring + "\n").encode()).hexdigest()


def history(r, name, home, *options):
    """The records under this HOME, newest first, from history --json: one
    object per line, each with every field."""
    result = r.cli.run(name, "history", "--json", *options, home=home)
    expect_status(result, 0)
    lines = result.out.splitlines()
    records = [json.loads(line) for line in lines]
    for record in records:
        expect(sorted(record) == sorted(FIELDS), f"{name}: a record with the fields {sorted(record)}")
    expect(RECEIVER_PASSWORD not in result.out, f"{name}: the receiver password is in the history")
    return records


def history_of_commands(r):
    """read, write and a write the checks refuse: one record each, newest
    first, with who, where, what the module was and held, and the outcome."""
    m = module(r, "module-history")
    read = r.cli.run("history-read", "read", "--port", m.port, "--json")
    expect_status(read, 0)
    home = read.home
    expect_status(r.cli.run("history-write", "write", "--port", m.port, "--set", "primaryDNS=10.0.0.9", "--json",
                            home=home), 0)
    setting, refusal = REFUSED[0]
    expect_status(r.cli.run("history-refused", "write", "--port", m.port, "--set", setting, "--json", home=home), 5)

    records = history(r, "history-json", home)
    shape = [(x["operation"], x["outcome"]) for x in records]
    expect(shape == [("save", "refused by the checks"), ("save", "done"), ("read-out", "done")],
           f"the records (operation, outcome): {shape}")
    refused, saved, read_out = records
    before = digest(MODULE["network"], MODULE["monitoring"])
    after = digest(MODULE["network"].replace("10.0.0.2,", "10.0.0.9,"), MODULE["monitoring"])
    for x in records:
        expect(x["operator"] == pwd.getpwuid(os.getuid()).pw_name and x["host"] == socket.gethostname()
               and x["port"] == m.port and x["serial"] == MODULE["serial"] and x["mac"] == MODULE["mac"]
               and x["firmware_before"] == MODULE["firmware"] and x["tool_version"]
               and x["ended_at"] >= x["started_at"] and isinstance(x["duration_ms"], int),
               f"a record of {x['operation']}: {x}")
    # The refused write read what the write before it had left.
    expect([x["settings_digest_before"] for x in records] == [after, before, before],
           f"the digests before: {[x['settings_digest_before'] for x in records]}")
    expect(read_out["settings_digest_after"] == before and saved["settings_digest_after"] == after,
           f"the digests after: read-out {read_out['settings_digest_after']}, save {saved['settings_digest_after']}")
    expect(isinstance(read_out["snapshot_id"], int) and saved["snapshot_id"] > read_out["snapshot_id"],
           f"the snapshots the records relate to: {read_out['snapshot_id']}, {saved['snapshot_id']}")
    expect(refusal.strip() in refused["message"] and "Nothing was written." in refused["message"],
           f"the refused write's message: {refused['message']!r}")

    by_mac = history(r, "history-by-mac", home, "--serial", MODULE["mac"])
    expect([x["id"] for x in by_mac] == [x["id"] for x in records], f"by MAC address: {by_mac}")
    expect(history(r, "history-other", home, "--serial", "QV00000000") == [], "another module's records")
    expect(history(r, "history-future", home, "--since", "2999-01-01") == [], "records of the future")
    expect(len(history(r, "history-today", home, "--since", read_out["started_at"][:10])) == 3, "since today")
    for name, options in (("bad-date", ["--since", "yesterday"]), ("json-and-csv", ["--json", "--csv"]),
                          ("prune-with-serial", ["--prune-before", "2026-01-01", "--serial", "QV1"])):
        expect_status(r.cli.run(f"history-usage-{name}", "history", *options, home=home), 2)
    human = r.cli.run("history-human", "history", home=home)
    expect_status(human, 0)
    expect(human.out.count(MODULE["serial"]) == 3 and refusal.strip() in human.out,
           f"history for a person: {human.out[:600]!r}")

    # A restore of the read-out's snapshot undoes the write: one record of its own.
    expect_status(r.cli.run("history-restore", "restore", "--port", m.port, "--snapshot",
                            str(read_out["snapshot_id"]), "--json", home=home), 0)
    restored = history(r, "history-after-restore", home)[0]
    expect((restored["operation"], restored["outcome"]) == ("restore", "done")
           and restored["settings_digest_before"] == after and restored["settings_digest_after"] == before,
           f"the restore's record: {restored}")
    return "read, write, a refused write and a restore: a record each with its outcome, digests and snapshots"


def history_of_failures(r):
    """A cable pulled during the transfer, and a package that does not
    verify: the record says so with the message the person was shown."""
    pulled = module(r, "module-history-pull", "--image", r.image, "--loader-pull", "40")
    result = r.cli.run("history-loader-pull", "update", "--port", pulled.port, "--package", sealed(r), "--json")
    expect_status(result, 10)
    home = result.home
    flipped = bytearray(sealed(r).read_bytes())
    flipped[len(flipped) // 2] ^= 0x01
    path = r.work / "history-tampered.qv"
    path.write_bytes(bytes(flipped))
    tampered = r.cli.run("history-tampered", "update", "--port", pulled.port, "--package", path, "--json", home=home)
    expect_status(tampered, 9)
    told = tampered.json()["messages"]

    records = history(r, "history-failures", home)
    shape = [(x["operation"], x["outcome"]) for x in records]
    expect(shape == [("firmware update", "failed"), ("firmware update", "module stopped answering")],
           f"the records (operation, outcome): {shape}")
    expect(all(text in records[0]["message"] for text in told) and told,
           f"the tampered package's record says {records[0]['message']!r}, the person was told {told}")
    expect(records[0]["serial"] == "" and records[0]["firmware_after"] == "",
           f"a package refused before the module was asked: {records[0]}")
    expect(records[1]["message"].startswith(MODULE_FAILURE_START) and records[1]["serial"] == MODULE["serial"]
           and records[1]["firmware_after"] == "", f"the pulled cable's record: {records[1]}")
    return "pulled cable: module stopped answering; tampered package: failed, with its message"


def history_of_a_killed_update(r):
    """kill -9 in the middle of a transfer: the record's started row stays."""
    m = module(r, "module-history-kill", "--image", r.image)
    frames = LogCount(m, "host> image frame ")
    result = r.cli.run_signalled("history-killed", signal.SIGKILL, lambda: frames() >= 50, "update", "--port",
                                 m.port, "--package", sealed(r), "--json")
    expect(result.status == -signal.SIGKILL, f"not killed: {result.describe()}")
    records = history(r, "history-killed-list", result.home)
    expect([(x["operation"], x["outcome"], x["ended_at"]) for x in records] == [("firmware update", "started", "")],
           f"after kill -9: {records}")
    return "the started row of the firmware update stays"


def history_of_an_interrupted_read(r):
    """Ctrl+C or a kill during a read: the program ends at once, and its
    record ends as cancelled, not left started as after kill -9."""
    for signum in (signal.SIGINT, signal.SIGTERM):
        m = module(r, f"module-history-{signum.name}", "--reply-delay", "400")
        before = len(m.commands())
        result = r.cli.run_signalled(f"history-{signum.name}", signum,
                                     lambda: any(c.startswith("-r") for c in m.commands()[before:]), "read",
                                     "--port", m.port, "--json")
        expect(result.status == -signum, f"{signum.name}: not ended by it: {result.describe()}")
        records = history(r, f"history-{signum.name}-list", result.home)
        expect([(x["operation"], x["outcome"]) for x in records] == [("read-out", "cancelled by the installer")]
               and records[0]["ended_at"] != "", f"after {signum.name} during a read: {records}")
    return "Ctrl+C and a kill end the record as cancelled by the installer"


def history_export_and_prune(r):
    """The CSV opens as a spreadsheet reads it, a serial number with a comma
    and a quote included; pruning deletes the records and the snapshots."""
    odd = 'QV"24,0001'
    m = module(r, "module-history-csv", "--firmware", MODULE["firmware"], "--mac", MODULE["mac"], "--serial", odd,
               "--network", MODULE["network"], "--monitoring", MODULE["monitoring"], contents=False)
    read = r.cli.run("history-csv-read", "read", "--port", m.port, "--json")
    expect_status(read, 0)
    home = read.home
    export = r.cli.run("history-csv", "history", "--csv", home=home)
    expect_status(export, 0)
    expect(export.out.endswith("\r\n") and '"QV""24,0001"' in export.out, f"the CSV: {export.out[:600]!r}")
    rows = list(csv.reader(io.StringIO(export.out, newline="")))
    expect(rows[0] == FIELDS and len(rows) == 2, f"the CSV's rows: {rows}")
    row = dict(zip(rows[0], rows[1]))
    expect(row["serial"] == odd and row["operation"] == "read-out" and row["outcome"] == "done",
           f"the CSV's record: {row}")
    expect(RECEIVER_PASSWORD not in export.out, "the receiver password is in the export")

    pruned = r.cli.run("history-prune", "history", "--prune-before", "2999-01-01", "--json", home=home)
    expect_status(pruned, 0)
    expect(pruned.json().get("deleted") == 1, f"prune: {pruned.out!r}")
    expect(history(r, "history-after-prune", home) == [], "records left after the prune")
    snapshots = r.cli.run("history-snapshots-after-prune", "snapshots", "--serial", odd, "--json", home=home).json()
    expect(snapshots["snapshots"] == [], f"snapshots left after the prune: {snapshots}")
    return "RFC 4180 quoting read back by Python's csv; records and snapshots pruned"


CASES = [
    ("history: one record per command", history_of_commands),
    ("history: a pulled cable and a tampered package", history_of_failures),
    ("history: kill -9 during update leaves the started row", history_of_a_killed_update),
    ("history: Ctrl+C during a read ends the record as cancelled", history_of_an_interrupted_read),
    ("history: CSV export and prune", history_export_and_prune),
]
