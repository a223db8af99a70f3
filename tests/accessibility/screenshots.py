#!/usr/bin/env python3
"""Screenshots of the windows at a scale (GDK_SCALE, 1 or 2), for the README,
with a check that nothing is cut off: every shown control lies whole inside
its window, and at 2 every window is twice its size at 1 or larger.

Usage (on an X server large enough for the scale, e.g. 2560x2048 for 2):
  screenshots.py --build-dir DIR --cloud-url URL --pki-dir DIR --out DIR
                 --scale N [--compare SIZES.json]
Writes OUT/scale-N00-{sign-in,port-dialog,main-window}.png and the window
sizes to OUT/scale-N00-sizes.json.
"""

import argparse
import json
import os
import sys
import traceback
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench import Bench, choose_port_by_keys, expect, on_private_bus, sign_in_by_keys  # noqa: E402

on_private_bus()

from desktop import Desktop, wait_for  # noqa: E402
from harness import LOGIN, MAIN, PORTS, Session, trace  # noqa: E402


def whole_inside(window):
    """The shown controls that reach out of their window (cut off)."""
    wx, wy, ww, wh = window.box()
    out = []
    for c in window.descendants():
        if not c.showing or c.role in ("filler", "menu", "menu item", "separator"):
            continue
        x, y, w, h = c.box()
        if w <= 0 or h <= 0:
            continue
        if x < wx - 1 or y < wy - 1 or x + w > wx + ww + 1 or y + h > wy + wh + 1:
            out.append((c.role, c.name, (x, y, w, h)))
    return out


def capture(bench, out, scale, title, name, sizes):
    window = bench.session.ui.window(title, 30)
    expect(not whole_inside(window), f"{title!r} at scale {scale} cuts off {whole_inside(window)}")
    sizes[name] = window.box()[2:]
    Desktop.screenshot(out / f"scale-{scale}00-{name}.png", title)
    trace(f"{title}: {sizes[name]}")
    return window


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for option in ("--build-dir", "--cloud-url", "--pki-dir", "--out"):
        parser.add_argument(option, required=True)
    parser.add_argument("--scale", type=int, required=True)
    parser.add_argument("--compare", type=Path, help="the sizes at scale 1, which these must double at least")
    args = parser.parse_args()
    os.environ["GDK_SCALE"] = str(args.scale)
    out = Path(args.out).resolve()
    out.mkdir(parents=True, exist_ok=True)
    bench = Bench(args.build_dir, out / "run", args.cloud_url, args.pki_dir)
    passed = False
    try:
        bench.set_up()
        sizes = {}
        s = bench.session = Session(bench, f"scale-{args.scale}")
        # By the keyboard: the accessibility interface gives GTK's logical
        # pixels, which a pointer on a scaled screen would miss.
        capture(bench, out, args.scale, LOGIN, "sign-in", sizes)
        sign_in_by_keys(s, bench.email, bench.password)
        capture(bench, out, args.scale, PORTS, "port-dialog", sizes)
        choose_port_by_keys(s, bench.module.port)
        s.ui.focus(MAIN)
        s.ui.key("alt+c")
        wait_for("the read-out", lambda: s.button("Save config").enabled, 20)
        capture(bench, out, args.scale, MAIN, "main-window", sizes)
        (out / f"scale-{args.scale}00-sizes.json").write_text(json.dumps(sizes))
        if args.compare:
            # AT-SPI gives GTK's logical pixels; the X server's are the scale's
            # times as many. Compared in logical pixels the windows keep their
            # size (or grow, where a font needs it).
            before = json.loads(args.compare.read_text())
            shrunk = {k: (before[k], v) for k, v in sizes.items() if v[0] < before[k][0] or v[1] < before[k][1]}
            expect(not shrunk, f"windows smaller at scale {args.scale} (before, now): {shrunk}")
        passed = True
    except Exception:  # noqa: BLE001
        traceback.print_exc()
        Desktop.screenshot(out / f"scale-{args.scale}00-failure.png")
    finally:
        bench.stop()
    sys.exit(0 if passed else 1)


if __name__ == "__main__":
    main()
