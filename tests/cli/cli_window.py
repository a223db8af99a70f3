"""The window's firmware update timed as the installer sees it: from the
Update firmware press to the completion message, driven through the
end-to-end test's Session (keys through xdotool, the window read back through
the accessibility interface)."""

import time

from cli_cases import expect_delivered
from harness import BOX, COMPLETION, FIRMWARE_VERSION, MODULE, Process, Session


class _SessionRun:
    """What a Session asks of the test that runs it."""

    def __init__(self, run):
        self.work = run.work
        self.build = run.build
        self.art = run.art
        self.sessions = []

    def shot(self, name):
        pass  # no screenshots: only the time is wanted here

    def shot_once(self, name):
        pass


def update_seconds(run, module):
    """Signs in through the window, reads `module` out and updates it;
    the seconds from the press to the completion message."""
    # An X server resets itself when its last client leaves; one client
    # stays connected while the window is driven.
    keeper = Process("x-keeper", ["xprop", "-root", "-spy"], run.logs)
    host = _SessionRun(run)
    session = Session(host, "window-update")
    try:
        session.sign_in(run.email, run.password)
        session.choose_port(module.port)
        session.connect_and_read()
        transfers = len(module.loader_sessions())
        pressed = time.monotonic()
        session.button("Update firmware").click()
        session.ui.x_window(BOX, 600)
        seconds = time.monotonic() - pressed
        completion = COMPLETION.format(mac=MODULE["mac"], serial=MODULE["serial"], version=FIRMWARE_VERSION)
        session.message(completion, timeout=5)
        expect_delivered(module, transfers + 1)
        session.close_window()
        return seconds
    finally:
        session.stop()
        keeper.stop()
