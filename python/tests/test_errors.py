"""Each exception, with the CLI's words and the port; a session that dies or
hangs raises and never blocks past its timeout."""

import os
import signal
import time

import pytest

import tarvolin

from conftest import FAKE_CLI

# Generous: the bound only shows that nothing waits for ever; it holds on a
# loaded machine.
SLACK = 20.0


def test_nothing_to_open(demo_bench, monkeypatch):
    with pytest.raises(tarvolin.PortNotOpened) as missing:
        tarvolin.open("COM5")
    assert missing.value.words == "COM5 could not be opened: missing (not in the port table)"
    assert (missing.value.port, missing.value.state, missing.value.exit_status) == ("COM5", "missing", 4)
    assert not isinstance(missing.value, tarvolin.PortBusy)

    with pytest.raises(tarvolin.NoModule) as silent:
        tarvolin.open("COM1", 38400)
    assert str(silent.value) == "COM1 at 38400: no known module answers"

    monkeypatch.setenv("ZD6AX_PORTS", demo_bench.ports.split(",")[0])  # COM1 alone
    with pytest.raises(tarvolin.NoModule) as none:
        tarvolin.open()
    assert (none.value.words, none.value.port) == ("no module found", None)


def test_a_held_port_names_its_holder(demo_bench):
    with tarvolin.open("COM2") as holder:
        for port in ("COM2", None):  # named, and found by a scan
            with pytest.raises(tarvolin.PortBusy) as busy:
                tarvolin.open(port)
            assert busy.value.port == "COM2"
            assert (busy.value.holder_pid, busy.value.holder_name) == (holder.pid, "tarvolin-cli")
            assert f"pid {holder.pid}" in str(busy.value)
        with pytest.raises(tarvolin.PortBusy):
            tarvolin.scan()
        # The holder was not disturbed.
        assert holder.read(4) == 2


def test_usage_errors_leave_the_session_going(demo_bench):
    with pytest.raises(tarvolin.UsageError) as speed:
        tarvolin.open("COM2", 115200)
    assert speed.value.words == '--speed "115200" is not one of 19200, 38400, 9600'
    with tarvolin.open() as module:
        for call, words in [
            (lambda: module.read(12), "pin 12 is not a pin number 0-11"),
            (lambda: module.write(4, 3), "value 3 for pin 4 is not 0, 1 or 2"),
            (lambda: module.check({-1: 0}), "pin -1 is not a pin number 0-11"),
            (lambda: module.write_port(256), '"byte" of write-port is a whole number 0-255'),
            (lambda: module.interrupts(0), '--seconds 0 is not a number of seconds above 0 and up to 1000000'),
        ]:
            with pytest.raises(tarvolin.UsageError) as error:
                list(call() or ())
            assert (error.value.words, error.value.port) == (words, "COM2")
            assert isinstance(error.value, ValueError)
        with pytest.raises(TypeError):
            module.read(True)
        assert module.read(4) == 2


def test_refusals_and_silence_name_every_pin(demo_bench):
    emulator = demo_bench["COM2"]
    with tarvolin.open() as module:
        module.write(6, 2)  # auto mode off, for the writes below
        emulator.refuse()
        with pytest.raises(tarvolin.Refused) as refused:
            module.read([4, 5])
        assert refused.value.pins == {4: "refused: status 1 (unknown command)", 5: "refused: status 1 (unknown command)"}
        assert refused.value.status == 1
        assert str(refused.value) == ("COM2: pin 4 refused: status 1 (unknown command); "
                                      "pin 5 refused: status 1 (unknown command)")
        with pytest.raises(tarvolin.Refused) as port:
            module.read_port()
        assert port.value.status == 1
        emulator.refuse(False)

        emulator.silent()
        with pytest.raises(tarvolin.NoAnswer) as silence:
            module.write({6: 1})
        assert isinstance(silence.value, tarvolin.AccessFailed)
        emulator.silent(False)
        assert module.read(6) == 2

        with pytest.raises(tarvolin.CheckFailed) as check:
            module.check({0: 2, 1: 1, 2: 0})
        assert check.value.differs == {1: (1, 2), 2: (0, 2)}
        assert str(check.value) == "COM2: pin 1 read 2, expected 1; pin 2 read 2, expected 0"
        assert isinstance(check.value, AssertionError)

    # Found in auto mode, a module that does not answer cannot have it switched off.
    with tarvolin.open() as module:
        emulator.silent()
        with pytest.raises(tarvolin.AccessFailed) as off:
            module.write(6, 1)
        assert (off.value.words, off.value.port) == ("the module did not switch its auto mode off", "COM2")
        emulator.silent(False)


