#!/usr/bin/env python3
"""Accessibility test: what a screen reader finds in the program's windows.

The real ovrel-config-tool runs against the local cloud and a virtual module,
with the accessibility bus (AT-SPI) of a D-Bus session of its own. The test
walks the tree of accessible objects of each window as a screen reader does
and checks that every control has the role and the name a reader says: each
field named by its label (without a colon), each button by its text, each
group box by its title, each list a table whose cells a reader goes
through; that no control of a shown window is unnamed; that
the status bar tells its text and announces each change; and that the
gauge's value follows the transfer of a firmware image.

Usage: accessibility_test.py --build-dir DIR --cloud-url https://127.0.0.1:PORT
                             --pki-dir DIR --artefacts DIR
"""

import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench import expect, on_private_bus, run_test  # noqa: E402

on_private_bus()

from desktop import Atspi, Failure, pump, wait_for  # noqa: E402
from harness import (  # noqa: E402
    COMPLETION, FIRMWARE_VERSION, FORM_LABELS, LOGIN, MODULE, PORTS, REVIEW, Session, trace,
)

# The roles of the objects an installer operates; each one shown must have a
# name.
CONTROL_ROLES = {
    "text", "password text", "check box", "combo box", "push button", "toggle button", "radio button",
    "spin button", "slider", "progress bar", "link", "list", "table",
}  # fmt: skip


def label_name(text):
    return text.rstrip().rstrip(":").rstrip()


# What each window must hold, as (role, name); more may be there.
LOGIN_OBJECTS = [
    ("text", "User Email"), ("password text", "Password"), ("push button", "Login"), ("panel", "Login"),
    ("push button", "Signup"),
]  # fmt: skip
PORT_OBJECTS = [("combo box", "Port"), ("panel", "Basics"), ("push button", "OK"), ("push button", "Cancel")]
MAIN_OBJECTS = (
    [("text", label_name(label)) for label in FORM_LABELS]
    + [
        ("check box", "DHCP Enable"), ("check box", "Enable CID Monitoring"),
        ("combo box", "Reporting format"), ("text", "Reporting format"),
        ("panel", "Network Config"), ("panel", "Monitoring Config"),
        ("push button", "Connect"), ("push button", "Save config"), ("push button", "Update firmware"),
        ("progress bar", "Progress"),
    ]
)  # fmt: skip
REVIEW_OBJECTS = [("push button", "Write to module"), ("push button", "Cancel")]
RESTORE = "Restore settings"
RESTORE_OBJECTS = [("table", "Snapshots, newest first"), ("push button", "Cancel"), ("push button", "Fill the form")]
HISTORY = "History"
HISTORY_OBJECTS = [
    ("text", "Serial number or MAC address"), ("table", "Records, newest first"), ("text", "Detail of the record"),
    ("push button", "Export CSV..."), ("push button", "Close"),
]  # fmt: skip
BOX_OBJECTS = [("push button", "OK")]


def shown_objects(window):
    return [(c.role, c.name, c) for c in window.descendants() if c.showing]


def check_window(window, expected):
    """Every expected object is there; no shown control lacks a name."""
    shown = shown_objects(window)
    pairs = [(role, name) for role, name, _ in shown]
    missing = [pair for pair in expected if pair not in pairs]
    expect(not missing, f"{window.name!r} lacks (role, name) {missing}; it has {pairs}")
    unnamed = [role for role, name, _ in shown if role in CONTROL_ROLES and not name]
    expect(not unnamed, f"{window.name!r} has controls without a name: {unnamed}")
    return shown


def check_labels(shown):
    """Each named field points at the label it is named by, so a reader can
    go from one to the other."""
    for role, name, control in shown:
        if role not in ("text", "password text", "check box", "combo box"):
            continue
        labels = []
        for relation in control.acc.get_relation_set() or []:
            if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
                labels += [relation.get_target(i) for i in range(relation.get_n_targets())]
        texts = [label_name(label.get_name() or "") for label in labels]
        expect(name in texts, f"the {role} {name!r} is labelled by {texts}, not by its label")


class StatusAnnouncements:
    """The name changes of status bars, as a screen reader hears of them."""

    def __init__(self):
        self.heard = []
        self.listener = Atspi.EventListener.new(self.on_event)
        self.listener.register("object:property-change:accessible-name")

    def on_event(self, event):
        try:
            if event.source.get_role_name() == "status bar":
                self.heard.append(event.source.get_name())
        except Exception:  # noqa: BLE001  (an object gone before its event was taken)
            pass


def cells_of(table):
    """The texts of the table's cells a screen reader can go through."""
    return [c.name for c in table.descendants() if c.role == "table cell" and c.name]


