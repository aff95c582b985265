"""pytest fixtures for twelve-pin I/O modules, found by pytest through the
``pytest11`` entry point once the package is installed.

    def test_led_pins(tarvolin_module):
        tarvolin_module.write({2: 1, 3: 0})
        assert tarvolin_module.read([2, 3]) == {2: 1, 3: 0}

``tarvolin_module`` is a :class:`tarvolin.Module`, opened for each test (or
once for the whole run with ``--tarvolin-scope=session``) on the port that
``--tarvolin-port`` names, or found by a scan. Every access is recorded as a
property of the test, as ``record_property`` records them (``tarvolin_access``:
op, pin, value, result, time; and ``tarvolin_module`` once per test), so
``pytest --junitxml`` keeps each test's traceability record (schema-valid
with ``-o junit_family=xunit1``; pytest writes them under xunit2 as well). A module that does not open skips the test, or fails it
with ``--tarvolin-required``.

``tarvolin_bench`` gives emulated modules instead of hardware (a TKV350A at
38400 bit/s on COM1 unless ``@pytest.mark.tarvolin_bench(...)`` names others,
as tarvolin.testing.bench() takes them) and offers only those to the tests.
"""

from __future__ import annotations

import json
from typing import Any, Iterator, NoReturn

import pytest

from . import Module, TarvolinError, UsageError
from . import open as open_module
from .testing import Bench


def pytest_addoption(parser: pytest.Parser) -> None:
    group = parser.getgroup("tarvolin", "twelve-pin I/O modules (tarvolin)")
    group.addoption("--tarvolin-port", metavar="COMn", default=None,
                    help="the port of the module (default: scan the ports, as the panel does)")
    group.addoption("--tarvolin-speed", metavar="N", type=int, default=None,
                    help="with --tarvolin-port: this speed only (9600, 19200 or 38400)")
    group.addoption("--tarvolin-scope", choices=("function", "session"), default="function",
                    help="open the module for each test (default) or once for the whole run")
    group.addoption("--tarvolin-required", action="store_true", default=False,
                    help="fail the tests that use the module when it does not open (default: skip them)")
    group.addoption("--tarvolin-timeout", metavar="S", type=float, default=10.0,
                    help="seconds that any one answer of the module may take (default: 10)")


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line(
        "markers",
        "tarvolin_bench(*models): the emulated modules of the tarvolin_bench fixture, on COM1, COM2, ...: "
        "model words, (model, speed) pairs, or None for a port where nothing answers")


def _open(config: pytest.Config) -> Module:
    return open_module(config.getoption("tarvolin_port"), config.getoption("tarvolin_speed"),
                       config.getoption("tarvolin_timeout"))


def _not_opened(config: pytest.Config, error: TarvolinError) -> NoReturn:
    """Skips, or fails with --tarvolin-required; a wrong option always fails."""
    message = f"no module: {error}"
    if isinstance(error, UsageError) or config.getoption("tarvolin_required"):
        pytest.fail(message, pytrace=False)
    pytest.skip(message)


class _Shared:
    """The module of a whole run (--tarvolin-scope=session), opened at its first use."""

    def __init__(self, config: pytest.Config) -> None:
        self._config = config
        self.module: Module | None = None
        self.error: TarvolinError | None = None

    def get(self) -> Module:
        if self.module is None and self.error is None:
            try:
                self.module = _open(self._config)
            except TarvolinError as error:
                self.error = error
        if self.error is not None:
            _not_opened(self._config, self.error)
        assert self.module is not None
        if self.module.closed:
            # The session ended under an earlier test (the line went down): a new one.
            self.module = None
            return self.get()
        return self.module

    def close(self) -> None:
        if self.module is not None:
            self.module.close(quiet=True)


@pytest.fixture(scope="session")
def _tarvolin_shared(request: pytest.FixtureRequest) -> Iterator[_Shared]:
    shared = _Shared(request.config)
    yield shared
    shared.close()


@pytest.fixture
def tarvolin_bench(request: pytest.FixtureRequest, tmp_path_factory: pytest.TempPathFactory,
                   monkeypatch: pytest.MonkeyPatch) -> Iterator[Bench]:
    """Emulated modules for the test, and ZD6AX_PORTS naming them only."""
    marker = request.node.get_closest_marker("tarvolin_bench")
    models: tuple[Any, ...] = marker.args if marker is not None and marker.args else (("TKV350A", 38400),)
    with Bench(models, folder=tmp_path_factory.mktemp("tarvolin-bench")) as modules:
        monkeypatch.setenv("ZD6AX_PORTS", modules.ports)
        yield modules


@pytest.fixture
def tarvolin_module(request: pytest.FixtureRequest) -> Iterator[Module]:
    """The module under test, every access recorded in the test's properties."""
    config = request.config
    # A test with a bench of its own opens its module there, whatever the scope.
    bench = "tarvolin_bench" in request.fixturenames
    if bench:
        request.getfixturevalue("tarvolin_bench")
    own = bench or config.getoption("tarvolin_scope") == "function"
    if own:
        try:
            module = _open(config)
        except TarvolinError as error:
            _not_opened(config, error)
    else:
        module = request.getfixturevalue("_tarvolin_shared").get()
    # What record_property does, without its warning under the default
    # junit_family (xunit2), whose schema has no properties: pytest writes
    # them all the same.
    def record_property(name: str, value: object) -> None:
        request.node.user_properties.append((name, value))

    record_property("tarvolin_module", str(module))
    module.on_access = lambda access: record_property("tarvolin_access", json.dumps(access.as_dict()))
    try:
        yield module
    finally:
        module.on_access = None
        if own:
            # A module that did not get its auto mode back is the test's error.
            module.close()
