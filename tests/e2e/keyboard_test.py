#!/usr/bin/env python3
"""Keyboard-only end-to-end run: the installer's whole day without a mouse.

Sign in, choose the port, Connect, edit a field, Save config (Escape on the
review first, then Enter), Update firmware, look into the menus and quit,
with key presses alone (xdotool key and type), against the local cloud and
one virtual module. What the windows show and where the focus is are read
through the accessibility interface; nothing is clicked. The X server has no
window manager to give a new window the keyboard, so the test does that
(xdotool windowfocus) where a desktop's window manager would.

Usage: keyboard_test.py --build-dir DIR --cloud-url https://127.0.0.1:PORT
                        --pki-dir DIR --artefacts DIR
"""

import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "accessibility"))
from bench import choose_port_by_keys, expect, on_private_bus, run_test, sign_in_by_keys  # noqa: E402

on_private_bus()

from desktop import Failure, wait_for  # noqa: E402
from harness import BOX, MAIN, REVIEW, Session, trace  # noqa: E402


def focused_control(window):
    return next((c for c in window.descendants() if c.focused and c.role != "frame"), None)


def wait_focus_on(window, role, name, what):
    """The keyboard focus lands on the named control; with no role and name,
    on any enabled control of the window (not nowhere)."""

    def there():
        control = focused_control(window)
        if control is None or not control.enabled:
            return False
        return role is None or (control.role == role and control.name == name)

    try:
        wait_for(what, there, 5)
    except Failure:
        control = focused_control(window)
        raise Failure(f"{what}: the focus is on {(control.role, control.name) if control else 'nothing'}") from None


def answer_box(s, key="Return"):
    """A message box comes up; the keyboard gives it its answer."""
    s.ui.x_window(BOX, 90)
    box = wait_for("the message box", s.alert, 5)
    texts = [t.strip() for t in box.texts()]
    s.ui.focus(BOX)
    s.ui.key(key)
    wait_for("the message box to close", lambda: s.alert() is None, 10)
    return texts


def run(bench):
    module = bench.module
    s = Session(bench, "keyboard")

    trace("sign in: the e-mail field has the caret; Tab, the password, Enter")
    sign_in_by_keys(s, bench.email, bench.password)
    trace("the port: the list has the focus; arrows choose, Enter is OK")
    choose_port_by_keys(s, module.port)

    main = s.main_window()
    s.ui.focus(MAIN)
    wait_focus_on(main, "push button", "Connect", "Connect focused when the window opens")

    trace("Alt+C: Connect")
    s.ui.key("alt+c")
    wait_for("the read-out (Save config enabled)", lambda: s.button("Save config").enabled, 20)
    # Connect greyed while the run goes on: the focus goes to the form's first
    # field, where the editing starts.
    wait_focus_on(main, "check box", "DHCP Enable", "the focus on the form after Connect")

    trace("Tab to Username and edit it")
    field = s.field("Username")
    s.ui.tab_to(field, limit=40)
    s.ui.key("ctrl+a")
    s.ui.type("stationtwo")
    wait_for("the edited Username", lambda: field.text == "stationtwo", 5)

    trace("Alt+S: the review; Escape cancels it, nothing is written")
    written = len([c for c in module.commands() if c.startswith("-e ")])
    s.ui.key("alt+s")
    s.ui.window(REVIEW, 15)
    s.ui.focus(REVIEW)
    s.ui.key("Escape")
    s.ui.gone(REVIEW, 10)
    expect(len([c for c in module.commands() if c.startswith("-e ")]) == written, "Escape on the review wrote")
    s.ui.focus(MAIN)
    expect(field.text == "stationtwo", "the edit was lost after Escape on the review")

    trace("Alt+S again, Enter writes")
    s.ui.key("alt+s")
    s.ui.window(REVIEW, 15)
    s.ui.focus(REVIEW)
    s.ui.key("Return")
    s.ui.gone(REVIEW, 10)
    texts = answer_box(s)
    expect(any(t.startswith("Update complete") for t in texts), f"the save ended with {texts}")
    expect(any(c.startswith("-e ") and ",stationtwo," in c for c in module.commands()),
           "the module did not get the edited Username")
    s.ui.focus(MAIN)
    wait_for("the end of the save's run", lambda: s.button("Connect").enabled, 20)
    wait_focus_on(main, "text", "Username", "the focus back in the field edited, after the message")

    trace("Alt+C, then Alt+U: Update firmware")
    s.ui.key("alt+c")
    wait_for("the read-out (Update firmware enabled)", lambda: s.button("Update firmware").enabled, 20)
    s.ui.key("alt+u")
    wait_for("the transfer under way", lambda: module.image_frames() > 20, 30)
    texts = answer_box(s, "Escape")  # Escape answers a message box as its OK does
    expect(any(t.startswith("Update complete") for t in texts), f"the update ended with {texts}")
    expect(module.received_the_image(), "the boot loader did not receive exactly the image")
    s.ui.focus(MAIN)
    wait_for("the end of the update's run", lambda: s.button("Connect").enabled, 20)
    wait_focus_on(main, None, None, "the focus on a control of the window after the update")

    trace("the menus from the keyboard: Alt+F, Alt+H, and File, Exit")
    for key, menu, items in (("alt+h", "Help", ("About",)), ("alt+f", "File", ("Settings...", "Quit", "Exit"))):
        s.ui.key(key)
        wait_for(f"the {menu} menu open",
                 lambda: any(c.role == "menu item" and c.name in items and c.showing
                             for c in main.find("menu", menu).descendants()), 5)
        s.ui.key("Escape")
    s.ui.key("alt+f")
    s.ui.key("Up")  # the last item: Exit
    s.ui.key("Return")
    s.wait_exit(time.monotonic(), 10)
    return "signed in, port chosen, connected, saved, updated and quit with keys alone"


if __name__ == "__main__":
    run_test("keyboard", __doc__, run)
