"""A module held by one `tarvolin-cli --json session`, and the scan."""

from __future__ import annotations

import datetime
import json
import subprocess
import time
import weakref
from dataclasses import dataclass, field
from typing import Any, Callable, Iterable, Iterator, Mapping, Sequence, overload

from . import _process
from ._errors import (CheckFailed, LineDown, NoAnswer, Refused, SessionEnded, SessionTimeout, TarvolinError,
                      error_from_answer)

DEFAULT_TIMEOUT = 10.0

Cli = str | Sequence[str] | None


@dataclass(frozen=True)
class AccessRecord:
    """One access as it went, for a test's record: what was asked (``op``:
    "read", "write", "check", "read-port", "write-port" or "auto"), of which
    pin (None for the port byte and auto mode), the value read or written
    (None where a read failed), the value expected (check), the result
    ("done", "refused" or "failed"), the CLI's words where it did not succeed,
    and when the answer came (UTC)."""

    op: str
    pin: int | None
    value: int | None
    result: str
    time: datetime.datetime
    expected: int | None = None
    words: str | None = None
    port: str | None = None

    def as_dict(self) -> dict[str, Any]:
        shown: dict[str, Any] = {"op": self.op}
        if self.pin is not None:
            shown["pin"] = self.pin
        if self.value is not None:
            shown["value"] = self.value
        if self.expected is not None:
            shown["expected"] = self.expected
        shown["result"] = self.result
        if self.words is not None:
            shown["words"] = self.words
        if self.port is not None:
            shown["port"] = self.port
        shown["time"] = self.time.isoformat(timespec="milliseconds").replace("+00:00", "Z")
        return shown


@dataclass(frozen=True)
class Found:
    """A module that a scan found."""

    model: str
    port: str
    speed: int
    identity: str
    pin_names: tuple[str, ...] = field(default=())

    def open(self, timeout: float = DEFAULT_TIMEOUT, *, cli: Cli = None,
             env: Mapping[str, str] | None = None) -> Module:
        """A session on this module, straight on its port and speed."""
        return open(self.port, self.speed, timeout, cli=cli, env=env)


def _found(answer: Mapping[str, Any]) -> Found:
    return Found(model=str(answer["model"]), port=str(answer["port"]), speed=int(answer["speed"]),
                 identity=str(answer.get("identity", "")),
                 pin_names=tuple(str(name) for name in answer.get("pins", ())))


def _port_name(port: str | int | None) -> str | None:
    if port is None:
        return None
    return f"COM{port}" if isinstance(port, int) else port


def _check_pin(pin: object) -> int:
    # bool is an int, but True as a pin number is a slip.
    if isinstance(pin, bool) or not isinstance(pin, int):
        raise TypeError(f"a pin is a number 0-11, not {pin!r}")
    return pin


def _now() -> datetime.datetime:
    return datetime.datetime.now(datetime.timezone.utc)


