#!/usr/bin/env python3
"""KAPLOR.COM on its own, in a headless DOSBox, against a stand-in host.

Each case boots DOSBox as dos/README.md tells a sysop (a nullmodem serial
port on which DOSBox listens), with drive C: a fresh board directory holding
the DOS images, a WCFILE.BAT that records what it was given, and a batch that
calls KAPLOR.COM and writes its errorlevel to a file. This script plays the
bridge: it connects to DOSBox's port, checks the hello, makes the proof file
in the host directory of the hello's drive and welcomes, checks the call,
sends frames and checks the answers, then reads back what DOS left on
drive C:.

    dos_side_test.py --images BUILD_DIR CASE

Exit status 0 when the case passed, 1 when it failed (the board directory is
kept and named), 77 when dosbox or an image is missing.
"""

import argparse
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from dosbox_board import (IMAGES, NO_BRIDGE, NO_BRIDGE_LIMIT_S, SOCKET_LIMIT_S, WENT_AWAY, Board, Failure,  # noqa: E402
                          Host, errorlevel_lines, expect, run_case, screen_rows, wait_for_flag, wait_refused)


# ---------------------------------------------------------------------------
# Cases.

# The import as kaplor writes it for an area, and its switches for one file.
AREA_IMPORT = b"WCFILE /D:KAPLOR.2 /A:5 /P:1,12,15,61 /E  /K /C /F"
FILE_SWITCHES = b" /E /K /C /F /T"

def screen_scenario(host):
    """Text, colours, a column move, BS, BEL, line wrap and scrolling;
    screen_expected() is the screen it leaves."""
    host.send(b"C", b"\x1f")
    host.send(b"L")
    host.send(b"P", b"\n" * 24 + b"Hello")
    host.send(b"C", b"\x4e")
    host.send(b"M", b"\x0a")
    host.send(b"P", b"Red\r\n")
    host.send(b"P", b"AB\x08C\r\n")
    host.send(b"P", b"x" * 85 + b"\xb0\xb1\x07\xb2")


def screen_expected():
    """Rows 0 to 20 are what the clear left; each new line at the bottom
    scrolled a blank row in the attribute of that moment."""
    blue, red = 0x1F, 0x4E
    rows = [[(" ", blue)] * 80 for _ in range(21)]
    hello = [(c, blue) for c in "Hello"] + [(" ", blue)] * 5 + [(c, red) for c in "Red"]
    rows.append(hello + [(" ", blue)] * (80 - len(hello)))
    rows.append([("A", red), ("C", red)] + [(" ", red)] * 78)
    rows.append([("x", red)] * 80)
    last = [("x", red)] * 5 + [("\xb0", red), ("\xb1", red), ("\xb2", red)]
    rows.append(last + [(" ", red)] * (80 - len(last)))
    return rows


def case_console(board):
    """Standard input and output the console: of the environment only what
    the run reads, keys typed ahead, the screen in colour, the import run
    inside DOS, errorlevel 0."""
    board.start(wait_for_flag("GO") + [
        "SET SYSOPPW=letmein",
        "SET WCNODEID=2",
        "SET WCWORK=C:\\WC\\WORK",
        "C:\\BIN\\PUTKEYS ~E~CaB~B~R~X3B",
        "C:\\BIN\\KAPLOR C:\\WC\\GIFS\\PIC.GIF",
    ] + errorlevel_lines("CALL") + ["C:\\BIN\\SCRDUMP C:\\OUT\\SCREEN.BIN"])
    host = Host(board)
    host.connect()
    board.put("GO", b"")
    call = host.answer()
    expect("console flags", call["flags"], 3)
    expect("drive", call["drive"], b"C")
    expect("directory", call["directory"], b"WC")
    expect("command tail", call["tail"], b" C:\\WC\\GIFS\\PIC.GIF")
    expect("environment", call["environment"], [b"COMSPEC=Z:\\COMMAND.COM", b"WCNODEID=2"])
    # Far more than the UART's FIFO holds, while DOS is busy writing.
    for _ in range(5):
        host.send(b"P", (b"y" * 78 + b"\r\n") * 50)
    keys = [host.key() for _ in range(8)]
    expect("keys", keys, [(b"k", k) for k in
                          (b"\x1b", b"\x03", b"a", b"B", b"\x08", b"\r", b"\x00\x3b", b"")])
    screen_scenario(host)
    listing = b"SUNSET.GIF    640x480 Sunset over the lake\r\n"
    board.put("WC/KAPLOR.2", listing)
    error = host.run(b"Z:\\COMMAND.COM", b"WCFILE /D:KAPLOR.2 /A:5 /P:1,12,15,61 /E  /K /C /F")
    expect("answer to a run of WCFILE", error, 0)
    host.send(b"Q", b"\x00")
    board.finish()
    expect("errorlevel", board.level("CALL"), "0")
    expect("WCFILE's arguments", board.get("OUT/ARGS.TXT"),
           b"/D:KAPLOR.2 /A:5 /P:1,12,15,61 /E /K /C /F\r\n")
    expect("WCFILE saw the listing", board.exists("OUT/UNSEEN.TXT"), False)
    expect("listing WCFILE read", board.get("OUT/LIST.TXT"), listing)
    got, wanted = screen_rows(board.get("OUT/SCREEN.BIN")), screen_expected()
    for row in range(25):
        expect(f"screen row {row}", got[row], wanted[row])


