"""The programs the package drives: where they are, and their lines with deadlines.

A line is waited for until a deadline and no longer. On POSIX the package
waits on the pipe itself with select(); Windows' select() does not take
pipes, so there a thread reads the lines into a queue. Lines may end in
CR LF (the Windows programs write them so) or LF.
"""

from __future__ import annotations

import atexit
import collections
import os
import queue
import shutil
import signal
import subprocess
import sys
import threading
import time
import weakref
from pathlib import Path
from typing import IO, Deque, Mapping, Sequence

from ._errors import TarvolinError

WINDOWS = sys.platform == "win32"

# Tests set this to run the Windows way (a reader thread) on POSIX too.
use_reader_thread = WINDOWS


class Expired(Exception):
    """No line came before the deadline."""


def decode(line: bytes) -> str:
    """One line without its end, CR LF or LF."""
    if line.endswith(b"\n"):
        line = line[:-1]
    if line.endswith(b"\r"):
        line = line[:-1]
    return line.decode("utf-8", "replace")


class SelectLines:
    """Lines read straight off the pipe, each waited for with select().

    The descriptor itself is read: a buffered reader could hold the next line
    where select() cannot see it.
    """

    def __init__(self, stream: IO[bytes]) -> None:
        self._fd = stream.fileno()
        self._pending = b""
        self._ended = False

    def next(self, deadline: float) -> str | None:
        """The next line, or None once the program has closed its end."""
        import select

        while True:
            end = self._pending.find(b"\n")
            if end >= 0:
                line, self._pending = self._pending[:end + 1], self._pending[end + 1:]
                return decode(line)
            if self._ended:
                if self._pending:
                    line, self._pending = self._pending, b""
                    return decode(line)
                return None
            left = deadline - time.monotonic()
            if left <= 0:
                raise Expired()
            ready, _, _ = select.select([self._fd], [], [], left)
            if ready:
                chunk = os.read(self._fd, 65536)
                if chunk:
                    self._pending += chunk
                else:
                    self._ended = True


class ThreadLines:
    """Lines read by a thread of their own into a queue (Windows' way)."""

    def __init__(self, stream: IO[bytes]) -> None:
        self._queue: queue.Queue[bytes | None] = queue.Queue()
        self._ended = False
        threading.Thread(target=self._pump, args=(stream,), daemon=True, name="tarvolin-lines").start()

    def _pump(self, stream: IO[bytes]) -> None:
        try:
            while True:
                line = stream.readline()
                if not line:
                    break
                self._queue.put(line)
        except (OSError, ValueError):
            pass
        finally:
            self._queue.put(None)

    def next(self, deadline: float) -> str | None:
        if self._ended:
            return None
        try:
            line = self._queue.get(timeout=max(deadline - time.monotonic(), 0.0))
        except queue.Empty:
            raise Expired() from None
        if line is None:
            self._ended = True
            return None
        return decode(line)


Lines = SelectLines | ThreadLines


def lines_of(stream: IO[bytes]) -> Lines:
    return ThreadLines(stream) if use_reader_thread else SelectLines(stream)


class Tail:
    """The last lines a program writes to standard error, read as they come so
    that the program never waits on a full pipe."""

    def __init__(self, stream: IO[bytes], keep: int = 20) -> None:
        self._lines: Deque[str] = collections.deque(maxlen=keep)
        self._thread = threading.Thread(target=self._pump, args=(stream,), daemon=True, name="tarvolin-stderr")
        self._thread.start()

    def _pump(self, stream: IO[bytes]) -> None:
        try:
            for line in iter(stream.readline, b""):
                self._lines.append(decode(line))
        except (OSError, ValueError):
            pass

    def lines(self, settle: float = 0.0) -> tuple[str, ...]:
        """The lines so far; with `settle`, first up to that long for the rest."""
        if settle > 0:
            self._thread.join(settle)
        return tuple(self._lines)


def find_program(name: str, variable: str, given: str | Sequence[str] | None = None) -> list[str]:
    """The command line that starts `name`: as given, from the environment
    variable, beside the package (a Windows install keeps the package in
    python\\ beside the programs), on PATH, or where the Windows installer put it."""
    if given is not None:
        return [given] if isinstance(given, str) else list(given)
    named = os.environ.get(variable)
    if named:
        return [named]
    program = name + ".exe" if WINDOWS else name
    here = Path(__file__).resolve().parent
    for folder in (here.parent, here.parent.parent):
        candidate = folder / program
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return [str(candidate)]
    found = shutil.which(name)
    if found:
        return [found]
    for folder in _installed_folders():
        candidate = folder / program
        if candidate.is_file():
            return [str(candidate)]
    raise TarvolinError(f"{name} not found: put it on PATH or name it in {variable}")


