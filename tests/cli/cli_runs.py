"""Runs of ovrel-cli for the process test: each in a working directory, HOME
and TMPDIR of its own (so that every file it writes can be found), with its
standard output and error kept whole for the checks and the secrets audit.

Standard error goes to a pipe, or to a pseudo-terminal when a case needs to
see what the program does for a person at a terminal (the progress bar, a
password prompt)."""

import errno
import fcntl
import json
import os
import pty
import select
import subprocess
import termios
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

RUN_LIMIT = 240.0  # seconds; the slowest run is a transfer of the benchmark image at line speed


class Failure(Exception):
    """What the test expected did not happen."""


@dataclass
class Result:
    name: str
    argv: list
    status: int
    out: str
    err: str
    seconds: float
    cwd: Path
    home: Path
    tmp: Path
    secrets_shown: bool = False  # asked to show the receiver password (--show-secrets)
    after_signal: float = None  # seconds from the signal sent to the end (run_signalled)
    hidden: list = field(default_factory=list)  # masked in what describe() gives

    def json(self):
        """stdout as the one JSON object it must be, with the fields every
        answer and every failure must have."""
        try:
            value = json.loads(self.out)
        except ValueError as e:
            raise Failure(f"{self.name}: stdout is not one JSON object ({e}): {self.out[:300]!r}") from None
        if not isinstance(value, dict) or not isinstance(value.get("ok"), bool):
            raise Failure(f"{self.name}: the JSON has no boolean \"ok\": {self.out[:300]!r}")
        if value["ok"] != (self.status == 0):
            raise Failure(f"{self.name}: \"ok\" is {value['ok']} with exit status {self.status}")
        if not value["ok"]:
            messages = value.get("messages")
            if value.get("status") != self.status:
                raise Failure(f"{self.name}: \"status\" is {value.get('status')!r}, the exit status {self.status}")
            if not isinstance(value.get("error"), str) or not value["error"]:
                raise Failure(f"{self.name}: a failure without an \"error\" word: {value!r}")
            if not isinstance(messages, list) or not all(isinstance(m, str) for m in messages):
                raise Failure(f"{self.name}: \"messages\" is not a list of texts: {messages!r}")
        return value

    def describe(self, hidden=None):
        """For a failure message and the run's log; the `hidden` texts (the
        secrets the test knows) are masked, so that a program that leaks one
        does not have the test spread it further."""
        text = (f"{self.name}: exit status {self.status}\n  argv: {' '.join(self.argv)}\n"
                f"  stdout: {self.out[:600]!r}\n  stderr: {self.err[-600:]!r}")
        for secret in self.hidden if hidden is None else hidden:
            text = text.replace(secret, "<hidden>")
        return text

    def written(self):
        """Every file the run left in its working directory, HOME and TMPDIR."""
        return sorted(p for d in (self.cwd, self.home, self.tmp) for p in d.rglob("*") if p.is_file())


