#!/usr/bin/env python3
"""What KAPLOR.COM adds to a call: timings of single-file calls in one
headless DOSBox, against the stand-in bridge of tests/dos, which answers at
once, so every figure is DOS, DOSBox and the serial line.

    bench/dos_side.py BUILD_DIR [CALLS]

Each call is the board's single-file call: hello, the proof file and the
welcome, the call, a colour and six lines of output, a key poll, a run of
WCFILE.BAT through COMSPEC /C, quit. Printed per call: go-ahead to hello
(the batch noticing the go-ahead and KAPLOR.COM starting), hello to the
call (the proof file made, the welcome, DOS finding and deleting the file),
call to the answer of the key poll, the run, quit to the errorlevel file,
and the whole call. The first call after DOSBox
starts is slower.
"""

import os
import shutil
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "dos"))
import dosbox_board as harness  # noqa: E402


def main():
    images = sys.argv[1]
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    board = harness.Board(images)
    lines = []
    for n in range(calls):
        lines += harness.wait_for_flag(f"GO{n}") + ["C:\\BIN\\KAPLOR C:\\WC\\GIFS\\PIC.GIF"]
        lines += harness.errorlevel_lines(f"CALL{n}")
    board.start(["SET WCNODEID=2"] + lines)
    host = harness.Host(board)
    try:
        host.connect()
        print("  go->hello  proof->call  output+key     run  quit->level    call (s)")
        for n in range(calls):
            go = time.monotonic()
            board.put(f"GO{n}", b"")
            hello = host.hello()
            helloed = time.monotonic()
            host.welcome(hello)
            host.call()
            called = time.monotonic()
            host.send(b"C", b"\x0e")
            for _ in range(6):
                host.send(b"P", b"Proccessing Area #5: Pictures of the lake\r\n")
            host.key()
            board.put("WC/KAPLOR.2", b"SUNSET.GIF    640x480 Sunset over the lake\r\n")
            keyed = time.monotonic()
            host.run(b"Z:\\COMMAND.COM", b"WCFILE /D:KAPLOR.2 /A:5 /P:1,12,15,61 /E  /K /C /F")
            ran = time.monotonic()
            host.send(b"Q", b"\x00")
            quit = time.monotonic()
            ended = board.wait_file(f"OUT/CALL{n}.LVL")
            print(f"{helloed - go:11.3f} {called - helloed:12.3f} {keyed - called:11.3f} {ran - keyed:7.3f}"
                  f" {ended - quit:12.3f} {ended - go:7.3f}")
        board.finish()
    finally:
        board.kill()
        shutil.rmtree(board.root)
    return 0


if __name__ == "__main__":
    sys.exit(main())
