"""What the tarvolin package adds to a pin read: Module.read(pin) against the
same `tarvolin-cli --json session` driven directly (one JSON line written,
one read back with select() and parsed), on one emulated module that paces
both ways like a real line.

    TARVOLIN_CLI=build/cli/tarvolin-cli TARVOLIN_EMULATOR=build/emulator/tarvolin-emulator \\
    PYTHONPATH=python /usr/bin/python3 bench/python_read_bench.py [--speed 38400] [--rounds 10] [--reads 200]

The two take turns, round by round (each round a session of its own, the
package's first), so that a change in the machine's load falls on both.
Prints the load average at both ends, the medians, and their ratio.
"""

import argparse
import json
import os
import select
import statistics
import subprocess
import sys
import time

import tarvolin
from tarvolin import _process
from tarvolin.testing import Emulator, ports_entry


def package_reads(env, reads):
    times = []
    with tarvolin.open("COM1", env=env) as module:
        for n in range(reads):
            started = time.perf_counter()
            module.read(n % 12)
            times.append(time.perf_counter() - started)
    return times


def direct_reads(env, reads):
    cli = _process.find_program("tarvolin-cli", "TARVOLIN_CLI")
    session = subprocess.Popen([*cli, "--json", "--port", "COM1", "session", "--keep-going"], env=env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    fd = session.stdout.fileno()
    pending = b""

    def ask(number, request):
        nonlocal pending
        session.stdin.write((json.dumps({"id": number, **request}) + "\n").encode())
        while b"\n" not in pending:
            select.select([fd], [], [], 10)
            pending += os.read(fd, 65536)
        line, pending = pending.split(b"\n", 1)
        answer = json.loads(line)
        assert answer["id"] == number and answer.get("result", "done") == "done", answer
        return answer

    ask(0, {"cmd": "scan"})
    times = []
    for n in range(reads):
        started = time.perf_counter()
        ask(n + 1, {"cmd": "read", "pins": [n % 12]})
        times.append(time.perf_counter() - started)
    session.stdin.close()
    session.wait(10)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--speed", type=int, default=38400)
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--reads", type=int, default=200)
    options = parser.parse_args()
    load = lambda: " ".join(open("/proc/loadavg").read().split()[:3])
    print(f"machine: {os.cpu_count()} cores, load {load()}, Python {sys.version.split()[0]}")
    with Emulator("TKV350A", options.speed, args=["--pace-input"]) as module:
        env = dict(os.environ, ZD6AX_PORTS=ports_entry("COM1", module.link))
        package, direct = [], []
        for _ in range(options.rounds):
            package += package_reads(env, options.reads)
            direct += direct_reads(env, options.reads)
    print(f"load after: {load()}")
    rows = [("Module.read(pin)", package), ("the session driven directly", direct)]
    print(f"\n| pin read at {options.speed} (ms) | n | median | min | max |\n|---|---|---|---|---|")
    for name, times in rows:
        ms = [t * 1000 for t in times]
        print(f"| {name} | {len(ms)} | {statistics.median(ms):.3f} | {min(ms):.3f} | {max(ms):.3f} |")
    ratio = statistics.median(package) / statistics.median(direct)
    print(f"\nModule.read / direct, medians: {ratio:.3f} "
          f"(the package adds {1000 * (statistics.median(package) - statistics.median(direct)):.3f} ms)")


if __name__ == "__main__":
    main()