class Module:
    """A module found and held by one tarvolin-cli session.

    Made by :func:`tarvolin.open`. Every call is one request of the session
    and waits for its answer ``timeout`` seconds at most. Closing the module
    (also at the end of a ``with`` block, when it is garbage, and at the
    interpreter's exit) ends the session, which puts the module's auto mode
    back as it was found and lets go of the port.
    """

    model: str
    identity: str
    port: str
    speed: int
    pin_names: tuple[str, ...]

    def __init__(self, port: str | int | None = None, speed: int | None = None, timeout: float = DEFAULT_TIMEOUT,
                 *, cli: Cli = None, env: Mapping[str, str] | None = None) -> None:
        self.timeout = timeout
        # Called with an AccessRecord for every access (the pytest plugin
        # records them).
        self.on_access: Callable[[AccessRecord], None] | None = None
        self._next_id = 0
        self._ended: TarvolinError | None = None
        # A watch whose iterator was let go runs on in the session until its
        # time is up; requests after it wait that much longer.
        self._busy_until = 0.0
        argv = _process.find_program("tarvolin-cli", "TARVOLIN_CLI", cli) + ["--json"]
        named = _port_name(port)
        if named is not None:
            argv += ["--port", named]
        if speed is not None:
            argv += ["--speed", str(speed)]
        argv += ["session", "--keep-going"]
        self._program = _process.Program(argv, env, grace=timeout)
        self._finalizer = weakref.finalize(self, _process.Program.end, self._program)
        self.port = named or ""
        # The session scans first; its answer to "scan" names the module.
        try:
            found = _found(self._ask("scan"))
        except BaseException:
            self._finalizer.detach()
            self._program.end(grace=min(timeout, 2.0))
            raise
        self.model, self.port, self.speed = found.model, found.port, found.speed
        self.identity, self.pin_names = found.identity, found.pin_names

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<tarvolin.Module {self.model} on {self.port} at {self.speed}, {state}>"

    def __str__(self) -> str:
        return f"{self.model} on {self.port} at {self.speed} ({self.identity})"

    def __enter__(self) -> Module:
        return self

    def __exit__(self, kind: object, error: object, trace: object) -> None:
        self.close(quiet=error is not None)

    @property
    def closed(self) -> bool:
        return self._ended is not None

    @property
    def pid(self) -> int:
        """The process id of the session's tarvolin-cli."""
        return self._program.pid

    def close(self, *, quiet: bool = False) -> None:
        """Ends the session: the module's auto mode as it was found, the port
        let go. Raises when the session could not do that (the module did not
        take its auto mode back), unless ``quiet``."""
        if self._ended is not None:
            return
        self._ended = SessionEnded("the session is closed", self.port)
        self._finalizer.detach()
        # A watch let go of would run on to its end: stopped instead, which
        # ends the session as it would end otherwise.
        hurry = time.monotonic() < self._busy_until
        status = self._program.end(hurry=hurry)
        if quiet or status == 0 or (hurry and status == 128 + 15):
            return
        # What the session said as it ended, if anything.
        errors = [answer for answer in self._leftover() if "error" in answer]
        if errors:
            raise error_from_answer(errors[-1])
        if status is not None and status != 0:
            raise SessionEnded(f"tarvolin-cli ended with exit status {status}", self.port, exit_status=status,
                               stderr=self._program.stderr.lines(0.5))

    def _leftover(self) -> list[dict[str, Any]]:
        answers = []
        try:
            while (line := self._program.next_line(time.monotonic() + 1.0)) is not None:
                answer = _parse(line)
                if answer is not None:
                    answers.append(answer)
        except _process.Expired:
            pass
        return answers

    # --- requests and answers ------------------------------------------------------

    def _send(self, cmd: str, **keys: Any) -> int:
        if self._ended is not None:
            raise self._ended
        self._next_id += 1
        request = {"id": self._next_id, "cmd": cmd, **keys}
        if not self._program.send(json.dumps(request)):
            raise self._died()
        return self._next_id

    def _ask(self, cmd: str, **keys: Any) -> dict[str, Any]:
        return self._answer(self._send(cmd, **keys), self._deadline())

    def _deadline(self) -> float:
        return max(time.monotonic(), self._busy_until) + self.timeout

    def _answer(self, request: int, deadline: float) -> dict[str, Any]:
        """The next line that answers `request` (a watch's interrupts included).
        Lines of other requests (an abandoned watch) are passed over; an error
        that ends the session is raised once the session has ended."""
        ending: list[dict[str, Any]] = []
        while True:
            try:
                line = self._program.next_line(deadline)
            except _process.Expired:
                self._ended = SessionTimeout(f"tarvolin-cli gave no answer within {self.timeout:g} s", self.port)
                self._finalizer.detach()
                self._program.end_at_once()
                raise self._ended from None
            if line is None:
                raise self._died(ending)
            answer = _parse(line)
            if answer is None:
                continue
            if "id" not in answer:
                # An error of the session itself (the line went down, the
                # scan found nothing): the session ends after it.
                if "error" in answer:
                    ending.append(answer)
                    error = error_from_answer(answer)
                    if isinstance(error, LineDown):
                        self._ended = error
                continue
            if answer["id"] != request:
                continue
            if "error" in answer:
                raise error_from_answer(answer)
            return answer

    def _died(self, ending: Sequence[Mapping[str, Any]] = ()) -> TarvolinError:
        status = self._program.end(grace=min(self.timeout, 2.0))
        self._finalizer.detach()
        # What it said before it ended (the line went down while the session
        # was idle, say) is the reason.
        ending = [*ending, *(answer for answer in self._leftover() if "error" in answer and "id" not in answer)]
        if ending:
            error = error_from_answer(ending[0])
        else:
            error = SessionEnded(
                "tarvolin-cli ended without an answer" + (f" (exit status {status})" if status is not None else ""),
                self.port or None, exit_status=status, stderr=self._program.stderr.lines(0.5))
        self._ended = error
        return error

    def _record(self, op: str, pin: int | None, value: int | None, result: str, *,
                expected: int | None = None, words: str | None = None) -> None:
        if self.on_access is not None:
            self.on_access(AccessRecord(op, pin, value, result, _now(), expected, words, self.port))

    def _record_pins(self, op: str, answer: Mapping[str, Any], pins: Iterable[int], values: Mapping[int, int],
                     expected: Mapping[int, int] | None = None) -> None:
        """One record for each of `pins`, in that order, with the CLI's words
        for a pin whose access did not succeed."""
        if self.on_access is None:
            return
        errors = answer.get("errors") or {}
        for p in pins:
            failed = errors.get(str(p))
            self._record(op, p, values.get(p), _result(failed), expected=None if expected is None else expected[p],
                         words=failed)

    def _raise_for(self, answer: Mapping[str, Any], op: str) -> None:
        """The accesses of an answer that did not succeed, as one exception that
        names every one of them."""
        errors = answer.get("errors") or {}
        if not errors:
            result = answer.get("result", "done")
            if result == "refused":
                status = answer.get("status")
                raise Refused(f"{op} refused: status {status}", self.port, exit_status=3,
                              status=status if isinstance(status, int) else None)
            if result != "done":
                raise NoAnswer(f"{op} failed: no answer", self.port, exit_status=3)
            return
        pins = {int(pin): str(words) for pin, words in errors.items()}
        text = "; ".join(f"pin {pin} {words}" for pin, words in sorted(pins.items()))
        if any(words.startswith("failed") for words in pins.values()):
            raise NoAnswer(text, self.port, exit_status=3, pins=pins)
        raise Refused(text, self.port, exit_status=3, pins=pins)

    # --- the accesses ---------------------------------------------------------------

    @overload
    def write(self, pin: int, value: int) -> None: ...

    @overload
    def write(self, pin: Mapping[int, int]) -> None: ...

    def write(self, pin: int | Mapping[int, int], value: int | None = None) -> None:
        """Drives pins: ``write(4, 1)`` or ``write({4: 1, 5: 0})`` (0 low,
        1 high, 2 released), in pin order. Switches auto mode off for the
        session where it is on."""
        if isinstance(pin, Mapping):
            if value is not None:
                raise TypeError("write() takes a pin and a value, or one mapping of pin to value")
            writes = {_check_pin(p): v for p, v in pin.items()}
        else:
            if value is None:
                raise TypeError("write() needs the value to write")
            writes = {_check_pin(pin): value}
        answer = self._ask("write", pins={str(p): v for p, v in writes.items()})
        self._record_pins("write", answer, sorted(writes), writes)
        self._raise_for(answer, "write")

    @overload
    def read(self, pins: int) -> int: ...

    @overload
    def read(self, pins: Iterable[int]) -> dict[int, int]: ...

    def read(self, pins: int | Iterable[int]) -> int | dict[int, int]:
        """A pin's value (0 low, 1 high, 2 released), or a dict of them for
        several pins."""
        if isinstance(pins, int):
            pin = _check_pin(pins)
            return self._read([pin])[pin]
        wanted = [_check_pin(p) for p in pins]
        return self._read(wanted) if wanted else {}

    def read_all(self) -> list[int]:
        """The twelve pins' values, pin 0 first."""
        values = self._read(None)
        return [values[pin] for pin in range(12)]

    def _read(self, wanted: list[int] | None) -> dict[int, int]:
        answer = self._ask("read", **({} if wanted is None else {"pins": wanted}))
        values = _pin_values(answer)
        self._record_pins("read", answer, range(12) if wanted is None else wanted, values)
        self._raise_for(answer, "read")
        return values

    def check(self, expected: Mapping[int, int]) -> None:
        """Reads each pin and raises CheckFailed, naming every pin that read
        otherwise, unless all read as expected. One request, whatever the
        number of pins."""
        wanted = {_check_pin(p): v for p, v in expected.items()}
        answer = self._ask("check", pins={str(p): v for p, v in wanted.items()})
        values = _pin_values(answer)
        self._record_pins("check", answer, sorted(wanted), values, expected=wanted)
        self._raise_for(answer, "check")
        differs = {p: (wanted[p], values[p]) for p in sorted(wanted) if p in values and values[p] != wanted[p]}
        if differs:
            raise CheckFailed("; ".join(f"pin {p} read {got}, expected {want}" for p, (want, got) in differs.items()),
                              self.port, differs=differs)

    def auto_mode(self, on: bool) -> None:
        """Switches the module's auto mode for the rest of the session (the
        session's end puts it back as it was found)."""
        answer = self._ask("auto", auto="on" if on else "off")
        self._record("auto", None, 1 if on else 0, str(answer.get("result", "done")))
        self._raise_for(answer, "auto mode " + ("on" if on else "off"))

    def read_port(self) -> int:
        """The port byte: pins 0 to 7, bit k set where pin k reads high."""
        answer = self._ask("read-port")
        byte = answer.get("byte")
        self._record("read-port", None, byte if isinstance(byte, int) else None, str(answer.get("result", "done")))
        self._raise_for(answer, "read-port")
        return int(answer["byte"])

    def write_port(self, byte: int) -> None:
        """Drives pins 0 to 7 at once: pin k high where bit k of `byte` is set."""
        if isinstance(byte, bool) or not isinstance(byte, int):
            raise TypeError(f"a port byte is a number 0-255, not {byte!r}")
        answer = self._ask("write-port", byte=byte)
        self._record("write-port", None, byte, str(answer.get("result", "done")))
        self._raise_for(answer, "write-port")

    def interrupts(self, timeout: float, count: int | None = None) -> Iterator[int | None]:
        """The pins of the interrupts the module raises, as they come, for
        `timeout` seconds (or until `count` have come). The watch starts at
        this call. An interrupt whose event named no pin gives None."""
        keys: dict[str, Any] = {"seconds": timeout}
        if count is not None:
            keys["count"] = count
        request = self._send("watch", **keys)
        until = time.monotonic() + timeout
        self._busy_until = until
        return self._watch(request, until)

    def _watch(self, request: int, until: float) -> Iterator[int | None]:
        while True:
            answer = self._answer(request, until + self.timeout)
            if answer.get("event") == "interrupt":
                pin = answer.get("pin")
                yield pin if isinstance(pin, int) else None
                continue
            # The watch's answer: it ended, and nothing runs on in the session.
            self._busy_until = 0.0
            self._raise_for(answer, "watch")
            return


