"""The package's tests: emulated modules on pseudo-terminals (tarvolin-emulator),
the real tarvolin-cli, and a stand-in CLI for what the real one does not do on
request. TARVOLIN_CLI and TARVOLIN_EMULATOR name the programs (ctest sets
them to the build's); ZD6AX_PORTS is always set to the bench of the test, so
no test sees the machine's own serial ports."""

import os
import sys
from pathlib import Path
from typing import Iterator

import pytest

from tarvolin import _process
from tarvolin.testing import Bench, bench

pytest_plugins = ["pytester"]

HERE = Path(__file__).resolve().parent
PACKAGE = HERE.parent
FAKE_CLI = [sys.executable, str(HERE / "fake_cli.py")]


@pytest.fixture(autouse=True)
def no_system_ports(monkeypatch: pytest.MonkeyPatch) -> None:
    """No test lists the machine's serial ports: an empty port table unless it names its own."""
    monkeypatch.setenv("ZD6AX_PORTS", "")


@pytest.fixture(params=["select", "thread"])
def line_reader(request: pytest.FixtureRequest, monkeypatch: pytest.MonkeyPatch) -> str:
    """Both ways of waiting for a line: select() on the pipe (POSIX) and a
    reader thread (Windows, where select() takes no pipes)."""
    monkeypatch.setattr(_process, "use_reader_thread", request.param == "thread")
    return str(request.param)


@pytest.fixture
def demo_bench(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Iterator[Bench]:
    """The demo bench's two ports: COM1 where nothing answers, COM2 a TKV350A at 38400."""
    with bench([None, ("TKV350A", 38400)], tmp_path) as modules:
        monkeypatch.setenv("ZD6AX_PORTS", modules.ports)
        yield modules


def python_env(**extra: str) -> dict[str, str]:
    """The environment for a Python started by a test, seeing this package."""
    env = dict(os.environ, **extra)
    env["PYTHONPATH"] = os.pathsep.join([str(PACKAGE), *filter(None, [os.environ.get("PYTHONPATH")])])
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    return env