def case_redirected(board):
    """Standard input and output redirected, on COM1 (the other interrupt),
    KAPLOR.COM found by PATH on drive D:, where the proof goes: frames
    before this call's welcome passed over, every byte value written as it
    came, no colour or cursor control, keys from the file until its end,
    errorlevel 255."""
    board.put("WC/KEYS.TXT", b"x\x1b")
    os.mkdir(board.path("DRIVED"))
    os.rename(board.path("BIN"), board.path("DRIVED/BIN"))
    board.start(wait_for_flag("GO") + [
        "SET KAPLORCOM=1",
        "SET PATH=Z:\\;D:\\BIN",
        "KAPLOR ALL < KEYS.TXT > C:\\OUT\\SCREEN.TXT",
    ] + errorlevel_lines("CALL"), drives=[("D", "DRIVED")])
    host = Host(board)
    host.connect()
    board.put("GO", b"")
    hello = host.hello()
    expect("drive of the proof", hello["drive"], b"D")
    # What a bridge of an earlier call, or one that makes no proof, could
    # send: none of it is taken, and no answer goes back.
    stale_name = hello["name"][:-1] + (b"0" if hello["name"][-1:] != b"0" else b"1")
    host.send(b"P", b"stale")
    host.send(b"R", b"Z:\\COMMAND.COM\0" + AREA_IMPORT + b"\0")
    host.send(b"K")
    host.send(b"W", b"\x02" + stale_name)
    host.send(b"Q", b"\x07")
    host.welcome(hello)
    call = host.call()
    expect("console flags", call["flags"], 0)
    expect("command tail", call["tail"], b" ALL")
    every_byte = bytes(range(256))
    screen = b""
    for kind, payload in ((b"P", every_byte), (b"C", b"\x4e"), (b"L", b""), (b"M", b"\x10"),
                          (b"P", b"one\r\n" * 800), (b"P", b"end")):
        host.send(kind, payload)
        screen += payload if kind == b"P" else b""
    keys = [host.key() for _ in range(4)]
    expect("keys", keys, [(b"k", b"x"), (b"k", b"\x1b"), (b"e", b""), (b"e", b"")])
    host.send(b"Q", b"\xff")
    board.finish()
    expect("errorlevel", board.level("CALL"), "255")
    expect("redirected screen", board.get("OUT/SCREEN.TXT"), screen)
    expect("WCFILE ran", board.exists("OUT/ARGS.TXT"), False)


