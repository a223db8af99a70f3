"""The program's windows as an installer meets them, for the end-to-end test.

Input goes in as an installer gives it: keys and mouse clicks through xdotool.
What the windows show is read back through the accessibility interface
(AT-SPI), which GTK, and so wxWidgets, serves: the texts of labels and fields,
whether a control is enabled, whether a check box is ticked, the text of a
message box. The X server has no window manager, so windows are focused
directly and never raised by one.
"""

import ctypes
import ctypes.util
import subprocess
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


class Failure(Exception):
    """What the test expected did not happen."""


def pump():
    """Lets the accessibility library take in the events that keep its view of
    the program (new windows, changed texts and states) up to date."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def walked_again(walk, tries=5):
    """walk(), made again from the top when an object it met went away: a
    window may replace its objects while we look at them (the port dialog
    lists the ports again twice a second), and a vanished object fails its
    calls."""
    for attempt in range(tries):
        try:
            return walk()
        except GLib.Error:
            if attempt == tries - 1:
                raise
            time.sleep(0.1)


def wait_for(what, predicate, timeout=15.0, interval=0.1):
    """Polls predicate until it gives a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        pump()
        try:
            value = predicate()
        except (GLib.Error, RuntimeError):
            value = None  # an object that went away between two looks
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, stdout=subprocess.DEVNULL)


class Control:
    """One accessible object of the program (a window, a field, a button)."""

    def __init__(self, accessible):
        self.acc = accessible
        self._role = None

    @property
    def role(self):
        if self._role is None:
            try:
                self._role = self.acc.get_role_name()  # an object never changes its role
            except GLib.Error:
                return ""  # gone while we looked: a window closing between the listing and now
        return self._role

    @property
    def name(self):
        try:
            self.acc.clear_cache()
            return self.acc.get_name() or ""
        except GLib.Error:
            return ""  # gone while we looked

    def _state(self, state):
        self.acc.clear_cache()  # states change under us; never trust a cached one
        return self.acc.get_state_set().contains(state)

    @property
    def enabled(self):
        return self._state(Atspi.StateType.ENABLED)

    @property
    def showing(self):
        return self._state(Atspi.StateType.SHOWING)

    @property
    def focused(self):
        return self._state(Atspi.StateType.FOCUSED)

    @property
    def checked(self):
        return self._state(Atspi.StateType.CHECKED)

    @property
    def text(self):
        text = self.acc.get_text_iface()
        return text.get_text(0, -1) if text is not None else self.name

    @property
    def chosen(self):
        """The entry a list shows as chosen: its selected item. The list's own
        name is the label that names it, as a screen reader says it."""
        self.acc.clear_cache()
        selection = self.acc.get_selection_iface()
        try:
            item = selection.get_selected_child(0) if selection is not None else None
        except GLib.Error:
            return ""  # gone while we looked
        return (item.get_name() or "") if item is not None else ""

    def children(self):
        # A child that went away between the count and the look is None.
        found = (self.acc.get_child_at_index(i) for i in range(self.acc.get_child_count()))
        return [Control(child) for child in found if child is not None]

    def descendants(self):
        """Every object below this one, in tree order."""

        def walk():
            found = []
            stack = list(reversed(self.children()))
            while stack:
                node = stack.pop()
                found.append(node)
                stack.extend(reversed(node.children()))
            return found

        return walked_again(walk)

    def find_all(self, role, name=None):
        return walked_again(
            lambda: [c for c in self.descendants() if c.role == role and (name is None or c.name == name) and c.showing]
        )

    def find(self, role, name=None):
        found = self.find_all(role, name)
        if not found:
            raise Failure(f"no {role} {name!r} in {self.role} {self.name!r}")
        return found[0]

    def box(self):
        rect = self.acc.get_extents(Atspi.CoordType.SCREEN)
        return rect.x, rect.y, rect.width, rect.height

    def centre(self):
        x, y, w, h = self.box()
        return x + w // 2, y + h // 2

    def click(self):
        x, y = self.centre()
        where = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True).stdout
        if f"X={x}\n" in where and f"Y={y}\n" in where:
            # Already there (the next box in the place of the last): a synced
            # move to where the pointer is would wait for a motion that never
            # comes.
            xdotool("click", "1")
        else:
            xdotool("mousemove", "--sync", str(x), str(y), "click", "1")

    def act(self):
        """Its first action (a button's press) through the accessibility
        interface, as assistive technology does it: no pointer, no focus."""
        return self.acc.do_action(0)

    def texts(self):
        """The texts of every label below this object, in tree order."""
        return [c.text for c in self.descendants() if c.role == "label" and c.showing]


