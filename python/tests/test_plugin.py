"""The pytest plugin, run by pytest's own pytester: its fixtures, its options
and the JUnit record of every access."""

import json
import xml.etree.ElementTree as ElementTree

import pytest

from tarvolin.testing import bench

# The plugin by its module, and not a second time through the entry point of
# a copy installed from this folder (pip leaves tarvolin.egg-info here).
PLUGIN = ("-p", "no:tarvolin", "-p", "tarvolin.pytest_plugin", "-p", "no:cacheprovider")

BENCH_TESTS = """
import pytest

@pytest.mark.tarvolin_bench(None, ("ZD6", 9600))
def test_leds(tarvolin_bench, tarvolin_module):
    assert (tarvolin_module.model, tarvolin_module.port) == ("ZD6", "COM2")
    tarvolin_module.write({2: 1, 3: 0})
    assert tarvolin_module.read([2, 3]) == {2: 1, 3: 0}
    tarvolin_module.check({2: 1})

def test_default_bench(tarvolin_bench, tarvolin_module):
    assert (tarvolin_module.model, tarvolin_module.port, tarvolin_module.speed) == ("TKV350A", "COM1", 38400)
    tarvolin_bench["COM1"].drive(5, 1)
    assert tarvolin_module.read(5) == 1

def test_check_fails(tarvolin_bench, tarvolin_module):
    tarvolin_module.check({0: 1, 1: 0})
"""


def properties(report, test):
    tree = ElementTree.parse(report)
    case = next(c for c in tree.iter("testcase") if c.get("name") == test)
    return [(p.get("name"), p.get("value")) for p in case.iter("property")]


def test_fixtures_and_their_junit_record(pytester):
    pytester.makepyfile(BENCH_TESTS)
    result = pytester.runpytest(*PLUGIN, "--junitxml=line.xml")
    # A check that fails is a test failure, not an error.
    result.assert_outcomes(passed=2, failed=1, warnings=0)
    result.stdout.fnmatch_lines(["*CheckFailed: COM1: pin 0 read 2, expected 1; pin 1 read 2, expected 0*"])

    shown = properties(pytester.path / "line.xml", "test_leds")
    assert shown[0] == ("tarvolin_module", "ZD6 on COM2 at 9600 (FWR-K0317 V1.10)")
    accesses = [json.loads(value) for name, value in shown[1:] if name == "tarvolin_access"]
    assert len(accesses) == len(shown) - 1
    assert [{k: v for k, v in a.items() if k != "time"} for a in accesses] == [
        {"op": "write", "pin": 2, "value": 1, "result": "done", "port": "COM2"},
        {"op": "write", "pin": 3, "value": 0, "result": "done", "port": "COM2"},
        {"op": "read", "pin": 2, "value": 1, "result": "done", "port": "COM2"},
        {"op": "read", "pin": 3, "value": 0, "result": "done", "port": "COM2"},
        {"op": "check", "pin": 2, "value": 1, "expected": 1, "result": "done", "port": "COM2"},
    ]
    assert all(a["time"].endswith("Z") for a in accesses)
    failed = properties(pytester.path / "line.xml", "test_check_fails")
    assert [json.loads(v)["result"] for n, v in failed if n == "tarvolin_access"] == ["done", "done"]


def test_a_module_that_does_not_open_skips_or_fails(pytester):
    pytester.makepyfile("def test_needs_a_module(tarvolin_module):\n    pass\n")
    # ZD6AX_PORTS is empty here: no port at all, and the reason says so.
    result = pytester.runpytest(*PLUGIN, "-rs")
    result.assert_outcomes(skipped=1)
    result.stdout.fnmatch_lines(["*no module: no port listed: ZD6AX_PORTS is set but names no usable port*"])
    result = pytester.runpytest(*PLUGIN, "--tarvolin-required")
    result.assert_outcomes(errors=1)
    result.stdout.fnmatch_lines(["*no module: no port listed: ZD6AX_PORTS is set but names no usable port*"])
    # A wrong option is no missing module: it fails.
    result = pytester.runpytest(*PLUGIN, "--tarvolin-port", "COM1", "--tarvolin-speed", "115200")
    result.assert_outcomes(errors=1)
    result.stdout.fnmatch_lines(['*--speed "115200" is not one of 19200, 38400, 9600*'])


SCOPED_TESTS = """
pids = []

def test_first(tarvolin_module):
    tarvolin_module.write(4, 1)
    pids.append(tarvolin_module.pid)

def test_second(tarvolin_module):
    assert tarvolin_module.read(4) == 1
    pids.append(tarvolin_module.pid)
    assert len(set(pids)) == {sessions}
"""


@pytest.mark.parametrize("scope, sessions", [("function", 2), ("session", 1)])
def test_one_module_per_test_or_per_run(scope, sessions, pytester, tmp_path, monkeypatch):
    with bench([None, ("TKV350A", 38400)], tmp_path) as modules:
        monkeypatch.setenv("ZD6AX_PORTS", modules.ports)
        pytester.makepyfile(SCOPED_TESTS.format(sessions=sessions))
        result = pytester.runpytest(*PLUGIN, "--tarvolin-scope", scope, "--tarvolin-port", "COM2",
                                    "--tarvolin-speed", "38400", "--tarvolin-timeout", "5")
        result.assert_outcomes(passed=2)
        # Each session ended with its test, or with the run: auto mode is back.
        assert modules["COM2"].state().auto_mode
