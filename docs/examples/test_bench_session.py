"""A production-line test written with pytest on `tarvolin-cli --json session`.

One session holds the module for the whole test: each step is one JSON request
on the session's standard input and one JSON answer on its standard output,
with no new process and no new scan per step.

Here the module is an emulated one (tarvolin-emulator on a pseudo-terminal),
so the example runs anywhere, and in CI. On a real bench, leave out the
`bench` fixture, set ZD6AX_PORTS to the adapter (or leave it unset to scan the
system's ports) and start the session the same way.

    TARVOLIN_CLI=build/cli/tarvolin-cli \\
    TARVOLIN_EMULATOR=build/emulator/tarvolin-emulator \\
    pytest-3 docs/examples/test_bench_session.py
"""

import json
import os
import select
import signal
import subprocess

import pytest

CLI = os.environ.get("TARVOLIN_CLI", "tarvolin-cli")
EMULATOR = os.environ.get("TARVOLIN_EMULATOR", "tarvolin-emulator")
TIMEOUT = 10  # seconds for any one line; a healthy step takes milliseconds


class Lines:
    """The lines a process writes, each waited for at most `timeout` seconds.

    Read from the descriptor itself: a buffered reader may already hold the
    next line where select() cannot see it.
    """

    def __init__(self, stream):
        self.fd = stream.fileno()
        self.pending = b""

    def next(self, timeout=TIMEOUT):
        while b"\n" not in self.pending:
            ready, _, _ = select.select([self.fd], [], [], timeout)
            if not ready:
                pytest.fail(f"no line within {timeout} s")
            chunk = os.read(self.fd, 4096)
            if not chunk:
                pytest.fail("the process ended")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()


class Emulator:
    """One emulated module, published as a link in a private folder."""

    def __init__(self, link, *args):
        self.process = subprocess.Popen(
            [EMULATOR, "--link", str(link), *args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = Lines(self.process.stdout)
        assert self.lines.next().startswith("READY ")

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def wait_for(self, prefix):
        while True:
            line = self.lines.next()
            if line.startswith(prefix):
                return line

    def state(self):
        self.command("state")
        return self.wait_for("STATE ")

    def close(self):
        self.command("quit")
        self.process.wait(TIMEOUT)


class Session:
    """`tarvolin-cli --json session`: one request, one answer."""

    def __init__(self, env):
        self.process = subprocess.Popen(
            [CLI, "--json", "session"], env=env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = Lines(self.process.stdout)
        self.next_id = 0

    def send(self, cmd, **keys):
        self.next_id += 1
        self.process.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, **keys}) + "\n")
        self.process.stdin.flush()
        return self.next_id

    def answer(self):
        return json.loads(self.lines.next())

    def ask(self, cmd, **keys):
        sent = self.send(cmd, **keys)
        reply = self.answer()
        assert reply.get("id") == sent, reply
        return reply

    def end(self, *, sig=None):
        """Ends the session (end of input, or a signal); its exit status."""
        if sig is None:
            self.process.stdin.close()
        else:
            self.process.send_signal(sig)
        return self.process.wait(TIMEOUT)


@pytest.fixture
def bench(tmp_path):
    """A TKV350A at 38400 bit/s on COM3, and nothing else listed."""
    link = tmp_path / "com3"
    module = Emulator(link, "--model", "TKV350A", "--speed", "38400")
    env = dict(os.environ, ZD6AX_PORTS=f"COM3={link}")
    yield module, env
    module.close()


def test_pattern_written_reads_back(bench):
    module, env = bench
    session = Session(env)
    found = session.ask("scan")
    assert (found["model"], found["port"], found["speed"]) == ("TKV350A", "COM3", 38400)

    pattern = {"0": 1, "1": 0, "2": 1, "3": 0}
    written = session.ask("write", pins=pattern)
    assert written["result"] == "done", written
    assert written["port"] == "COM3"
    read = session.ask("read", pins=[0, 1, 2, 3])
    assert read["result"] == "done", read
    assert read["pins"] == pattern

    # Every answer says which module it came from, and the session kept it.
    assert (read["model"], read["port"], read["speed"]) == ("TKV350A", "COM3", 38400)
    assert session.end() == 0
    # The write switched auto mode off for the session; it is back on.
    assert module.state() == "STATE automode=on pins=1,0,1,0,2,2,2,2,2,2,2,2"


def test_interrupt_names_its_pin(bench):
    module, env = bench
    session = Session(env)
    sent = session.send("watch", count=1, seconds=5)
    module.wait_for("AUTOMODE off")  # the watch is listening
    module.command("irq 9")
    event = session.answer()
    assert (event["event"], event["pin"], event["id"]) == ("interrupt", 9, sent)
    done = session.answer()
    assert (done["result"], done["count"]) == ("done", 1)
    assert session.end(sig=signal.SIGTERM) == 128 + signal.SIGTERM
    assert module.state().startswith("STATE automode=on")


def test_bad_request_is_answered_and_the_session_goes_on(bench):
    _, env = bench
    session = Session(env)
    error = session.ask("read", pins=[12])
    assert error["exit"] == 2
    assert error["error"] == "pin 12 is not a pin number 0-11"
    assert session.ask("read", pins=[4])["result"] == "done"
    assert session.end() == 0