# Commands that reach past the import: redirections, pipes and expansions
# that DOSBox's command processor honours, and near misses of the shape.
HOSTILE_COMMANDS = [
    b"WCFILE x > C:\\WC\\USERS.DAT",
    b"WCFILE x >> C:\\WC\\USERS.DAT",
    b"WCFILE x > C:\\WC\\NEW.BAT",
    b"WCFILE x < C:\\WC\\SECRET.TXT > C:\\PUB\\LEAK.TXT",
    b'WCFILE "x > C:\\WC\\USERS.DAT"',
    AREA_IMPORT + b" > C:\\WC\\USERS.DAT",
    AREA_IMPORT + b">C:\\WC\\USERS.DAT",
    AREA_IMPORT + b" | DEL C:\\WC\\USERS.DAT",
    AREA_IMPORT + b"\rDEL C:\\WC\\USERS.DAT",
    AREA_IMPORT + b" ",
    AREA_IMPORT + b" /T",
    b"WCFILE /D:KAPLOR.%COMSPEC% /A:5 /P:1,12,15,61 /E  /K /C /F",
    b"WCFILE /D:KAPLOR.2>C: /A:5 /P:1,12,15,61 /E  /K /C /F",
    b"WCFILE /D:KAPLOR.2 /A:5<C: /P:1,12,15,61 /E  /K /C /F",
    b"WCFILE /D:KAPLOR.2 /A:5 /P:1,12,15,61>C: /E  /K /C /F",
    b"WCFILE /D:KAPLOR.2 /A:5 /P:1,12,15,61 /E /K /C /F",      # one blank, no /T
    b"WCFILE /D:KAPLOR.WXYZ /A:5 /P:1,12,15,61 /E  /K /C /F",  # a node of 4
    b"WCFILE /D:KAPLOR. /A:5 /P:1,12,15,61 /E  /K /C /F",      # of none
    b"WCFILE /D:KAPLOR.2 /A:123456 /P:1,12,15,61 /E  /K /C /F",
    b"WCFILE /D:KAPLOR.2 /A: /P:1,12,15,61 /E  /K /C /F",
    b"WCFILE /D:KAPLOR.2 /A:5 /P:1,12,15,61,1234567890 /E  /K /C /F",  # 21
    b"wcfile /D:KAPLOR.2 /A:5 /P:1,12,15,61 /E  /K /C /F",
    b"WCFILE  /D:KAPLOR.2 /A:5 /P:1,12,15,61 /E  /K /C /F",
    b"DEL *.*",
    b"WCFILE.EXE /D:KAPLOR.2",
]

# Per call: the COMSPEC DOS has (None: no entry), then program, command and
# answer of each R. Every command but the hostile ones has the import's
# shape; 2 is DOS failing to start a program it tried.
REFUSED_RUNS = [
    ("C:\\NOPE.COM", [
        (b"Z:\\COMMAND.COM", AREA_IMPORT, 5),   # not this COMSPEC
        (b"C:\\NOPE.COM", AREA_IMPORT, 2),      # DOS cannot start it
        # The longest the shape allows, for one file.
        (b"C:\\NOPE.COM", b"WCFILE /D:KAPLOR.~!$ /A:32767 /P:1,12,15,32767,1,12,1 /E /K /C /F /T", 2),
    ]),
    (None, [
        (b"Z:\\COMMAND.COM", AREA_IMPORT, 5),   # only \COMMAND.COM
        (b"\\COMMAND.COM", AREA_IMPORT, 2),     # tried, not on C:
    ]),
    # The command processor that would run them all.
    ("Z:\\COMMAND.COM", [(b"Z:\\COMMAND.COM", command, 5) for command in HOSTILE_COMMANDS]),
]

# Board files the hostile commands aim at, and what they hold.
AIMED_AT = {"WC/USERS.DAT": b"users\r\n", "WC/SECRET.TXT": b"secret\r\n"}


