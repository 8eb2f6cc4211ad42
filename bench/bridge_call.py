#!/usr/bin/env python3
"""What the bridge adds to the board's single-file call: the call from DOS
(KAPLOR.COM in a headless DOSBox, the real kaplor-bridge, kaplor on the
host, WCFILE.BAT in DOS) against the same kaplor run started on the host.

    bench/bridge_call.py [--redirected] BUILD_DIR [CALLS]

The board and the set-up are those of tests/dos/bridge_test.py. Each DOS
call waits for a go-ahead file, then runs KAPLOR C:\\WC\\GIFS\\PIC.GIF on the
DOS console, as SCANFILE.BAT does (with --redirected: into a file), and
writes its errorlevel. Printed per call, in seconds:

    bridge   the bridge's log line of the hello to that of its Q (the log is
             read every 2 ms): the run, its frames over the serial line and
             the import in DOS
    dos      the go-ahead file made to the errorlevel file seen: also the
             batch's loop noticing the go-ahead (RESCAN), KAPLOR.COM's start
             and end, and this script's polling
    host     the same run on the host, its COMSPEC a shell script that
             records the command and copies the listing, as WCFILE.BAT does

then the medians. The first DOS call after DOSBox starts is left out.
"""

import os
import statistics
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "dos"))
from bridge_board import Board  # noqa: E402
from dosbox_board import errorlevel_lines, wait_for  # noqa: E402

HOST_COMSPEC = """#!/bin/sh
echo "$2" >> "$KAPLOR_TEST_RECORD.ARG"
set -- $2
cat "${2#/D:}" >> "$KAPLOR_TEST_RECORD.LST"
"""
TAIL = " C:\\WC\\GIFS\\PIC.GIF"


def wait_line(bridge, text, count):
    deadline = time.monotonic() + 60
    while bridge.log().count(text) < count:
        if time.monotonic() > deadline:
            raise RuntimeError(f"no {text!r} in the bridge's log")
        time.sleep(0.002)
    return time.monotonic()


def main():
    args = [a for a in sys.argv[1:] if a != "--redirected"]
    redirect = " > C:\\OUT\\BENCH.LOG" if "--redirected" in sys.argv else ""
    build = args[0]
    calls = int(args[1]) if len(args) > 1 else 9
    board = Board(build)
    with open(os.path.join(board.host_root, "BIN", "comspec"), "w") as f:
        f.write(HOST_COMSPEC)
    lines = ["SET WCNODEID=1", "SET CALL=BENCH"]
    for n in range(calls + 1):
        lines += wait_for(f"GO{n}") + [f"C:\\BIN\\KAPLOR{TAIL}{redirect}"] + errorlevel_lines(f"CALL{n}")
    try:
        node = board.node(lines)
        bridge = board.bridge([node.port])
        bridge.wait_connected(node)
        rows = []
        for n in range(calls + 1):
            go = time.monotonic()
            board.put(f"GO{n}", b"")
            hello = wait_line(bridge, "call in C:\\WC", n + 1)
            quit = wait_line(bridge, "call ended with status 0", n + 1)
            ended = board.wait_file(f"OUT/CALL{n}.LVL")
            if board.level(f"CALL{n}") != "0":
                raise RuntimeError(f"call {n} ended with errorlevel {board.level(f'CALL{n}')}")
            started = time.monotonic()
            code, _ = board.host_run("BENCH", TAIL)
            host = time.monotonic() - started
            if code != 0:
                raise RuntimeError(f"the host run ended with {code}")
            if n > 0:
                rows.append((quit - hello, ended - go, host))
        board.finish()
    finally:
        board.kill()
    print("  bridge     dos    host   (s)")
    for row in rows:
        print("  ".join(f"{v:6.3f}" for v in row))
    medians = [statistics.median(column) for column in zip(*rows)]
    print("median " + "  ".join(f"{v:6.3f}" for v in medians))
    print(f"added by the bridge, median: {medians[1] - medians[2]:.3f} s from DOS, "
          f"{medians[0] - medians[2]:.3f} s hello to Q")
    board.remove()
    return 0


if __name__ == "__main__":
    sys.exit(main())