def _result(failed: str | None) -> str:
    if failed is None:
        return "done"
    return failed.split(":", 1)[0]


def _pin_values(answer: Mapping[str, Any]) -> dict[int, int]:
    """The values an answer gives, pin to value."""
    return {int(p): int(v) for p, v in (answer.get("pins") or {}).items()}


def _parse(line: str) -> dict[str, Any] | None:
    """One JSON object of the session, or None for anything else."""
    try:
        answer = json.loads(line)
    except ValueError:
        return None
    return answer if isinstance(answer, dict) else None


def open(port: str | int | None = None, speed: int | None = None, timeout: float = DEFAULT_TIMEOUT, *,
         cli: Cli = None, env: Mapping[str, str] | None = None) -> Module:
    """Finds a module and holds it in a session of tarvolin-cli.

    Without `port` the session scans the ports as the panel does; with it
    ("COM3", or 3) it goes straight there, at `speed` (9600, 19200 or 38400)
    or at each speed in the scan's order. `timeout`: seconds that any one
    answer may take (the first includes the scan). `cli`: the program (or a
    command line) to run instead of the one found on its own; `env`: the
    environment for it (ZD6AX_PORTS names the ports).
    """
    return Module(port, speed, timeout, cli=cli, env=env)


def scan(all: bool = False, *, timeout: float = 30.0, cli: Cli = None,
         env: Mapping[str, str] | None = None) -> list[Found]:
    """The modules on the ports: the first found, or with `all` every one
    (the ports tried at once). An empty list where none answered; raises
    PortBusy or PortNotOpened when none answered and a port could not be
    opened, as a module may sit behind it."""
    argv = _process.find_program("tarvolin-cli", "TARVOLIN_CLI", cli) + ["--json", "scan"]
    if all:
        argv.append("--all")
    run = _process.start(argv, env, subprocess.DEVNULL)
    try:
        out, err = run.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        run.terminate()
        try:
            run.communicate(timeout=5.0)
        except subprocess.TimeoutExpired:
            run.kill()
            run.communicate()
        raise SessionTimeout(f"tarvolin-cli scan did not end within {timeout:g} s") from None
    answers = [answer for answer in map(_parse, map(_process.decode, out.splitlines())) if answer is not None]
    found = [_found(answer) for answer in answers if "model" in answer]
    if run.returncode in (0, 1):
        return found
    errors = [answer for answer in answers if "error" in answer and "exit" in answer]
    if errors:
        raise error_from_answer(errors[-1])
    words = err.decode("utf-8", "replace").strip().splitlines()
    raise TarvolinError(words[-1] if words else f"tarvolin-cli scan ended with exit status {run.returncode}",
                        exit_status=run.returncode)

