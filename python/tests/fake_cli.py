"""A stand-in for `tarvolin-cli --json session` that misbehaves as its first
argument says, for what a real session does not do on request:

  hang        answers the scan, then reads requests and answers none
  stubborn    as hang, and ignores SIGTERM too
  die         answers the scan, then dies at the next request (exit 7)
  mute        dies before any answer, with a line on standard error
  windows     answers as tarvolin-cli.exe writes: CR LF line ends, and with
              lines of other requests and stray text before each answer

Every other argument (the CLI's own) is taken and ignored.
"""

import json
import signal
import sys
import time

MODULE = {"identity": "FWR-K0941 V2.13", "model": "TKV350A", "port": "COM3", "speed": 38400,
          "pins": [f"PIO {n}" for n in range(12)]}


def answer(request, ending="\n", **keys):
    sys.stdout.buffer.write((json.dumps({"cmd": request["cmd"], "id": request["id"], **keys}) + ending).encode())
    sys.stdout.flush()


def main(mode):
    if mode == "stubborn":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    if mode == "mute":
        print("tarvolin-cli: cannot start: no room on the bench", file=sys.stderr, flush=True)
        sys.exit(9)
    for number, line in enumerate(sys.stdin):
        request = json.loads(line)
        if number == 0:
            answer(request, "\r\n" if mode == "windows" else "\n", **MODULE, result="done")
            continue
        if mode in ("hang", "stubborn"):
            continue
        if mode == "die":
            sys.exit(7)
        # windows: a line of an earlier request, a line that is no JSON, then the answer.
        sys.stdout.buffer.write(b'{"id": -1, "cmd": "watch", "event": "interrupt", "pin": 3}\r\nnot json\r\n')
        pins = request.get("pins") or list(range(12))
        values = {str(pin): 1 for pin in pins}
        answer(request, "\r\n", pins=values, result="done", model="TKV350A", port="COM3", speed=38400)
    if mode in ("hang", "stubborn"):
        # The end of input does not end a hung program.
        while True:
            time.sleep(1)


if __name__ == "__main__":
    main(sys.argv[1])
