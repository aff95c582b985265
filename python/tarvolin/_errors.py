"""What the package raises: the words of tarvolin-cli and the port they concern."""

from __future__ import annotations

import re
from typing import Any, Mapping


class TarvolinError(Exception):
    """Anything that went wrong with a module, its port or tarvolin-cli.

    ``words`` is what tarvolin-cli said (or, for the package's own errors,
    what the package says), ``port`` the port it concerns ("COM3", or None),
    ``exit_status`` the exit status the CLI gave or would give for it.
    """

    def __init__(self, words: str, port: str | None = None, *, exit_status: int | None = None) -> None:
        self.words = words
        self.port = port
        self.exit_status = exit_status
        shown = words if port is None or words.startswith(port) else f"{port}: {words}"
        super().__init__(shown)


class NoModule(TarvolinError):
    """No port answered with the identity of a known module."""


class PortNotOpened(TarvolinError):
    """A port could not be opened (``state``: "missing", "busy", ...; ``reason``)."""

    def __init__(self, words: str, port: str | None = None, *, exit_status: int | None = None,
                 state: str | None = None, reason: str | None = None) -> None:
        super().__init__(words, port, exit_status=exit_status)
        self.state = state
        self.reason = reason


class PortBusy(PortNotOpened):
    """The port is held by another program; ``holder`` names it where the system tells.

    ``holder`` is the CLI's words ("pid 4242 (tarvolin)"), ``holder_pid`` and
    ``holder_name`` the two parts of them; None where they are not known (on
    Windows the holder is never known).
    """

    def __init__(self, words: str, port: str | None = None, *, exit_status: int | None = None,
                 state: str | None = None, reason: str | None = None) -> None:
        super().__init__(words, port, exit_status=exit_status, state=state, reason=reason)
        self.holder: str | None = None
        self.holder_pid: int | None = None
        self.holder_name: str | None = None
        held = re.search(r"held by (pid (\d+)(?: \((.*)\))?)", reason or words)
        if held:
            self.holder = held.group(1)
            self.holder_pid = int(held.group(2))
            self.holder_name = held.group(3)


class UsageError(TarvolinError, ValueError):
    """tarvolin-cli did not take the request: a pin, value, port or speed it does not know."""


class AccessFailed(TarvolinError):
    """The module did not do an access. ``pins`` maps each pin that failed to the CLI's words."""

    def __init__(self, words: str, port: str | None = None, *, exit_status: int | None = None,
                 pins: Mapping[int, str] | None = None) -> None:
        super().__init__(words, port, exit_status=exit_status)
        self.pins: dict[int, str] = dict(pins or {})


class Refused(AccessFailed):
    """The module answered, with a status that refuses the access (``status``: 1 unknown
    command, 2 bad argument, 3 auto mode on)."""

    def __init__(self, words: str, port: str | None = None, *, exit_status: int | None = None,
                 pins: Mapping[int, str] | None = None, status: int | None = None) -> None:
        super().__init__(words, port, exit_status=exit_status, pins=pins)
        if status is None:
            found = re.search(r"status (\d+)", words)
            status = int(found.group(1)) if found else None
        self.status = status


class NoAnswer(AccessFailed):
    """The module did not answer the access, also when it was sent a second time."""


class LineDown(TarvolinError):
    """The line to the module went down (an adapter unplugged): the session has ended."""


class CheckFailed(TarvolinError, AssertionError):
    """Pins did not read as expected. ``differs`` maps each to (expected, read).

    An AssertionError too, so that pytest reports a test failure, not an error.
    """

    def __init__(self, words: str, port: str | None = None, *, differs: Mapping[int, tuple[int, int]]) -> None:
        super().__init__(words, port, exit_status=6)
        self.differs: dict[int, tuple[int, int]] = dict(differs)


class SessionEnded(TarvolinError):
    """tarvolin-cli ended (or was ended) without the answer: it died, was killed, or
    the session was closed. ``stderr`` holds its last lines on standard error."""

    def __init__(self, words: str, port: str | None = None, *, exit_status: int | None = None,
                 stderr: tuple[str, ...] = ()) -> None:
        super().__init__(words, port, exit_status=exit_status)
        self.stderr = stderr


class SessionTimeout(TarvolinError, TimeoutError):
    """tarvolin-cli gave no answer within the timeout; the session has been ended."""


def error_from_answer(answer: Mapping[str, Any]) -> TarvolinError:
    """The exception for one of tarvolin-cli's JSON error objects
    ({"error": ..., "exit": ..., "port": ...})."""
    words = str(answer.get("error", "tarvolin-cli failed"))
    port = answer.get("port")
    port = str(port) if port is not None else None
    status = answer.get("exit")
    exit_status = status if isinstance(status, int) else None
    if exit_status == 1:
        return NoModule(words, port, exit_status=exit_status)
    if exit_status == 2:
        return UsageError(words, port, exit_status=exit_status)
    if exit_status == 3:
        if "went down" in words:
            return LineDown(words, port, exit_status=exit_status)
        return AccessFailed(words, port, exit_status=exit_status)
    if exit_status == 4:
        # A named port that did not open has its state; a scan that found
        # nothing lists the ports it could not open.
        state = answer.get("state")
        reason: str | None = None
        unopened = answer.get("not_opened")
        if state is None and isinstance(unopened, list):
            busy = [entry for entry in unopened if isinstance(entry, dict) and entry.get("state") == "busy"]
            chosen = busy[0] if busy else (unopened[0] if unopened and isinstance(unopened[0], dict) else {})
            state = chosen.get("state")
            reason = chosen.get("reason")
            port = port or chosen.get("port")
            if reason:
                words = f"{words} ({chosen.get('port')}: {reason})"
        kind = PortBusy if state == "busy" else PortNotOpened
        return kind(words, port, exit_status=exit_status, state=None if state is None else str(state),
                    reason=None if reason is None else str(reason))
    return TarvolinError(words, port, exit_status=exit_status)
