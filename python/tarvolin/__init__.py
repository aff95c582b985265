"""Twelve-pin I/O modules from Python, through tarvolin-cli.

    import tarvolin

    with tarvolin.open() as module:          # scans, as the panel does
        module.write({2: 1, 3: 0})
        assert module.read([2, 3]) == {2: 1, 3: 0}

A module is held by one ``tarvolin-cli --json session`` for as long as it is
open; the session puts the module's auto mode back as it found it when the
module is closed. tarvolin-cli is found through ``TARVOLIN_CLI``, beside the
package, or on PATH. With pytest, the fixture ``tarvolin_module`` gives a
module to each test (see tarvolin.pytest_plugin); tarvolin.testing has
emulated modules for tests without hardware.
"""

from ._errors import (AccessFailed, CheckFailed, LineDown, NoAnswer, NoModule, PortBusy, PortNotOpened, Refused,
                      SessionEnded, SessionTimeout, TarvolinError, UsageError)
from ._module import DEFAULT_TIMEOUT, AccessRecord, Found, Module, open, scan

__version__ = "0.2.0"

__all__ = [
    "AccessFailed", "AccessRecord", "CheckFailed", "DEFAULT_TIMEOUT", "Found", "LineDown", "Module", "NoAnswer",
    "NoModule", "PortBusy", "PortNotOpened", "Refused", "SessionEnded", "SessionTimeout", "TarvolinError",
    "UsageError", "open", "scan",
]
