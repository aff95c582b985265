"""tarvolin.Module against emulated modules: the calls, what reaches the
module, the records of the accesses, and every way a session ends."""

import datetime
import gc
import os
import signal
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

import tarvolin
from tarvolin import _process
from tarvolin.testing import bench

from conftest import FAKE_CLI, python_env

RELEASED = (2,) * 12

# Each identity of the catalogue, at a speed of its own, and the model it names.
MODELS = [("FWR0317", 9600, "ZD6"), ("FWR-K0317", 38400, "ZD6"), ("IMG-K0852", 19200, "ZD6-01 (ODM)"),
          ("FWR-K0874", 38400, "ZD6-02 (ODM)"), ("FWR-K0925", 19200, "TKV350"), ("FWR-K0941", 38400, "TKV350A")]

# A call, what it returns, and the module's pins afterwards (None: unchanged).
CALLS = [
    (lambda m: m.write(4, 1), None, (2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2)),
    (lambda m: m.write({3: 0, 11: 1}), None, (2, 2, 2, 0, 1, 2, 2, 2, 2, 2, 2, 1)),
    (lambda m: m.read(4), 1, None),
    (lambda m: m.read([11, 3, 5]), {11: 1, 3: 0, 5: 2}, None),
    (lambda m: m.read([]), {}, None),
    (lambda m: m.read_all(), [2, 2, 2, 0, 1, 2, 2, 2, 2, 2, 2, 1], None),
    (lambda m: m.check({3: 0, 4: 1, 5: 2}), None, None),
    (lambda m: m.write_port(0x5A), None, (0, 1, 0, 1, 1, 0, 1, 0, 2, 2, 2, 1)),
    (lambda m: m.read_port(), 0x5A, None),
    (lambda m: m.write(1, 2), None, (0, 2, 0, 1, 1, 0, 1, 0, 2, 2, 2, 1)),
    (lambda m: m.read_port(), 0x58, None),  # a released pin reads 0 in the port byte
]


@pytest.mark.parametrize("identity, speed, model", MODELS, ids=[m for m, _, _ in MODELS])
def test_every_call_reaches_the_module(identity, speed, model, line_reader, tmp_path):
    with bench([None, (identity, speed)], tmp_path) as modules:
        emulator = modules["COM2"]
        with tarvolin.open(env=modules.env()) as module:
            assert (module.model, module.port, module.speed) == (model, "COM2", speed)
            assert module.identity.startswith(identity + " ") and len(module.pin_names) == 12
            pins = RELEASED
            for number, (call, returns, after) in enumerate(CALLS):
                assert call(module) == returns, f"call {number}"
                pins = after or pins
                assert emulator.state().pins == pins, f"call {number}"
            # Found in auto mode; the writes switched it off for the session.
            assert not emulator.state().auto_mode
        assert emulator.state() == tarvolin.testing.ModuleState(True, pins)


def test_driven_pin_and_auto_mode(demo_bench):
    emulator = demo_bench["COM2"]
    with tarvolin.open("COM2", 38400) as module:
        emulator.drive(6, 1)
        assert module.read(6) == 1
        emulator.drive(6, None)
        assert module.read(6) == 2
        module.auto_mode(False)
        assert not emulator.state().auto_mode
        module.auto_mode(True)
        assert emulator.state().auto_mode
        # auto on, then a write: the write switches it off again.
        module.write(0, 1)
        assert not emulator.state().auto_mode
    assert emulator.state().auto_mode


def test_interrupts_name_their_pins(demo_bench, line_reader):
    emulator = demo_bench["COM2"]
    with tarvolin.open(env=demo_bench.env(), timeout=5) as module:
        pins = module.interrupts(10, count=2)
        emulator.wait_for("AUTOMODE off")  # the watch is listening
        emulator.irq(9)
        emulator.irq(4)
        assert list(pins) == [9, 4]

        # No interrupt: the watch ends with its time.
        assert list(module.interrupts(0.2)) == []

        # A watch let go of after its first interrupt runs on in the session
        # until its time is up; the next request is answered after it.
        module.auto_mode(True)
        pins = module.interrupts(1.0)
        emulator.wait_for("AUTOMODE off")
        emulator.irq(7)
        emulator.irq(8)
        assert next(pins) == 7
        pins.close()
        assert module.read(4) == 2


def test_closing_ends_a_watch_let_go_of(demo_bench):
    emulator = demo_bench["COM2"]
    with tarvolin.open(env=demo_bench.env(), timeout=5) as module:
        module.interrupts(600)
        emulator.wait_for("AUTOMODE off")
        closing = time.monotonic()
    # Not the watch's ten minutes: the session was stopped, and put auto mode back.
    assert time.monotonic() - closing < 60
    assert emulator.state().auto_mode