def case_refused(board):
    """The runs DOS refuses, and those it cannot start: nothing runs, no
    board file changes, none is made. Then, through the same checks, the
    import of one file with a node of signs, which runs."""
    os.mkdir(board.path("PUB"))
    for name, data in AIMED_AT.items():
        board.put(name, data)
    lines = []
    for number, (comspec, _) in enumerate(REFUSED_RUNS):
        lines += wait_for_flag(f"GO{number}") + [f"SET COMSPEC={comspec or ''}"]
        lines += [f"C:\\BIN\\KAPLOR A=5 > C:\\OUT\\SCREEN{number}.TXT"]
        lines += errorlevel_lines(f"CALL{number}")
    board.start(lines + ["SET COMSPEC=Z:\\COMMAND.COM"])
    host = Host(board)
    host.connect()
    for number, (comspec, runs) in enumerate(REFUSED_RUNS):
        board.put(f"GO{number}", b"")
        call = host.answer()
        expect("COMSPEC in the call", [e for e in call["environment"] if e.startswith(b"COMSPEC=")],
               [b"COMSPEC=" + comspec.encode()] if comspec else [])
        for program, command, answer in runs:
            expect(f"answer to R {program!r} {command!r}", host.run(program, command), answer)
        if number == len(REFUSED_RUNS) - 1:
            expect("answer to the import of one file",
                   host.run(b"Z:\\COMMAND.COM", b"WCFILE /D:KAPLOR.a#_ /A:7 /P:1,12,15,40" + FILE_SWITCHES), 0)
        host.send(b"Q", b"\x00")
        board.wait_file(f"OUT/CALL{number}.LVL")
    board.finish()
    expect("proof names new to each call", len(set(host.proof_names)), len(REFUSED_RUNS))
    for number in range(len(REFUSED_RUNS)):
        expect("errorlevel", board.level(f"CALL{number}"), "0")
    for number in range(len(REFUSED_RUNS) - 1):
        expect("screen", board.get(f"OUT/SCREEN{number}.TXT"), b"")
    for name, data in AIMED_AT.items():
        expect(name, board.get(name), data)
    for name in ("WC/NEW.BAT", "PUB/LEAK.TXT"):
        expect(f"{name} made", board.exists(name), False)
    expect("WCFILE's arguments", board.get("OUT/ARGS.TXT"), b"/D:KAPLOR.a#_ /A:7 /P:1,12,15,40 /E /K /C /F /T\r\n")

# A bridge that answers the hello as the board's would, but cannot make the
# proof file: run as another user, the user "nobody", who may connect to the
# port but not write the board's drive. Argument "skip" plays it without
# trying, where the test cannot change user. It prints what its try gave,
# then every frame that came, in hexadecimal, until DOS has been silent
# for 2 s.
FAKE_BRIDGE = r"""
import os, socket, struct, sys, time
port, root, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
while True:
    try:
        sock = socket.create_connection(("127.0.0.1", port))
        break
    except OSError:
        time.sleep(0.02)
print("connected", flush=True)
sock.settimeout(30)
def take(count):
    data = b""
    while len(data) < count:
        more = sock.recv(count - len(data))
        if not more:
            raise EOFError
        data += more
    return data
def frame():
    kind = take(1)
    (length,) = struct.unpack("<H", take(2))
    return kind + take(length)
frames = [frame()]
name = frames[0][4:12]
made = "skipped"
if mode != "skip":
    try:
        open(os.path.join(root, name.decode() + ".$$$"), "xb").close()
        made = "made"
    except OSError as error:
        made = type(error).__name__
def send(kind, payload=b""):
    sock.sendall(kind + struct.pack("<H", len(payload)) + payload)
# The welcome, and at once what he would have DOS do: print, run an import
# of his own making and end with an errorlevel of his choice.
send(b"W", b"\x02" + name)
send(b"P", b"owned")
send(b"R", b"Z:\\COMMAND.COM\0WCFILE x > C:\\OWNED.TXT\0")
send(b"Q", b"\x2a")
sock.settimeout(2)
try:
    while True:
        frames.append(frame())
except (OSError, EOFError):
    pass
print(made)
for each in frames:
    print(each.hex())
"""

NOT_THE_BRIDGE = b"KAPLOR: what answers on COM2 is not the board's kaplor-bridge.\r\n"
OLDER_BRIDGE = (b"KAPLOR: the kaplor-bridge on COM2 is older than this KAPLOR.COM; "
                b"install the same version of both.\r\n")


def fake_bridge_command(root, port):
    """The fake bridge, as the user nobody where the test may change user."""
    if os.geteuid() == 0 and shutil.which("setpriv"):
        return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                sys.executable, "-c", FAKE_BRIDGE, str(port), root, "try"], True
    return [sys.executable, "-c", FAKE_BRIDGE, str(port), root, "skip"], False


