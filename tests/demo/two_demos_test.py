#!/usr/bin/env python3
"""Two demos started at the same moment on one build folder (scripts/demo in
its check mode: everything set up, no window). One runs; the other stops at
once, before it builds or makes anything, naming the running one's pid and
how to end it. A third started once the first is ready is refused the same
way and leaves every file of the first as it was (build, certificates, logs,
the lock), and the first then still reads its module and downloads its
package from its cloud. Once it has ended, the folder is free again: a demo
started then runs, as it would not after a stale pid file. A demo whose
script is killed outright leaves its cloud and module running, which still
hold the folder: the next demo names them, and runs once they are ended.

Usage: two_demos_test.py --source-dir DIR --work-dir DIR
"""

import argparse
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

REFUSAL_S = 20  # a refused demo ends long before a build could
READY_S = 1200  # the first build of a demo tree, without ccache


class Demo:
    """One scripts/demo process; its standard output collected by a thread."""

    def __init__(self, source_dir, env, stdin=subprocess.PIPE):
        self.started = time.monotonic()
        self.process = subprocess.Popen([os.path.join(source_dir, "scripts", "demo")], env=env, stdin=stdin,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        start_new_session=True)
        self.lines = []
        self.err = []
        self.ready = threading.Event()
        self.readers = [threading.Thread(target=self._read, args=(self.process.stdout, self.lines), daemon=True),
                        threading.Thread(target=self._read, args=(self.process.stderr, self.err), daemon=True)]
        for reader in self.readers:
            reader.start()

    def _read(self, stream, into):
        for line in stream:
            into.append(line)
            if line.startswith("demo ready"):
                self.ready.set()

    def finish(self, timeout):
        """The exit status and both outputs, once the process and its readers
        ended; the status is None when it runs on past `timeout`."""
        try:
            status = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None, "".join(self.lines), "".join(self.err)
        for reader in self.readers:
            reader.join(timeout=10)
        return status, "".join(self.lines), "".join(self.err)

    def release(self):
        """Lets a demo waiting in its check mode go on to its checks."""
        self.process.stdin.write("\n")
        self.process.stdin.close()

    def stop(self):
        """Ends the demo and everything it started (a build under way too)."""
        if self.process.poll() is not None:
            return  # its own end stopped its helpers; the group may be gone
        self._signal_group(signal.SIGTERM)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self._signal_group(signal.SIGKILL)  # the script is not reaped yet: still its group
            self.process.wait()

    def _signal_group(self, number):
        try:
            os.killpg(self.process.pid, number)
        except ProcessLookupError:
            pass


def snapshot(folder):
    """Every file under `folder`: its size, modification time and content hash."""
    files = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            if os.path.islink(path):
                files[path] = ("link", os.readlink(path))
                continue
            status = os.stat(path)
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            files[path] = (status.st_size, status.st_mtime_ns, digest)
    return files


failures = []


def check(condition, what):
    print(("ok      " if condition else "FAILED  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def check_refused(status, err, took, holder_pid, who):
    check(status == 1, f"{who}: exit status 1 (got {status})")
    check(took < REFUSAL_S, f"{who}: refused within {REFUSAL_S} s (took {took:.1f} s)")
    check("a demo is running already" in err, f"{who}: says a demo is running already")
    check(re.search(rf"\(pid {holder_pid}\)", err) is not None, f"{who}: names the running demo's pid {holder_pid}")
    check(f"kill {holder_pid}" in err, f"{who}: says how to end it (kill {holder_pid})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--work-dir", required=True)
    args = parser.parse_args()

    os.makedirs(args.work_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="two-demos-", dir=args.work_dir)
    folder = os.path.join(work, "demo")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(OVREL_DEMO_DIR=folder, OVREL_DEMO_CHECK="1", OVREL_DEMO_JOBS=str(min(4, os.cpu_count() or 1)))

    demos = []
    try:
        # Both at the same moment, on a folder that does not exist yet.
        demos = [Demo(args.source_dir, env), Demo(args.source_dir, env)]
        deadline = time.monotonic() + REFUSAL_S
        while time.monotonic() < deadline and all(d.process.poll() is None for d in demos):
            time.sleep(0.05)
        ended = [d for d in demos if d.process.poll() is not None]
        if not check(len(ended) == 1, "of two demos started at once, exactly one ends at once"):
            return 1
        refused = ended[0]
        first = demos[1] if refused is demos[0] else demos[0]
        status, _, err = refused.finish(10)
        check_refused(status, err, time.monotonic() - refused.started, first.process.pid, "the second at once")

        if not check(first.ready.wait(READY_S), "the other demo gets ready"):
            print("".join(first.lines[-30:]) + "".join(first.err[-30:]))
            return 1
        before = snapshot(folder)
        check(any(p.endswith("pki/server.pem") for p in before) and any("/logs/" in p for p in before),
              "the running demo's certificate and logs are there")

        third = Demo(args.source_dir, env)
        demos.append(third)
        status, _, err = third.finish(REFUSAL_S * 2)
        check_refused(status, err, time.monotonic() - third.started, first.process.pid, "a demo started later")
        after = snapshot(folder)
        changed = sorted(p for p in before.keys() | after.keys() if before.get(p) != after.get(p))
        check(not changed, "the running demo's files are untouched" + (f" (changed: {changed})" if changed else ""))

        first.release()
        status, out, err = first.finish(120)
        check(status == 0 and "demo check passed" in out,
              f"the running demo still reads its module and downloads from its cloud (status {status})")
        if status != 0:
            print(out[-2000:] + err[-2000:])

        # A script killed outright: what it started still runs and still
        # holds the folder, and a new demo says which processes those are.
        killed = Demo(args.source_dir, env)
        demos.append(killed)
        if not check(killed.ready.wait(300), "a demo started once the first had ended gets ready"):
            return 1
        killed.process.kill()
        killed.finish(10)
        late = Demo(args.source_dir, env)
        demos.append(late)
        status, _, err = late.finish(REFUSAL_S * 2)
        left = re.search(r"has ended, but what it started still runs \(pids ([0-9 ]+)\)", err)
        check(status == 1 and left is not None, "after a kill -9 of the script a demo names what still runs" + ("" if left else f": {err!r}"))
        pids = [int(p) for p in left.group(1).split()] if left else []
        check(f"kill {left.group(1)}" in err if left else False, "and says how to end them")
        for pid in pids:
            os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and any(os.path.exists(f"/proc/{pid}") for pid in pids):
            time.sleep(0.1)

        again = Demo(args.source_dir, env, stdin=subprocess.DEVNULL)
        demos.append(again)
        status, out, err = again.finish(300)
        check(status == 0 and "demo check passed" in out, f"once those ended, a new demo runs (status {status})")
        if status != 0:
            print(out[-2000:] + err[-2000:])
    finally:
        for demo in demos:
            demo.stop()

    if failures:
        print(f"{len(failures)} check(s) failed; the demo folder is kept: {folder}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
