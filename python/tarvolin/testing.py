"""Emulated modules for tests without hardware (Linux: pseudo-terminals).

    from tarvolin.testing import bench

    with bench([("TKV350A", 38400)]) as modules:      # COM1
        with tarvolin.open(env=modules.env()) as module:
            modules["COM1"].irq(9)

Each Emulator is a tarvolin-emulator published as a link in a folder of its
own; ZD6AX_PORTS names those links and nothing else, so the tests never see
the machine's serial ports.
"""

from __future__ import annotations

import os
import shutil
import tempfile
import threading
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Iterable, Mapping, Sequence

from . import _process
from ._errors import TarvolinError

Model = str | tuple[str, int] | None


@dataclass(frozen=True)
class ModuleState:
    """What an emulated module holds: its auto mode and the twelve pins' values."""

    auto_mode: bool
    pins: tuple[int, ...]


class Emulator:
    """One tarvolin-emulator: a module at one speed on a pseudo-terminal,
    published at ``link``, with its command input.

    ``model`` is a model word ("TKV350A") or an identity word ("FWR-K0941");
    ``identity`` gives the whole identity text instead; ``args`` are further
    options of tarvolin-emulator ("--pace-input"). Without ``link`` the
    module is published in a temporary folder of its own, removed on close.
    """

    def __init__(self, model: str = "TKV350A", speed: int = 19200, *, link: str | os.PathLike[str] | None = None,
                 identity: str | None = None, silent: bool = False, emulator: str | Sequence[str] | None = None,
                 args: Sequence[str] = (), timeout: float = 10.0) -> None:
        self.timeout = timeout
        self._folder: Path | None = None
        if link is None:
            self._folder = Path(tempfile.mkdtemp(prefix="tarvolin-emulator-"))
            link = self._folder / "module"
        self.link = Path(link)
        self.model, self.speed = model, speed
        argv = _process.find_program("tarvolin-emulator", "TARVOLIN_EMULATOR", emulator)
        argv += ["--link", str(self.link), "--speed", str(speed)]
        argv += ["--identity", identity] if identity is not None else ["--model", model]
        if silent:
            argv.append("--silent")
        argv += args
        self._program = _process.Program(argv, grace=timeout)
        self.lines: list[str] = []
        self._seen = 0
        self._changed = threading.Condition()
        self._ended = False
        threading.Thread(target=self._pump, daemon=True, name="tarvolin-emulator").start()
        try:
            ready = self.wait_for("READY ")
        except TarvolinError:
            self.close()
            raise
        self.device = ready.split(" ", 1)[1]

    def _pump(self) -> None:
        while True:
            try:
                line = self._program.next_line(time.monotonic() + 3600.0)
            except _process.Expired:
                continue
            with self._changed:
                if line is None:
                    self._ended = True
                else:
                    self.lines.append(line)
                self._changed.notify_all()
            if line is None:
                return

    def __enter__(self) -> Emulator:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<tarvolin.testing.Emulator {self.model} at {self.speed} on {self.link}>"

    def wait_for(self, prefix: str, timeout: float | None = None) -> str:
        """The next line the emulator prints that starts with `prefix` (lines
        before it are passed over; ``lines`` keeps them all)."""
        limit = self.timeout if timeout is None else timeout
        deadline = time.monotonic() + limit
        with self._changed:
            while True:
                while self._seen < len(self.lines):
                    line = self.lines[self._seen]
                    self._seen += 1
                    if line.startswith(prefix):
                        return line
                if self._ended:
                    words = "; ".join(self._program.stderr.lines(0.5)) or "no reason given"
                    raise TarvolinError(f"the emulator ended before {prefix.strip()!r}: {words}")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TarvolinError(f"the emulator printed no {prefix.strip()!r} within {limit:g} s")
                self._changed.wait(left)

    def command(self, line: str, answer: str | None = None) -> str | None:
        """Sends one command line; with `answer`, waits for the line that says it took effect."""
        if not self._program.send(line):
            raise TarvolinError(f"the emulator does not take commands any more: {line!r}")
        return self.wait_for(answer) if answer is not None else None

    def irq(self, pin: int) -> None:
        """An interrupt event for `pin`, sent now (dropped while no client has the port open)."""
        self.command(f"irq {pin}", "IRQ " if self._has_client() else "DROPPED ")

    def _has_client(self) -> bool:
        for line in reversed(self.lines):
            if line.startswith("CLIENT "):
                return line == "CLIENT open"
        return False

    def drive(self, pin: int, level: int | None) -> None:
        """Something outside drives `pin` to `level` (0 or 1): a released pin
        then reads that level; None lets it float again."""
        self.command(f"drive {pin} {'none' if level is None else level}", "DRIVE ")

    def silent(self, on: bool = True) -> None:
        """Stops (or resumes) answering requests."""
        self.command(f"silent {'on' if on else 'off'}", "SILENT ")

    def late(self, ms: int) -> None:
        """Answers every request `ms` milliseconds late (0: promptly)."""
        self.command(f"late {ms}", "LATE ")

    def refuse(self, on: bool = True) -> None:
        """Answers every request with status 1 (unknown command)."""
        self.command(f"refuse {'on' if on else 'off'}", "REFUSE ")

    def state(self) -> ModuleState:
        """The module's auto mode and pins, as the emulator holds them now."""
        line = self.command("state", "STATE ")
        assert line is not None
        words = dict(word.split("=", 1) for word in line.split()[1:])
        return ModuleState(auto_mode=words["automode"] == "on", pins=tuple(int(v) for v in words["pins"].split(",")))

    def close(self) -> None:
        """Ends the emulator; its link goes with it."""
        if self._program.exit_status() is None:
            self._program.send("quit")
        self._program.end()
        if self._folder is not None:
            shutil.rmtree(self._folder, ignore_errors=True)
            self._folder = None