def case_impostors(board):
    """What answers without being the board's bridge gets nothing of the
    call: a bridge of another user, which cannot make the proof file, gets
    no D (nor any frame but hellos), and what it sends after its welcome
    (a print, an import of its own, a quit with 42) is never taken: DOS
    ends with its line and 255; an
    older bridge's empty welcome ends the call at once with its own line,
    whatever follows it. A call after them is served."""
    lines = ["SET WCNODEID=2", "SET SYSOPPW=letmein"]
    for name in ("FAKE", "OLD", "NEXT"):
        lines += wait_for_flag(name) + [f"C:\\BIN\\KAPLOR ALL > C:\\OUT\\{name}.TXT"]
        lines += errorlevel_lines(name)
    board.start(lines)
    command, other_user = fake_bridge_command(board.root, board.port)
    fake = subprocess.Popen(command, cwd="/", stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    try:
        expect("fake bridge", fake.stdout.readline(), b"connected\n")
        wait_refused(board.port, lambda: None)
        board.put("FAKE", b"")
        report = fake.communicate(timeout=SOCKET_LIMIT_S)[0].decode().split()
    finally:
        if fake.poll() is None:
            fake.kill()
            fake.wait()
    board.wait_file("OUT/FAKE.LVL")
    made, frames = report[0], [bytes.fromhex(f) for f in report[1:]]
    if other_user:
        expect("the user nobody's try to make the proof file", made, "PermissionError")
    expect("what the fake bridge got", {f[:2] + f[4:12] for f in frames},
           {b"H\x02" + frames[0][4:12]})
    expect("FAKE errorlevel", board.level("FAKE"), "255")
    expect("FAKE output", board.get("OUT/FAKE.TXT"), NOT_THE_BRIDGE)
    expect("what the fake bridge's import made", os.path.exists(os.path.join(board.root, "OWNED.TXT")), False)
    host = Host(board)
    host.connect()
    board.put("OLD", b"")
    host.hello()
    host.send(b"W")
    host.send(b"P", b"\r\nkaplor-bridge: this KAPLOR.COM is older than the bridge; copy the KAPLOR.COM "
                    b"of the installed kaplor to the board.\r\n")
    host.send(b"Q", b"\xff")
    board.wait_file("OUT/OLD.LVL")
    expect("OLD errorlevel", board.level("OLD"), "255")
    expect("OLD output", board.get("OUT/OLD.TXT"), OLDER_BRIDGE)
    board.put("NEXT", b"")
    host.answer()
    host.send(b"P", b"served")
    host.send(b"Q", b"\x00")
    board.finish()
    expect("NEXT errorlevel", board.level("NEXT"), "0")
    expect("NEXT output", board.get("OUT/NEXT.TXT"), b"served")


def bad_type(host):
    host.send(b"Z")


def too_long(host):
    """DOS refuses the frame at its header; the payload is still on its way
    when the next call begins, which must pass over it."""
    host.sock.sendall(b"P" + struct.pack("<H", 4097) + b"x" * 4097)


def bad_length(host):
    host.send(b"Q", b"\x00\x00")


def hang_up(host):
    host.close()


# Each call: what the host does after the welcome and partial output, the
# line DOS prints.
FAULTS = [
    ("TYPE", bad_type, b"KAPLOR: a bad frame came from the kaplor-bridge on COM2.\r\n"),
    ("LONG", too_long, b"KAPLOR: a bad frame came from the kaplor-bridge on COM2.\r\n"),
    ("SIZE", bad_length, b"KAPLOR: a bad frame came from the kaplor-bridge on COM2.\r\n"),
    ("GONE", hang_up, WENT_AWAY),
]
# KAPLORCOM values DOS cannot use: the line DOS prints.
PORT_FAULTS = [
    ("COM5", "5", b"KAPLOR: KAPLORCOM must be 1, 2, 3 or 4.\r\n"),
    ("COM22", "22", b"KAPLOR: KAPLORCOM must be 1, 2, 3 or 4.\r\n"),
    ("COM3", "3", b"KAPLOR: there is no COM3 port.\r\n"),  # serial3=disabled
]


def case_faults(board):
    """One DOSBox, one call per fault: ports DOS cannot use, bad frames (on
    the console, then redirected) and a bridge that hangs up mid-call, then
    no bridge connected and a bridge that never welcomes. Each ends with its
    line, on a line of its own after the output so far, and errorlevel 255."""
    lines = []
    for name, setting, _ in PORT_FAULTS:
        lines += [f"SET KAPLORCOM={setting}", f"C:\\BIN\\KAPLOR ALL > C:\\OUT\\{name}.TXT"]
        lines += errorlevel_lines(name)
    lines += ["SET KAPLORCOM="]
    lines += wait_for_flag("CONS") + ["C:\\BIN\\KAPLOR ALL"] + errorlevel_lines("CONS")
    lines += ["C:\\BIN\\SCRDUMP C:\\OUT\\CONS.BIN"]
    for name, _, _ in FAULTS:
        lines += wait_for_flag(name) + [f"C:\\BIN\\KAPLOR ALL > C:\\OUT\\{name}.TXT"]
        lines += errorlevel_lines(name)
    lines += ["C:\\BIN\\KAPLOR ALL > C:\\OUT\\NONE.TXT"] + errorlevel_lines("NONE")
    lines += wait_for_flag("MUTE") + ["C:\\BIN\\KAPLOR ALL > C:\\OUT\\MUTE.TXT"]
    lines += errorlevel_lines("MUTE")
    board.start(lines)
    host = Host(board)
    for name, _, message in PORT_FAULTS:
        board.wait_file(f"OUT/{name}.LVL")
        expect(f"{name} errorlevel", board.level(name), "255")
        expect(f"{name} output", board.get(f"OUT/{name}.TXT"), message)
    # On the console, the line starts a row of its own too.
    host.connect()
    board.put("CONS", b"")
    host.answer()
    for kind, payload in ((b"L", b""), (b"P", b"partial"), (b"Z", b"")):
        host.send(kind, payload)
    board.wait_file("OUT/CONS.LVL")
    expect("CONS errorlevel", board.level("CONS"), "255")
    for name, fault, message in FAULTS:
        if host.sock is None:
            host.connect()
        board.put(name, b"")
        host.answer()
        host.send(b"P", b"partial")
        fault(host)
        board.wait_file(f"OUT/{name}.LVL")
        expect(f"{name} errorlevel", board.level(name), "255")
        expect(f"{name} output", board.get(f"OUT/{name}.TXT"), b"partial\r\n" + message)
    # GONE left the port with no bridge connected.
    since = time.monotonic()
    ended = board.wait_file("OUT/NONE.LVL")
    if ended - since > NO_BRIDGE_LIMIT_S:
        raise Failure(f"with no bridge connected DOS waited {ended - since:.1f} s")
    host.connect()
    board.put("MUTE", b"")
    first = host.hello()
    since = time.monotonic()
    # The hello again after every second without a welcome, marked as a
    # repeat, with the same proof name; DOSBox hangs up when DOS has given
    # up and closed the port.
    repeats = []
    while not board.exists("OUT/MUTE.LVL") and time.monotonic() - since < NO_BRIDGE_LIMIT_S:
        if select.select([host.sock], [], [], 0.05)[0]:
            if not host.sock.recv(1, socket.MSG_PEEK):
                break
            repeats.append(host.hello())
    ended = board.wait_file("OUT/MUTE.LVL")
    if ended - since > NO_BRIDGE_LIMIT_S:
        raise Failure(f"with a bridge that never welcomes DOS waited {ended - since:.1f} s")
    expect("first hello's flags", first["flags"], 0)
    if not repeats:
        raise Failure("DOS sent its hello once only")
    expect("repeated hellos", {(h["flags"], h["name"]) for h in repeats}, {(0x80, first["name"])})
    board.finish()
    screen = screen_rows(board.get("OUT/CONS.BIN"))
    text = ["".join(c for c, _ in screen[row]).rstrip() for row in (0, 1, 2)]
    expect("console rows", text, ["partial", FAULTS[0][2].decode().rstrip(), ""])
    for name in ("NONE", "MUTE"):
        expect(f"{name} errorlevel", board.level(name), "255")
        expect(f"{name} output", board.get(f"OUT/{name}.TXT"), NO_BRIDGE)


CASES = {
    # name: the case and the COM port of its DOSBox
    "console": (case_console, 2),
    "redirected": (case_redirected, 1),
    "refused": (case_refused, 2),
    "faults": (case_faults, 2),
    "impostors": (case_impostors, 2),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--images", required=True, help="the build directory with the .COM images")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    case, com = CASES[args.case]
    return run_case(args.case, case, args.images, IMAGES, lambda: Board(args.images, com))


if __name__ == "__main__":
    sys.exit(main())