def check_restore_and_history(s):
    """File, Restore settings... (which lists the read-out's snapshot) and
    File, History... (which lists the read-out's record): their lists are
    tables a reader goes through cell by cell."""
    trace("the restore dialog")
    s.file_menu().click()
    s.menu_item(("Restore settings...",)).click()
    restore = s.ui.window(RESTORE, 15)
    check_window(restore, RESTORE_OBJECTS)
    snapshots = cells_of(restore.find("table", "Snapshots, newest first"))
    expect("read-out" in snapshots, f"the snapshot of the read-out is not read out: {snapshots}")
    restore.find("push button", "Cancel").click()
    s.ui.gone(RESTORE, 10)

    trace("the history window")
    s.file_menu().click()
    s.menu_item(("History...",)).click()
    history = s.ui.window(HISTORY, 15)

    record = {MODULE["serial"], "read-out", "done"}

    def listed():
        # The records come from a thread of the window's own, a moment later.
        tables = history.find_all("table", "Records, newest first")
        return tables[0] if tables and record <= set(cells_of(tables[0])) else None

    try:
        wait_for("the record of the read-out in the history", listed, 10)
    except Failure:
        tables = history.find_all("table")
        raise Failure(f"the read-out's record is not read out: {[(t.name, cells_of(t)) for t in tables]}") from None
    check_labels(check_window(history, HISTORY_OBJECTS))
    history.find("push button", "Close").click()
    s.ui.gone(HISTORY, 10)


def status_bar(window):
    return window.find("status bar")


def gauge_percent(bar):
    """The gauge's value as a percentage of its range."""
    bar.acc.clear_cache()
    low, high = Atspi.Value.get_minimum_value(bar.acc), Atspi.Value.get_maximum_value(bar.acc)
    return 100.0 * (Atspi.Value.get_current_value(bar.acc) - low) / (high - low)


def run(bench):
    s = Session(bench, "accessibility")
    login = s.ui.window(LOGIN, 30)
    trace("the sign-in dialog")
    check_labels(check_window(login, LOGIN_OBJECTS))
    s.sign_in(bench.email, bench.password)

    trace("the port dialog")
    ports = s.ui.window(PORTS)
    check_labels(check_window(ports, PORT_OBJECTS))
    s.choose_port(bench.module.port)

    trace("the main window")
    main = s.main_window()
    shown = check_window(main, MAIN_OBJECTS)
    check_labels([item for item in shown if item[1] != "Progress"])
    bar = status_bar(main)
    expect(bar.name == "Logged in as Demo Installer", f"the status bar says {bar.name!r}")
    menus = [c.name for c in main.descendants() if c.role == "menu"]
    expect("File" in menus and "Help" in menus, f"the menus are {menus}")

    heard = StatusAnnouncements()
    trace("Connect")
    s.button("Connect").act()
    wait_for("the read-out (Save config enabled)", lambda: s.button("Save config").enabled, 20)
    pump()
    expect(heard.heard, "no change of the status bar was announced during the read-out")
    check_restore_and_history(s)

    trace("an edit and the review of it")
    s.edit("Username", "stationtwo")
    s.button("Save config").click()
    review = s.ui.window(REVIEW, 15)
    check_window(review, REVIEW_OBJECTS)
    review.find("push button", "Cancel").click()
    s.ui.gone(REVIEW, 10)

    trace("Update firmware")
    gauge = main.find("progress bar")
    trace(f"the gauge's range: {Atspi.Value.get_minimum_value(gauge.acc)} to {Atspi.Value.get_maximum_value(gauge.acc)}")
    heard.heard.clear()
    s.button("Update firmware").act()
    samples = []  # (status percentage, gauge percentage)
    deadline = time.monotonic() + 90
    while s.alert() is None:
        expect(time.monotonic() < deadline, "the transfer did not end within 90 s")
        pump()
        bar.acc.clear_cache()
        status = bar.name
        if status.startswith("Loading ") and status.endswith("%"):
            samples.append((int(status[len("Loading "):-1]), gauge_percent(gauge)))
        time.sleep(0.1)
    loading = [h for h in heard.heard if h and h.startswith("Loading ")]
    expect(len(set(p for p, _ in samples)) >= 5, f"too few steps of the transfer seen: {samples}")
    expect(len(set(loading)) >= 5, f"too few steps of the transfer announced: {sorted(set(loading))}")
    # The status and the gauge are set one after the other: a look between
    # the two may find the gauge one step behind or ahead.
    apart = [(p, g) for p, g in samples if abs(p - g) > 2]
    expect(not apart, f"the gauge does not follow the status (status %, gauge %): {apart}")
    expect(all(0 <= g <= 100 for _, g in samples), f"the gauge left 0 to 100: {samples}")
    box = s.alert()
    check_window(box, BOX_OBJECTS)
    s.message(COMPLETION.format(mac=MODULE["mac"], serial=MODULE["serial"], version=FIRMWARE_VERSION), timeout=10)
    return f"{len(samples)} looks at the transfer, {len(set(loading))} steps announced"


if __name__ == "__main__":
    run_test("accessibility", __doc__, run)