def ports_entry(port: str, path: str | os.PathLike[str]) -> str:
    """One entry of ZD6AX_PORTS, with its backslashes and commas escaped."""
    escaped = str(path).replace("\\", "\\\\").replace(",", "\\,")
    return f"{port}={escaped}"


class Bench:
    """Emulated modules on COM1, COM2, ... and the ZD6AX_PORTS that lists them."""

    def __init__(self, models: Iterable[Model], folder: str | os.PathLike[str] | None = None,
                 emulator: str | Sequence[str] | None = None) -> None:
        self._own_folder = folder is None
        self.folder = Path(tempfile.mkdtemp(prefix="tarvolin-bench-") if folder is None else folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.emulators: dict[str, Emulator] = {}
        try:
            for number, model in enumerate(models, start=1):
                port = f"COM{number}"
                name, speed = (model, 19200) if isinstance(model, str) else (model or ("TKV350A", 19200))
                self.emulators[port] = Emulator(name, speed, link=self.folder / port.lower(), silent=model is None,
                                                emulator=emulator)
        except BaseException:
            self.close()
            raise
        self.ports = ",".join(ports_entry(port, e.link) for port, e in self.emulators.items())

    def __getitem__(self, port: str) -> Emulator:
        return self.emulators[port]

    def __enter__(self) -> Bench:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def env(self, base: Mapping[str, str] | None = None) -> dict[str, str]:
        """`base` (the process's environment) with ZD6AX_PORTS naming the bench's ports only."""
        env = dict(os.environ if base is None else base)
        env["ZD6AX_PORTS"] = self.ports
        return env

    def close(self) -> None:
        for emulator in self.emulators.values():
            emulator.close()
        if self._own_folder:
            shutil.rmtree(self.folder, ignore_errors=True)


def bench(models: Iterable[Model], folder: str | os.PathLike[str] | None = None, *,
          emulator: str | Sequence[str] | None = None) -> Bench:
    """Emulated modules, one per entry, on COM1, COM2, ...: a model word
    ("TKV350A", at 19200 bit/s), a (model, speed) pair, or None for a port
    where nothing answers. ``Bench.env()`` (or ``Bench.ports`` as ZD6AX_PORTS)
    offers them and nothing else."""
    return Bench(models, folder, emulator)


__all__ = ["Bench", "Emulator", "ModuleState", "bench", "ports_entry"]
