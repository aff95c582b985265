#!/usr/bin/env python3
"""Stops tarvolin-cli for a moment while it talks to an emulated module, as a
loaded machine, a debugger or a job-control stop does, and counts what it lost.

  stall_faults.py [--runs N] [--stalls N] CLI EMULATOR [CLI2 ...]

For each tarvolin-cli given (e.g. an older build beside the current one):
  read   N runs of `--port COM3 --speed 9600 read`, each stopped (SIGSTOP)
         for 40 ms at a random moment 0.1-0.25 s into the run, then
         continued: runs that failed and reads that failed;
  watch  `watch --count 1000` while the module raises 100 interrupts a
         second, stopped 20 times for 50 ms: interrupts printed of 1,000.
The same runs without stops stand beside them. The module is a
tarvolin-emulator at 9600 bit/s on a pseudo-terminal of its own, published
as a link in a private folder: nothing else is ever opened.
"""
import argparse
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time


class Emulator:
    def __init__(self, binary, link):
        self.proc = subprocess.Popen(
            [binary, "--speed", "9600", "--link", link],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        line = self.proc.stdout.readline()
        if not line.startswith("READY"):
            raise RuntimeError("emulator did not start: " + line)
        # Its log must never fill the pipe and hold it up.
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        for _ in self.proc.stdout:
            pass

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def stop(self):
        try:
            self.command("quit")
        except BrokenPipeError:
            pass
        self.proc.wait(timeout=10)


def stop_for(pid, seconds):
    os.kill(pid, signal.SIGSTOP)
    time.sleep(seconds)
    os.kill(pid, signal.SIGCONT)


def read_runs(cli, env, runs, stall):
    failed_runs = failed_reads = 0
    for _ in range(runs):
        proc = subprocess.Popen([cli, "--port", "COM3", "--speed", "9600", "read"], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if stall:
            time.sleep(random.uniform(0.10, 0.25))
            if proc.poll() is None:
                stop_for(proc.pid, 0.040)
        out, err = proc.communicate(timeout=30)
        if proc.returncode != 0:
            failed_runs += 1
        failed_reads += sum(1 for line in out.splitlines() if "failed" in line)
        failed_reads += 12 - sum(1 for line in out.splitlines() if line.strip())
    return failed_runs, failed_reads


def watch_run(cli, env, emulator, stalls, interrupts=1000, rate=100):
    proc = subprocess.Popen([cli, "--port", "COM3", "--speed", "9600", "watch", "--count", str(interrupts)],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(proc.stdout), daemon=True)
    reader.start()
    time.sleep(1.0)  # found, auto mode off, watching
    period = 1.0 / rate
    stall_at = set(random.sample(range(50, interrupts - 50), stalls)) if stalls else set()
    start = time.monotonic()
    for n in range(interrupts):
        emulator.command("irq %d" % (n % 12))
        if n in stall_at:
            threading.Thread(target=stop_for, args=(proc.pid, 0.050), daemon=True).start()
        time.sleep(max(0.0, start + (n + 1) * period - time.monotonic()))
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.send_signal(signal.SIGINT)
        proc.wait(timeout=10)
    reader.join(timeout=5)
    return sum(1 for line in lines if line.strip())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--stalls", type=int, default=20)
    parser.add_argument("cli")
    parser.add_argument("emulator")
    parser.add_argument("more", nargs="*", help="further tarvolin-cli builds to run beside the first")
    args = parser.parse_args()
    clis = [args.cli] + args.more

    with tempfile.TemporaryDirectory() as folder:
        link = os.path.join(folder, "com3")
        emulator = Emulator(args.emulator, link)
        env = dict(os.environ, ZD6AX_PORTS="COM3=" + link)
        env.pop("ZD6AX_TRACE", None)
        try:
            print("| build | read runs failed, no stop | read runs failed (reads failed), 40 ms stop | "
                  "watch lines of 1,000, no stop | watch lines of 1,000, %d stops of 50 ms |" % args.stalls)
            print("|---|---|---|---|---|")
            for cli in clis:
                calm = read_runs(cli, env, args.runs, stall=False)
                stalled = read_runs(cli, env, args.runs, stall=True)
                watch_calm = watch_run(cli, env, emulator, 0)
                watch_stalled = watch_run(cli, env, emulator, args.stalls)
                print("| %s | %d of %d | %d of %d (%d) | %d | %d |" % (
                    cli, calm[0], args.runs, stalled[0], args.runs, stalled[1], watch_calm, watch_stalled))
                sys.stdout.flush()
        finally:
            emulator.stop()


if __name__ == "__main__":
    main()