def _installed_folders() -> list[Path]:
    """Where the Windows installer put the programs: its registry key, then the
    default folder."""
    if sys.platform != "win32":
        return []
    import winreg

    folders: list[Path] = []
    for hive in (winreg.HKEY_LOCAL_MACHINE, winreg.HKEY_CURRENT_USER):
        try:
            with winreg.OpenKey(hive, r"Software\The Tarvolin developers\Tarvolin") as key:
                folders.append(Path(winreg.QueryValue(key, None)))
        except OSError:
            pass
    program_files = os.environ.get("ProgramFiles")
    if program_files:
        folders.append(Path(program_files) / "Tarvolin")
    return folders


def start(argv: Sequence[str], env: Mapping[str, str] | None, stdin: int) -> subprocess.Popen[bytes]:
    """Starts a program, its output and errors as unbuffered pipes, `stdin`
    as given, and on Windows no console window of its own."""
    flags = getattr(subprocess, "CREATE_NO_WINDOW", 0) if WINDOWS else 0
    try:
        return subprocess.Popen(list(argv), stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=None if env is None else dict(env), bufsize=0, creationflags=flags)
    except OSError as error:
        raise TarvolinError(f"{argv[0]} could not be started: {error.strerror or error}") from None


# Every program still running, so that the interpreter's exit ends them.
_running: weakref.WeakSet[Program] = weakref.WeakSet()
_reapers: list[threading.Thread] = []


class Program:
    """One program with its standard streams as pipes: lines out, lines in."""

    def __init__(self, argv: Sequence[str], env: Mapping[str, str] | None = None, grace: float = 10.0) -> None:
        self.argv = list(argv)
        self.grace = grace
        self.process = start(self.argv, env, subprocess.PIPE)
        assert self.process.stdin and self.process.stdout and self.process.stderr
        self._stdin: IO[bytes] | None = self.process.stdin
        self.lines = lines_of(self.process.stdout)
        self.stderr = Tail(self.process.stderr)
        _running.add(self)

    @property
    def pid(self) -> int:
        return self.process.pid

    def send(self, line: str) -> bool:
        """Writes one line; False when the program no longer reads them."""
        if self._stdin is None:
            return False
        data = (line + "\n").encode("utf-8")
        try:
            fd = self._stdin.fileno()
            while data:
                data = data[os.write(fd, data):]
        except (BrokenPipeError, OSError, ValueError):
            return False
        return True

    def next_line(self, deadline: float) -> str | None:
        return self.lines.next(deadline)

    def exit_status(self, wait: float = 0.0) -> int | None:
        try:
            return self.process.wait(wait) if wait > 0 else self.process.poll()
        except subprocess.TimeoutExpired:
            return None

    def close_input(self) -> None:
        if self._stdin is not None:
            stdin, self._stdin = self._stdin, None
            try:
                stdin.close()
            except OSError:
                pass

    def end(self, grace: float | None = None, *, hurry: bool = False) -> int | None:
        """Ends the program the gentle way first: its input closed (a session
        then puts the module's auto mode back and exits), then SIGTERM (on
        Windows: TerminateProcess), then SIGKILL, each after `grace` seconds.
        With `hurry` (a session still busy with a command, a watch) SIGTERM
        goes at once on POSIX, where a session takes it as gently as the end
        of its input. Its exit status."""
        grace = self.grace if grace is None else grace
        self.close_input()
        if hurry and sys.platform != "win32" and self.exit_status() is None:
            try:
                self.process.terminate()
            except OSError:
                pass
        status = self.exit_status(grace)
        if status is None:
            status = self._terminate(grace)
        _running.discard(self)
        return status

    def end_at_once(self) -> None:
        """For a program that hangs: SIGTERM now, SIGKILL after the grace,
        without waiting here."""
        self.close_input()
        if self.exit_status() is not None:
            _running.discard(self)
            return
        reaper = threading.Thread(target=self._terminate, args=(self.grace,), daemon=True, name="tarvolin-reaper")
        reaper.start()
        _reapers.append(reaper)
        _running.discard(self)

    def _terminate(self, grace: float) -> int | None:
        try:
            self.process.terminate()
            if sys.platform != "win32":
                # A stopped program takes its SIGTERM (and puts the auto
                # mode back) only once it runs again.
                os.kill(self.process.pid, signal.SIGCONT)
        except OSError:
            pass
        status = self.exit_status(grace)
        if status is None:
            try:
                self.process.kill()
            except OSError:
                pass
            status = self.exit_status(5.0)
        return status


def _end_all() -> None:
    for program in list(_running):
        program.end()
    for reaper in _reapers:
        reaper.join()


atexit.register(_end_all)