class Desktop:
    """The top-level windows of a program started as `process` (a Popen)."""

    def __init__(self, process):
        self.process = process
        self.pid = process.pid

    def app(self):
        pump()
        desktop = Atspi.get_desktop(0)
        desktop.clear_cache()  # an application that registered since the last look
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == self.pid:
                    # Read afresh: a cached text or state may lag behind.
                    app.clear_cache()
                    return Control(app)
            except GLib.Error:
                continue
        return None

    def windows(self):
        app = self.app()
        if app is None:
            return []
        try:
            listed = app.children()
        except GLib.Error:
            return []  # a window went while it was listed: the next look lists again
        shown = []
        for w in listed:
            try:
                if w.showing:
                    shown.append(w)
            except GLib.Error:
                pass  # closed between the listing and the look at it
        return shown

    def window(self, name, timeout=15.0):
        """Waits for the shown top-level window with this title."""

        def look():
            if self.process.poll() is not None:
                raise Failure(f'the program ended (exit status {self.process.returncode}) before "{name}" came')
            return next((w for w in self.windows() if w.name == name), None)

        return wait_for(f'the window "{name}"', look, timeout)

    def gone(self, name, timeout=15.0):
        wait_for(f'the window "{name}" to close', lambda: all(w.name != name for w in self.windows()), timeout)

    @staticmethod
    def x_windows(title):
        """The X window ids of the windows with exactly this title."""
        found = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], capture_output=True, text=True)
        return found.stdout.split()

    @classmethod
    def x_window(cls, title, timeout=15.0):
        """The X window id of a window with exactly this title (xdotool search)."""

        def look():
            ids = cls.x_windows(title)
            return ids[-1] if ids else None

        return wait_for(f'an X window titled "{title}"', look, timeout)

    def focus(self, title):
        """Gives the keyboard to the window with this title; there is no window
        manager to do it."""
        xdotool("windowfocus", "--sync", self.x_window(title))
        time.sleep(0.2)

    @staticmethod
    def key(*keys):
        for k in keys:
            xdotool("key", "--clearmodifiers", k)
            time.sleep(0.05)

    @staticmethod
    def type(text):
        xdotool("type", "--delay", "15", text)

    def tab_to(self, control, limit=30):
        """Moves the keyboard focus with Tab until it reaches control."""
        for _ in range(limit):
            if control.focused:
                return
            self.key("Tab")
        raise Failure(f"Tab never reached the {control.role} {control.name!r}")

    @classmethod
    def close(cls, title):
        """Asks the window with this title to close, as its close box does:
        the WM_DELETE_WINDOW message of the window manager (there is none
        here to send it)."""
        send_delete_window(int(cls.x_window(title)))

    @classmethod
    def screenshot(cls, path, title=None):
        """The whole screen, or only the window with this title."""
        window = cls.x_window(title) if title else "root"
        subprocess.run(["import", "-window", window, str(path)], check=True)


def fields_beside(window, label_texts, role="text"):
    """field_beside for several labels at once, with one look at the window:
    {label text: control}."""
    nodes = window.descendants()
    labels = {}
    for node in nodes:
        if node.role == "label" and node.showing:
            text = node.text
            if text in label_texts and text not in labels:
                labels[text] = node.box()
    candidates = [(node, node.box()) for node in nodes if node.role == role and node.showing]
    found = {}
    for text in label_texts:
        if text not in labels:
            raise Failure(f'no label "{text}" in {window.name!r}')
        lx, ly, lw, lh = labels[text]
        row = ly + lh // 2
        beside = [(box[0], node) for node, box in candidates
                  if box[1] <= row <= box[1] + box[3] and box[0] >= lx + lw - 2]
        if not beside:
            raise Failure(f'no {role} beside the label "{text}"')
        found[text] = min(beside, key=lambda pair: pair[0])[1]
    return found


def field_beside(window, label_text, role="text"):
    """The control of the given role on the same row as, and right of, the
    shown label with this text; the form's fields carry no names of their own,
    so they are found as an installer finds them: by the label before them."""
    labels = [c for c in window.find_all("label") if c.text == label_text]
    if not labels:
        raise Failure(f'no label "{label_text}" in {window.name!r}')
    lx, ly, lw, lh = labels[0].box()
    row = ly + lh // 2
    best = None
    for control in window.find_all(role):
        x, y, w, h = control.box()
        if y <= row <= y + h and x >= lx + lw - 2:
            if best is None or x < best.box()[0]:
                best = control
    if best is None:
        raise Failure(f'no {role} beside the label "{label_text}"')
    return best


class _ClientMessage(ctypes.Structure):
    """XClientMessageEvent, padded to the size of an XEvent."""

    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
        ("pad", ctypes.c_long * 24),
    ]


def send_delete_window(window):
    """Sends WM_DELETE_WINDOW to an X window, as a window manager does when
    the close box is clicked."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise Failure("cannot open the X display to close a window")
    try:
        event = _ClientMessage()
        event.type = 33  # ClientMessage
        event.send_event = 1
        event.display = display
        event.window = window
        event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
            raise Failure("the X server refused the close message")
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)