def test_every_access_is_recorded(demo_bench):
    demo_bench["COM2"].drive(7, 1)
    with tarvolin.open(env=demo_bench.env()) as module:
        records = []
        module.on_access = records.append
        module.write({3: 0, 2: 1})
        module.read([7])
        with pytest.raises(tarvolin.CheckFailed):
            module.check({2: 1, 3: 1})
        module.write_port(0x01)
        module.read_port()
        module.auto_mode(True)
        demo_bench["COM2"].silent()
        with pytest.raises(tarvolin.NoAnswer):
            module.read(5)
    now = datetime.datetime.now(datetime.timezone.utc)
    shown = [(r.op, r.pin, r.value, r.expected, r.result) for r in records]
    assert shown == [
        ("write", 2, 1, None, "done"), ("write", 3, 0, None, "done"),
        ("read", 7, 1, None, "done"),
        ("check", 2, 1, 1, "done"), ("check", 3, 0, 1, "done"),
        ("write-port", None, 1, None, "done"), ("read-port", None, 0x01, None, "done"),
        ("auto", None, 1, None, "done"),
        ("read", 5, None, None, "failed"),
    ]
    assert records[-1].words == "failed: no answer"
    assert all(r.port == "COM2" and r.time <= now for r in records)
    assert records[0].as_dict()["time"].endswith("Z")


def test_scan_finds_the_modules(tmp_path, monkeypatch):
    with bench([None, ("TKV350A", 38400), ("ZD6", 9600)], tmp_path) as modules:
        monkeypatch.setenv("ZD6AX_PORTS", modules.ports)
        found = tarvolin.scan()
        assert [(f.model, f.port, f.speed) for f in found] == [("TKV350A", "COM2", 38400)]
        assert found[0].identity == "FWR-K0941 V2.13" and found[0].pin_names[9] == "PIO 9 (IRQ)"
        every = tarvolin.scan(all=True)
        assert [(f.model, f.port) for f in every] == [("TKV350A", "COM2"), ("ZD6", "COM3")]
        with every[1].open() as module:
            assert (module.model, module.port, module.speed) == ("ZD6", "COM3", 9600)
    monkeypatch.setenv("ZD6AX_PORTS", "")
    assert tarvolin.scan() == [] and tarvolin.scan(all=True) == []


def test_lines_may_end_in_cr_lf(line_reader):
    """tarvolin-cli.exe writes CR LF; lines also come in pieces, and a last
    one may lack its end."""
    read, write = os.pipe()
    with os.fdopen(read, "rb", buffering=0) as stream:
        lines = _process.lines_of(stream)
        os.write(write, b'{"id": 1}\r\n{"id"')
        assert lines.next(time.monotonic() + 5) == '{"id": 1}'
        os.write(write, b': 2}\r\nplain\nlast')
        os.close(write)
        assert [lines.next(time.monotonic() + 5) for _ in range(4)] == ['{"id": 2}', "plain", "last", None]


def test_a_session_that_answers_the_windows_way(line_reader):
    """CR LF, with lines of other requests and stray text before the answer."""
    with tarvolin.open(cli=[*FAKE_CLI, "windows"], timeout=5) as module:
        assert (module.model, module.port, module.speed) == ("TKV350A", "COM3", 38400)
        assert module.read([4, 5]) == {4: 1, 5: 1}
        assert module.read(11) == 1


# --- however a session ends, the module gets its auto mode back ----------------------

SCRIPT = """
import os, sys, tarvolin
module = tarvolin.open(timeout=5)
module.write(4, 1)
print("written", module.pid, flush=True)
{end}
"""

ENDS = {
    "close": "module.close()",
    "garbage": "del module\nimport gc; gc.collect()\nprint('collected', flush=True)\nsys.stdin.read()",
    "interpreter exit": "sys.exit(0)",
    "interpreter killed": "os.kill(os.getpid(), 9)",
}


@pytest.mark.parametrize("end", ENDS, ids=list(ENDS))
def test_auto_mode_comes_back_however_the_module_is_let_go(end, demo_bench):
    emulator = demo_bench["COM2"]
    script = textwrap.dedent(SCRIPT).format(end=ENDS[end])
    run = subprocess.Popen([sys.executable, "-c", script], env=python_env(), stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, text=True)
    try:
        assert run.stdout.readline().startswith("written")
        if end == "garbage":
            # The interpreter lives on: the garbage collector ended the session.
            assert run.stdout.readline() == "collected\n"
        emulator.wait_for("AUTOMODE on")
        assert emulator.state() == tarvolin.testing.ModuleState(True, (2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2))
    finally:
        run.stdin.close()
        run.wait(30)


def test_a_with_block_ends_the_session_also_on_an_error(demo_bench):
    with pytest.raises(KeyError):
        with tarvolin.open(env=demo_bench.env()) as module:
            module.write(5, 0)
            raise KeyError("the test's own")
    assert module.closed
    with pytest.raises(tarvolin.SessionEnded):
        module.read(5)
    assert demo_bench["COM2"].state().auto_mode