class Cli:
    def __init__(self, program, work, log_dir):
        self.program = str(program)
        self.work = work
        self.log_dir = log_dir
        self.results = []
        self.hidden = []  # secrets never to appear in the test's own output

    def _dirs(self, name, home=None):
        base = self.work / "runs" / f"{len(self.results) + 1:02d}-{name}"
        dirs = [base / part for part in ("cwd", "home", "tmp")]
        for d in dirs:
            d.mkdir(parents=True)
        if home is not None:
            dirs[1] = home
        return dirs

    def run(self, name, *args, stderr_tty=False, stdin_tty_text=None, limit=RUN_LIMIT, home=None, env=None):
        """Runs `ovrel-cli args...`. With `stderr_tty` its standard error is a
        pseudo-terminal; with `stdin_tty_text` standard input and error are
        one, the program's controlling terminal, and the text is typed into
        it once the program waits for it. `home` is the HOME of an earlier
        run (its local store), `env` more environment variables."""
        cwd, home, tmp = self._dirs(name, home)
        env = dict(self._env(home, tmp), **(env or {}))
        argv = [self.program, *map(str, args)]
        started = time.monotonic()
        if stderr_tty or stdin_tty_text is not None:
            status, out, err = self._run_on_terminal(argv, cwd, env, stdin_tty_text, limit)
        else:
            try:
                done = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                      timeout=limit)
            except subprocess.TimeoutExpired:
                raise Failure(f"{name}: still running after {limit:.0f} s: {' '.join(argv)}") from None
            status, out, err = done.returncode, done.stdout, done.stderr
        return self._keep(Result(name, argv, status, out.decode(errors="replace"), err.decode(errors="replace"),
                                 time.monotonic() - started, cwd, home, tmp, secrets_shown="--show-secrets" in argv))

    def run_signalled(self, name, signal_number, moment, *args, limit=RUN_LIMIT):
        """Runs `ovrel-cli args...` and sends it `signal_number` as soon as
        `moment()` is true (polled every 10 ms); `after_signal` of the result
        is how long the program went on after it."""
        cwd, home, tmp = self._dirs(name)
        argv = [self.program, *map(str, args)]
        out_file, err_file = cwd.parent / "stdout", cwd.parent / "stderr"
        started = time.monotonic()
        sent = None
        with open(out_file, "wb") as out, open(err_file, "wb") as err:
            proc = subprocess.Popen(argv, cwd=cwd, env=self._env(home, tmp), stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=err)
            try:
                while proc.poll() is None and time.monotonic() - started < limit:
                    if sent is None and moment():
                        proc.send_signal(signal_number)
                        sent = time.monotonic()
                    time.sleep(0.01)
                status = proc.wait(max(0.1, limit - (time.monotonic() - started)))
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                raise Failure(f"{name}: still running after {limit:.0f} s: {' '.join(argv)}") from None
        ended = time.monotonic()
        if sent is None:
            raise Failure(f"{name}: ended (status {status}) before the moment to send it the signal came")
        result = Result(name, argv, status, out_file.read_text(errors="replace"),
                        err_file.read_text(errors="replace"), ended - started, cwd, home, tmp,
                        after_signal=ended - sent)
        out_file.unlink()
        err_file.unlink()
        return self._keep(result)

    def _keep(self, result):
        result.hidden = self.hidden
        self.results.append(result)
        (self.log_dir / f"cli-{len(self.results):02d}-{result.name}.txt").write_text(
            result.describe(self.hidden) + "\n")
        return result

    @staticmethod
    def _env(home, tmp):
        env = dict(os.environ, HOME=str(home), TMPDIR=str(tmp))
        for variable in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"):
            env.pop(variable, None)
        return env

    @staticmethod
    def _run_on_terminal(argv, cwd, env, typed, limit):
        master, slave = pty.openpty()
        if typed is None:
            io = dict(stdin=subprocess.DEVNULL, stderr=slave, preexec_fn=None)
        else:
            # The terminal becomes the program's controlling terminal, as a
            # shell's is: a prompt may open /dev/tty as well as use stdin.
            def controlling_terminal():
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)

            io = dict(stdin=slave, stderr=slave, preexec_fn=controlling_terminal)
        proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.PIPE, start_new_session=True, **io)
        os.close(slave)
        seen = bytearray()
        out = []
        reader = threading.Thread(target=lambda: out.append(proc.stdout.read()))
        reader.start()
        started = time.monotonic()
        deadline = started + limit
        typed_yet = typed is None
        while time.monotonic() < deadline:
            # Typed once the prompt is out (or after a while without one).
            if not typed_yet and (seen or time.monotonic() - started > 3.0):
                time.sleep(0.2)
                os.write(master, typed.encode() + b"\n")
                typed_yet = True
            if not select.select([master], [], [], 0.2)[0]:
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError as e:
                if e.errno != errno.EIO:  # EIO: every holder of the terminal has closed it
                    raise
                break
            if not chunk:
                break
            seen += chunk
        else:
            proc.kill()
        os.close(master)
        try:
            status = proc.wait(max(1.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            proc.kill()
            raise Failure(f"still running after {limit:.0f} s: {' '.join(argv)}") from None
        reader.join()
        return status, out[0] if out else b"", bytes(seen)