def test_a_line_that_goes_down_ends_the_session(demo_bench):
    module = tarvolin.open()
    module.write(4, 1)
    demo_bench["COM2"].close()
    with pytest.raises(tarvolin.TarvolinError) as first:
        module.read(4)
    # The read may go out before the session sees the line go down.
    if not isinstance(first.value, tarvolin.LineDown):
        assert isinstance(first.value, tarvolin.NoAnswer)
        with pytest.raises(tarvolin.LineDown):
            module.read(4)
    assert module.closed
    with pytest.raises(tarvolin.LineDown) as after:
        module.read(4)
    assert (after.value.words, after.value.port) == ("the line to the module went down", "COM2")
    module.close()


def test_a_killed_session_raises(demo_bench):
    module = tarvolin.open()
    os.kill(module.pid, signal.SIGKILL)
    with pytest.raises(tarvolin.SessionEnded) as died:
        module.read(4)
    assert died.value.exit_status == -signal.SIGKILL
    with pytest.raises(tarvolin.SessionEnded):
        module.write(4, 1)
    module.close()


@pytest.mark.parametrize("mode", ["hang", "stubborn"])
def test_a_hung_session_raises_within_its_timeout(mode, line_reader):
    module = tarvolin.open(cli=[*FAKE_CLI, mode], timeout=0.5)
    started = time.monotonic()
    with pytest.raises(tarvolin.SessionTimeout) as hung:
        module.read(4)
    assert 0.5 <= time.monotonic() - started < 0.5 + SLACK
    assert isinstance(hung.value, TimeoutError)
    assert module.closed
    # It is ended: SIGTERM at once, SIGKILL after the timeout for one that
    # ignores SIGTERM.
    assert module._program.exit_status(SLACK) is not None


def test_a_stopped_session_is_ended_and_puts_auto_mode_back(demo_bench):
    emulator = demo_bench["COM2"]
    module = tarvolin.open(timeout=1)
    module.write(4, 1)
    os.kill(module.pid, signal.SIGSTOP)
    with pytest.raises(tarvolin.SessionTimeout):
        module.read(4)
    # Woken with its SIGTERM, the session lets go of the module as it found it.
    emulator.wait_for("AUTOMODE on", timeout=SLACK)
    assert module._program.exit_status(SLACK) == 128 + signal.SIGTERM


def test_a_session_that_dies(line_reader):
    with pytest.raises(tarvolin.SessionEnded) as mute:
        tarvolin.open(cli=[*FAKE_CLI, "mute"], timeout=5)
    assert mute.value.exit_status == 9
    assert mute.value.stderr == ("tarvolin-cli: cannot start: no room on the bench",)

    module = tarvolin.open(cli=[*FAKE_CLI, "die"], timeout=5)
    with pytest.raises(tarvolin.SessionEnded) as died:
        module.read(4)
    assert died.value.exit_status == 7


def test_a_cli_that_is_not_there(monkeypatch, tmp_path):
    monkeypatch.setenv("TARVOLIN_CLI", str(tmp_path / "tarvolin-cli"))
    with pytest.raises(tarvolin.TarvolinError, match="tarvolin-cli could not be started"):
        tarvolin.open()


def test_an_emulator_wait_names_the_time_it_waited(demo_bench):
    with pytest.raises(tarvolin.TarvolinError, match=r"^the emulator printed no 'NEVER' within 0\.2 s$"):
        demo_bench["COM2"].wait_for("NEVER ", timeout=0.2)
