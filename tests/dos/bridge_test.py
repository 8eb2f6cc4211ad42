#!/usr/bin/env python3
"""KAPLOR.COM and kaplor-bridge together, as a sysop runs them.

Each case boots headless DOSBoxes whose dosbox.conf holds the README's
serial line, on a board that they mount as drive C:, and starts the real
kaplor-bridge as the README tells, with that directory as KAPLOR_DRIVE_C.
A batch inside DOS calls KAPLOR.COM, with keys typed ahead by PUTKEYS and a
WCFILE.BAT that records what it was given; the script compares what DOS
wrote with the same runs of kaplor on the host, on a copy of the board.
Where the script must see DOS's output while a call goes on, the batch
sends it to COM1, a second nullmodem line that the script reads.

    bridge_test.py --build BUILD_DIR CASE

Exit status 0 when the case passed, 1 when it failed (the board directory is
kept and named), 77 when dosbox or a built image is missing.
"""

import argparse
import hashlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from bridge_board import AREAS, Board, file_area_catalogue, left_check  # noqa: E402
from dosbox_board import (IMAGES, NO_BRIDGE, NO_BRIDGE_LIMIT_S, SOCKET_LIMIT_S, WENT_AWAY,  # noqa: E402
                          Failure, Host, errorlevel_lines, expect, run_case, screen_rows, wait_for)

KAPLOR = "C:\\BIN\\KAPLOR"
CMAKE = "cmake"  # the one that built the tree, from --cmake


def call_lines(name, command, keys=None, redirect=True, work_file="C:\\WC\\KAPLOR.1", output=None):
    """A call of KAPLOR.COM named `name`: its keys typed ahead, its output
    into C:\\OUT\\<name>.LOG (or the file or device named by output), its
    errorlevel and whether the work file stayed."""
    lines = [f"SET CALL={name}"]
    if keys:
        lines.append(f"C:\\BIN\\PUTKEYS {keys}")
    output = output or f"C:\\OUT\\{name}.LOG"
    lines.append(f"{KAPLOR}{command}" + (f" > {output}" if redirect else ""))
    return lines + errorlevel_lines(name) + left_check(name, work_file)


def dos_text(data):
    """Redirected DOS output is the host's text with CR LF line ends."""
    if data is None:
        return None
    return data.replace(b"\r\n", b"\n")


def words(record):
    """An import's arguments as words: DOSBox's COMMAND.COM joins them with
    single blanks, where kaplor's command has two before /K."""
    if record is None:
        return None
    return [line.split() for line in record.decode().splitlines()]


def compare_with_host(board, name, tail, keys=b"x" * 64, node="1", directory="WC", status="0"):
    """The call's output, errorlevel and imports in DOS against the same run
    on the host. Where no key is typed in DOS, the host run's input holds
    harmless ones: redirected, its end would end the run, where DOS's
    console only has no key waiting."""
    code, output = board.host_run(name, tail, keys, node, directory)
    expect(f"{name}: host exit status", str(code), status)
    expect(f"{name}: errorlevel", board.level(name), status)
    expect(f"{name}: output", dos_text(board.get(f"OUT/{name}.LOG")), output)
    dos_args = board.get(f"OUT/{name}.ARG") if board.exists(f"OUT/{name}.ARG") else None
    expect(f"{name}: WCFILE's arguments", words(dos_args), words(board.host_get(f"OUT/{name}.ARG")))
    dos_listing = board.get(f"OUT/{name}.LST") if board.exists(f"OUT/{name}.LST") else None
    expect(f"{name}: listings WCFILE read", dos_listing, board.host_get(f"OUT/{name}.LST"))
    expect(f"{name}: work file left", board.exists(f"OUT/{name}.LFT"), False)


# ---------------------------------------------------------------------------
# Cases.

# Each call of the modes case: its name, the command tail, the keys PUTKEYS
# types in DOS ("<" instead: DOS's standard input is a file holding the
# host run's keys), the host run's keys, the DOS directory.
MODES = [
    ("ONE", " C:\\WC\\GIFS\\PIC.GIF", None, b"x" * 64, "WC"),
    ("ALL", " ALL", None, b"x" * 64, "WC"),
    ("AREA", " A=2", None, b"x" * 64, "WC"),
    ("ESC", " ALL", "~E", b"\x1b", "WC"),
    ("CTRLC", " ALL", "x~C", b"x\x03", "WC"),
    ("CDROM", " CDROM", "NATUX~BRE.TXT~R", b"NATUX\x08RE.TXT\r", "GIFS/NATURE"),
    ("USAGE", "", None, b"x" * 64, "WC"),
    # Redirected input: a byte before each area, its end ends the run.
    ("INPUT", " all", "<", b"xx", "WC"),
    ("CDINPUT", " cdrom", "<", b"SPACE.TXT\r", "GIFS/SPACE"),
    # DOS names the host's GIFS/Sky in capitals.
    ("CDSKY", " CDROM", "SKY.TXT~R", b"SKY.TXT\r", "GIFS/Sky"),
]

CDROM_LISTINGS = {"CDROM": "GIFS/NATURE/NATURE.TXT", "CDINPUT": "GIFS/SPACE/SPACE.TXT",
                  "CDSKY": "GIFS/Sky/SKY.TXT"}


def case_modes(board):
    """Every mode from DOS, output redirected, against the host's runs."""
    board.run_node(["SET WCNODEID=1"] + wait_for("GO") + modes_lines(board))
    check_modes(board)


def modes_lines(board):
    """The batch lines of the modes case's calls."""
    lines = []
    for name, tail, keys, host_keys, directory in MODES:
        if keys == "<":
            board.put(f"OUT/{name}.IN", host_keys)
            tail, keys = tail + f" < C:\\OUT\\{name}.IN", None
        lines += [f"CD \\{directory.upper().replace('/', chr(92))}"] + call_lines(name, tail, keys)
        if name in CDROM_LISTINGS:
            # The listing the host wrote, as DOS reads it right after the call.
            lines.append(f"TYPE {CDROM_LISTINGS[name].split('/')[-1]} > C:\\OUT\\{name}.SEE")
    return lines


def check_modes(board):
    """The modes case's calls against the host's runs."""
    for name, tail, _, keys, directory in MODES:
        compare_with_host(board, name, tail, keys, directory=directory)
    expect("work files left", [n for n in os.listdir(board.path("WC")) if n.upper().startswith("KAPLOR.")], [])
    for name, listing in CDROM_LISTINGS.items():
        expect(f"{name}: listing", board.get(listing), board.host_get(listing))
        expect(f"{name}: listing as DOS sees it", board.get(f"OUT/{name}.SEE"), board.host_get(listing))


def screen_of_text(text):
    """The rows that plain text leaves on a screen cleared at its start:
    what the host run printed, laid out as the DOS console shows it."""
    rows, row, column = [[" "] * 80 for _ in range(25)], 0, 0
    for c in text.decode("cp437"):
        if c == "\n":
            row, column = row + 1, 0
        elif c == "\b":
            column = max(0, column - 1)
        elif c != "\r":
            rows[row][column] = c
            column += 1
    return ["".join(r).rstrip() for r in rows]


PROMPT = "Enter the name of the output file:"
# PC attributes of the banner as kaplor colours it on a console.
YELLOW, LIGHT_CYAN = 0x0E, 0x0B


# The console case's calls: name, tail, keys for PUTKEYS, the host run's
# keys, the DOS directory.
CONSOLE_CALLS = [
    ("ONE", " C:\\WC\\GIFS\\PIC.GIF", None, b"x" * 64, "WC"),
    ("ESC", " ALL", "x~E", b"x\x1b", "WC"),
    ("CDROM", " CDROM", "NATUX~BRE.TXT~R", b"NATUX\x08RE.TXT\r", "GIFS/NATURE"),
]


def case_console(board):
    """Calls on the DOS console, with keys typed: the screen holds the host
    run's text, in the PC colours."""
    lines = ["SET WCNODEID=1"] + wait_for("GO")
    for name, tail, keys, _, directory in CONSOLE_CALLS:
        lines += [f"CD \\{directory.replace('/', chr(92))}"] + call_lines(name, tail, keys, redirect=False)
        lines += [f"C:\\BIN\\SCRDUMP C:\\OUT\\{name}.SCR"]
    board.run_node(lines)
    for name, tail, _, keys, directory in CONSOLE_CALLS:
        code, output = board.host_run(name, tail, keys, directory=directory)
        expect(f"{name}: errorlevel", board.level(name), str(code))
        rows = screen_rows(board.get(f"OUT/{name}.SCR"))
        text = ["".join(c for c, _ in row).rstrip() for row in rows]
        # The batch's prompt and SCRDUMP's own line follow the run's text.
        # Typed at a console, the name is echoed right after the prompt; the
        # host's run with redirected keys echoes it at the name's column.
        wanted = [PROMPT + " NATURE.TXT" if row.startswith(PROMPT) else row for row in screen_of_text(output)]
        last = max(i for i, row in enumerate(wanted) if row)
        expect(f"{name}: screen", text[:last + 1], wanted[:last + 1])
        banner = text.index("KAPLOR v1.0, A WildCat 3.5x GIF comment inserter.")
        expect(f"{name}: colour of the banner", rows[banner][0][1], YELLOW)
        expect(f"{name}: colour of the notes", rows[banner + 2][0][1], LIGHT_CYAN)
        dos_args = board.get(f"OUT/{name}.ARG") if board.exists(f"OUT/{name}.ARG") else None
        expect(f"{name}: WCFILE's arguments", words(dos_args), words(board.host_get(f"OUT/{name}.ARG")))
    expect("CDROM listing", board.get("GIFS/NATURE/NATURE.TXT"), board.host_get("GIFS/NATURE/NATURE.TXT"))


# As many keys as the BIOS buffer holds: PUTKEYS stores them all only into
# an empty buffer.
FULL_BUFFER = "ABCDEFGHIJKLMNO"


def case_no_bridge(board):
    """No bridge running: one line and 255 within 10 s, and the keys typed
    meanwhile (a Ctrl+C among them) taken out of the BIOS buffer, so that
    none lands in the next command. Then a bridge that starts only after
    DOS has sent its hello into the void, as after DOSBox's start with a
    board event waiting: that call is served."""
    lines = ["SET WCNODEID=1", "ECHO x> C:\\OUT\\NONE.GO"] + call_lines("NONE", " ALL", keys="x~C")
    lines += [f"C:\\BIN\\PUTKEYS {FULL_BUFFER} > NUL"] + errorlevel_lines("KEYS")
    lines += wait_for("LATE") + call_lines("LATE", " C:\\WC\\GIFS\\PIC.GIF")
    node = board.node(lines)
    since = board.wait_file("OUT/NONE.GO")
    ended = board.wait_file("OUT/NONE.LVL")
    if ended - since > NO_BRIDGE_LIMIT_S:
        raise Failure(f"with no bridge running DOS waited {ended - since:.1f} s")
    expect("NONE: errorlevel", board.level("NONE"), "255")
    expect("NONE: output", board.get("OUT/NONE.LOG"), NO_BRIDGE)
    board.wait_file("OUT/KEYS.LVL")
    expect("keys left in the BIOS buffer (PUTKEYS's errorlevel)", board.level("KEYS"), "0")
    # The first hello of the late call goes where no bridge answers: to a
    # connection of the test's that takes it and hangs up, which DOS cannot
    # tell from DOSBox dropping it with no bridge connected. The bridge
    # starts only once it has gone.
    void = Host(None)
    void.sock = node.connect()
    board.put("LATE", b"")
    kind, payload = void.frame()
    expect("the late call's first frame", kind, b"H")
    expect("the late call's first hello marked as a repeat", bool(payload[1] & 0x80), False)
    void.close()
    board.bridge([node.port])
    board.finish()
    compare_with_host(board, "LATE", " C:\\WC\\GIFS\\PIC.GIF")


def end_bridge(bridge):
    """The bridge ends as a sysop's stop ends it: it tells a DOS in mid-call
    and ends its runs. Returns the moment the stop was sent."""
    since = time.monotonic()
    bridge.process.send_signal(signal.SIGTERM)
    bridge.process.wait(10)
    return since


# A bridge that is stopped tells DOS at once; a DOS that had to notice the
# silence would take 10 s. Not a speed check: the line between the two.
TOLD_LIMIT_S = 5


# Typed ahead for the calls that are ended at the CDROM prompt: part of a
# name, so that the prompt waits for more.
PART_OF_A_NAME = b"NAT"


def watched_call_lines(name, tail):
    """A call whose output goes to COM1, where the test reads it as DOS
    writes it, then a line there that marks the call's end."""
    lines = call_lines(name, tail, PART_OF_A_NAME.decode(), output="COM1")
    return lines + [f"ECHO [{name} ended]> COM1"]


def watched_output(watch, name, before):
    """The rest of the call's output on COM1 after `before`, up to its end's
    mark, as the host writes text."""
    mark = f"[{name} ended]\r\n".encode()
    return dos_text(before + watch.until(mark)[:-len(mark)])


def wait_for_prompt(watch, shown):
    """Waits until DOS has written what the host run showed, up to the
    prompt and the echo of the keys typed ahead: the prompt has taken
    them and waits in DOS for more. Returns what DOS wrote."""
    prompt = shown.replace(b"\n", b"\r\n")
    seen = watch.until(prompt)
    expect("output before the prompt waits", seen, prompt)
    return seen


def case_killed(board):
    """The run on the host, then the bridge, ended while the CDROM prompt
    waits for typing, and the bridge while DOS runs an import: the DOS side
    says so and ends with 255; the work file stays, and the next call,
    served by a bridge started again, deletes it."""
    lines = ["SET WCNODEID=1"] + wait_for("GO0") + ["CD \\GIFS\\NATURE"] + watched_call_lines("SIGNAL", " CDROM")
    lines += wait_for("GO1") + watched_call_lines("PROMPT", " CDROM") + ["CD \\WC"]
    lines += wait_for("GO2") + ["SET HOLD=1"] + call_lines("IMPORT", " A=2") + ["SET HOLD="]
    lines += wait_for("GO3") + call_lines("NEXT", " A=5")
    node = board.node(lines, watched=True)
    watch = node.watch()
    bridge = board.bridge([node.port])
    bridge.wait_connected(node)
    _, shown = board.host_run("PROMPT", " CDROM", PART_OF_A_NAME, directory="GIFS/NATURE")
    # The run on the host ended by a signal: the bridge says so through DOS.
    board.put("GO0", b"")
    seen = wait_for_prompt(watch, shown)
    for pid in bridge.runs():
        os.kill(pid, signal.SIGTERM)
    board.wait_file("OUT/SIGNAL.LVL")
    expect("SIGNAL: errorlevel", board.level("SIGNAL"), "255")
    expect("SIGNAL: output", watched_output(watch, "SIGNAL", seen),
           shown + b"\nkaplor-bridge: the run on the host was ended by signal 15.\n")
    # The bridge ended.
    board.put("GO1", b"")
    seen = wait_for_prompt(watch, shown)
    since = end_bridge(bridge)
    told = board.wait_file("OUT/PROMPT.LVL") - since
    print(f"PROMPT: DOS ended {told:.2f} s after the bridge was stopped")
    if told > TOLD_LIMIT_S:
        raise Failure(f"PROMPT: DOS ended {told:.1f} s after the bridge was stopped: it was not told")
    expect("PROMPT: errorlevel", board.level("PROMPT"), "255")
    expect("PROMPT: output", watched_output(watch, "PROMPT", seen), shown + b"\n" + dos_text(WENT_AWAY))
    watch.close()
    bridge = board.bridge([node.port])
    bridge.wait_connected(node)
    board.put("GO2", b"")
    board.wait_file("OUT/IN1")
    end_bridge(bridge)
    # Started again at once, as systemd restarts it, while DOS still runs
    # the import: the answer to the old run's R reaches the new bridge,
    # which starts nothing for it.
    bridge = board.bridge([node.port])
    bridge.wait_connected(node)
    board.put("RESUME", b"")
    board.wait_file("OUT/IMPORT.LVL")
    expect("IMPORT: errorlevel", board.level("IMPORT"), "255")
    if not board.get("OUT/IMPORT.LOG").endswith(b"\r\n" + WENT_AWAY):
        raise Failure(f"IMPORT: output {board.get('OUT/IMPORT.LOG')!r}")
    expect("IMPORT: work file left, as DOS sees it", board.exists("OUT/IMPORT.LFT"), True)
    expect("IMPORT: work file left", board.exists("WC/KAPLOR.1"), True)
    expect("runs of the new bridge", bridge.runs(), [])
    board.put("GO3", b"")
    board.finish()
    expect("NEXT: errorlevel", board.level("NEXT"), "0")
    expect("NEXT: work file deleted, as DOS sees it", board.exists("OUT/NEXT.LFT"), False)
    expect("NEXT: work file deleted", board.exists("WC/KAPLOR.1"), False)


def case_nodes(board):
    """Two nodes, one DOSBox each on its own port, one bridge for both:
    their calls run at once (each import waits until the other's has
    begun), each with its own work file, each as on the host. The bridge
    is started as the systemd unit starts it."""
    nodes = []
    # Node 2's COM2 is taken: its line is COM1, named by KAPLORCOM.
    for number, com in ((1, 2), (2, 1)):
        lines = [f"SET WCNODEID={number}", "SET SYNC=1"] + (["SET KAPLORCOM=1"] if com == 1 else [])
        lines += wait_for("GO") + call_lines(f"NODE{number}", " ALL", work_file=f"C:\\WC\\KAPLOR.{number}")
        nodes.append(board.node(lines, com=com))
    bridge = board.bridge([node.port for node in nodes], unit=True)
    for node in nodes:
        bridge.wait_connected(node)
    board.put("GO", b"")
    board.finish()
    for number in (1, 2):
        expect(f"node {number} saw both work files", board.exists(f"OUT/BOTH{number}.SAW"), True)
        compare_with_host(board, f"NODE{number}", " ALL", node=str(number))


def tree(top, contents):
    """The files under top: their access and change times, or (when
    contents is true, which reads them) their bytes' digest."""
    files = {}
    for directory, _, names in os.walk(top):
        for name in names:
            path = os.path.join(directory, name)
            if contents:
                with open(path, "rb") as f:
                    files[os.path.relpath(path, top)] = hashlib.sha256(f.read()).hexdigest()
            else:
                info = os.stat(path)
                files[os.path.relpath(path, top)] = (info.st_atime_ns, info.st_mtime_ns)
    return files


def case_unmapped(board):
    """A DOS drive D: that the bridge does not map: "Device unavailable"
    where the run stands on it, the host's answer where the board names
    it, and nothing of the directory that DOS mounts as D: read or
    written. The bridge runs in that directory too: kaplor's own starting
    directory is no drive of DOS's either."""
    outside = os.path.join(board.top, "d")
    os.makedirs(os.path.join(outside, "PICS"))
    shutil.copy(board.path("WC/GIFS/PIC.GIF"), os.path.join(outside, "PICS", "PIC.GIF"))
    shutil.copy(board.path("WC/FILEAREA.DAT"), os.path.join(outside, "FILEAREA.DAT"))
    with open(os.path.join(outside, "KAPLOR.1"), "wb") as f:
        f.write(b"a work file of another board\r\n")
    areas = AREAS + [("Elsewhere", True, ["D:\\PICS\\"])]
    for root in (board.root, board.host_root):
        with open(os.path.join(root, "WC", "FILEAREA.DAT"), "wb") as f:
            f.write(file_area_catalogue(areas))
    contents = tree(outside, True)
    # Times in the past, access before change, so that a read moves the
    # access time even under relatime.
    for directory, _, files in os.walk(outside):
        for name in files:
            os.utime(os.path.join(directory, name), ns=(10**18, 10**18 + 10**15))
    times = tree(outside, False)
    lines = ["SET WCNODEID=1"] + wait_for("GO") + ["D:", "CD \\"]
    lines += call_lines("ON_D", " ALL", work_file="D:\\KAPLOR.1") + ["C:"]
    for name, tail in UNMAPPED_CALLS:
        lines += call_lines(name, tail)
    board.run_node(lines, mounts=[("D", outside)], cwd=outside)
    expect("ON_D: errorlevel", board.level("ON_D"), "255")
    log = board.get("OUT/ON_D.LOG")
    if not log.startswith(b"\r\nDevice unavailable in module KAPLOR   at address "):
        raise Failure(f"ON_D: output {log!r}")
    expect("ON_D: the other work file", board.exists("OUT/ON_D.LFT"), True)
    for name, tail in UNMAPPED_CALLS:
        compare_with_host(board, name, tail, status="255")
    expect("times of the files on D:", tree(outside, False), times)
    expect("the files on D:", tree(outside, True), contents)


# Calls from C:\WC that name drive D:, each an error report as on the host.
UNMAPPED_CALLS = [("PIC_D", " D:\\PICS\\PIC.GIF"), ("AREA_D", " A=6"), ("ALL_D", " ALL")]


def case_installed(board):
    """Installed as the README says (cmake --install), into a prefix of its
    own: KAPLOR.COM from share/kaplor/dos in the board's DOS, the installed
    kaplor-bridge started as the installed unit starts it, with the
    installed settings file; the board's single-file call as on the host."""
    prefix = os.path.join(board.top, "prefix")
    subprocess.run([CMAKE, "--install", board.build, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL, timeout=120)
    image = os.path.join(prefix, "share", "kaplor", "dos", "KAPLOR.COM")
    if not os.path.exists(image):
        raise Failure("cmake --install put no KAPLOR.COM into share/kaplor/dos")
    shutil.copy(image, board.path("WC/KAPLOR.COM"))
    board.bin = os.path.join(prefix, "bin")
    board.unit_file = os.path.join(prefix, "lib", "systemd", "system", "kaplor-bridge@.service")
    board.settings_file = os.path.join(prefix, "share", "kaplor", "kaplor-bridge.default")
    # From C:\WC, where the board keeps KAPLOR.COM: on DOS's PATH or not,
    # DOS finds it there first.
    lines = ["SET WCNODEID=1"] + wait_for("GO") + call_lines("ONE", " C:\\WC\\GIFS\\PIC.GIF")
    board.run_node([line.replace(KAPLOR, "KAPLOR") for line in lines], unit=True)
    compare_with_host(board, "ONE", " C:\\WC\\GIFS\\PIC.GIF")


class FakeDosbox:
    """A port that listens as a node's DOSBox does, and plays its DOS: it
    looks for the bridge's proof file in its drive's root (proof_root) and
    deletes it, as KAPLOR.COM does, before it sends the call."""

    def __init__(self, proof_root):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(SOCKET_LIMIT_S)
        self.port = self.listener.getsockname()[1]
        self.sock = None
        self.proof_root = proof_root
        self.names = 0
        self.name = b""
        self.call = None

    def accept(self):
        self.sock, _ = self.listener.accept()
        self.sock.settimeout(SOCKET_LIMIT_S)
        self.host = Host(None)
        self.host.sock = self.sock

    def proof(self):
        return os.path.join(self.proof_root, self.name.decode() + ".$$$")

    def hello(self, tail, repeat=False, directory=b"GIFS\\NATURE"):
        """A new call from C:; repeat: its first hello was lost, and this
        is the one DOS sends a second later."""
        self.names += 1
        self.name = b"KP%06X" % ((os.getpid() << 8) + self.names & 0xffffff)
        if os.path.exists(self.proof()):
            os.remove(self.proof())
        self.call = (b"\0C" + directory + b"\0" + tail + b"\0"
                     + b"WCNODEID=1\0COMSPEC=Z:\\COMMAND.COM\0\0")
        self.send_hello(repeat)

    def repeat(self):
        """The last call's hello, sent again."""
        self.send_hello(True)

    def send_hello(self, repeat):
        self.host.send(b"H", bytes([2, 0x80 if repeat else 0]) + b"C" + self.name + b"\0")

    def frames_until(self, wanted):
        """The frames up to the first of type `wanted`, nothing frames left
        out; the welcome of the call waiting for it answered with the call."""
        frames = []
        while True:
            kind, payload = self.host.frame()
            if kind != b"N":
                frames.append((kind, payload))
            if kind == b"W" and self.call is not None and payload == b"\x02" + self.name:
                if not os.path.isfile(self.proof()):
                    raise Failure(f"no proof file {self.proof()} after the welcome")
                os.remove(self.proof())
                self.host.send(b"D", self.call)
                self.call = None
            if kind == wanted:
                return frames

    def close(self):
        if self.sock:
            self.sock.close()
        self.listener.close()


def case_repeats(board):
    """The hello DOS sends again while no welcome came: served as the first
    hello of a connection (the first was lost), passed over during a call
    and after one, so that a copy never starts a second run."""
    dosbox = FakeDosbox(board.root)
    try:
        bridge = board.bridge([dosbox.port])
        dosbox.accept()
        prompt = b" CDROM"
        # The first hello of the connection, a repeat: served.
        dosbox.hello(b" A=5", repeat=True)
        frames = dosbox.frames_until(b"Q")
        expect("first frame", frames[0], (b"W", b"\x02" + dosbox.name))
        expect("status", frames[-1], (b"Q", b"\0"))
        # A repeat during a call: the run goes on to its end.
        dosbox.hello(prompt)
        expect("first frame", dosbox.frames_until(b"K")[0], (b"W", b"\x02" + dosbox.name))
        dosbox.repeat()
        for key in b"R.TXT\r":
            dosbox.host.send(b"k", bytes([key]))
            dosbox.frames_until(b"K" if key != 13 else b"Q")
        # A repeat after the call, then a new call: only the new one runs.
        dosbox.repeat()
        dosbox.hello(b" A=5")
        frames = dosbox.frames_until(b"Q")
        expect("frames", [kind for kind, _ in frames].count(b"W"), 1)
        expect("status", frames[-1], (b"Q", b"\0"))
        log = bridge.log()
        expect("calls served", log.count("call in C:\\GIFS\\NATURE"), 3)
        expect("calls ended", log.count("call ended with status 0"), 3)
        expect("runs ended early", log.count("a new call came"), 0)
        expect("proof files left", [name for name in os.listdir(board.root) if name.endswith(".$$$")], [])
        board.host_run("R", " CDROM", b"R.TXT\r", directory="GIFS/NATURE")
        expect("listing of the CDROM call", board.get("GIFS/NATURE/R.TXT"), board.host_get("GIFS/NATURE/R.TXT"))
    finally:
        dosbox.close()


def wait_logged(bridge, text, count):
    deadline = time.monotonic() + SOCKET_LIMIT_S
    while bridge.log().count(text) < count:
        if bridge.process.poll() is not None or time.monotonic() > deadline:
            raise Failure(f"the bridge did not log {text!r} {count} times: {bridge.log()}")
        time.sleep(0.02)


def case_device(board):
    """DOSBox's COM2 on the bridge's own pseudo-terminal (--pty, and
    directserial realport: by the name of its link): every mode of the
    modes case from DOS against the host's runs; then the node's DOSBox
    ended and started again on the same link, and a call after it served.
    The terminal is the bridge's user's alone."""
    link = os.path.join(board.top, "node1.dos")
    bridge = board.bridge([], lines=["--pty", link])
    wait_logged(bridge, f"pseudo-terminal {link}: serving /dev/pts/", 1)
    terminal = os.readlink(link)
    status = os.stat(link)
    expect("the terminal's owner and mode", (status.st_uid, oct(status.st_mode & 0o7777)), (os.geteuid(), "0o600"))
    # DOSBox 0.74 opens /dev/ and the name.
    line = f"directserial realport:..{link} rxdelay:20"
    # rxdelay: DOSBox's directserial reads away what the line holds, as an
    # overrun, as soon as the UART's FIFO is full for one millisecond
    # (rxdelay:0, its default); a loaded host then loses bytes. 20 ms is
    # what its nullmodem waits by default.
    board.node(["SET WCNODEID=1"] + wait_for("GO") + modes_lines(board), line=line)
    board.put("GO", b"")
    board.finish()
    check_modes(board)
    # A DOSBox that has closed the terminal and one that opens it again:
    # the same line, the same terminal, and nothing of it was lost.
    board.node(["SET WCNODEID=1", "CD \\WC"] + call_lines("AFTER", " A=2"), line=line)
    board.finish()
    compare_with_host(board, "AFTER", " A=2")
    expect("the link's terminal", os.readlink(link), terminal)
    expect("lines served", bridge.log().count(": serving /dev/pts/"), 1)
    bridge.process.send_signal(signal.SIGTERM)
    bridge.process.wait(SOCKET_LIMIT_S)
    expect("the link after the bridge's end", os.path.lexists(link), False)


def case_securemode(board):
    """CONFIG -securemode after the node's mounts, as the README tells: no
    batch file can MOUNT the host's / afterwards, and calls, their imports
    and the drive cache made fresh for them are served as before."""
    lines = ["SET WCNODEID=1", "CONFIG -securemode", "MOUNT E / > C:\\OUT\\MOUNT.LOG"] + wait_for("GO")
    lines += call_lines("AREA", " A=2") + ["CD \\GIFS\\NATURE"] + call_lines("CDROM", " CDROM", "NATUX~BRE.TXT~R")
    board.run_node(lines)
    expect("MOUNT in secure mode", board.get("OUT/MOUNT.LOG").strip(),
           b"This operation is not permitted in secure mode.")
    compare_with_host(board, "AREA", " A=2")
    compare_with_host(board, "CDROM", " CDROM", b"NATUX\x08RE.TXT\r", directory="GIFS/NATURE")
    expect("listing", board.get("GIFS/NATURE/NATURE.TXT"), board.host_get("GIFS/NATURE/NATURE.TXT"))


CASES = {
    "modes": case_modes,
    "console": case_console,
    "no_bridge": case_no_bridge,
    "killed": case_killed,
    "nodes": case_nodes,
    "unmapped": case_unmapped,
    "repeats": case_repeats,
    "installed": case_installed,
    "device": case_device,
    "securemode": case_securemode,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build directory")
    parser.add_argument("--cmake", default="cmake", help="the cmake that built it (for installing)")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    global CMAKE
    CMAKE = args.cmake
    return run_case(args.case, CASES[args.case], args.build, list(IMAGES) + ["kaplor", "kaplor-bridge"],
                    lambda: Board(args.build))


# ---------------------------------------------------------------------------
# Long host names: a collection copied from a modern disk.

# Host name -> the sample picture it holds. Each name has a start of its
# own, so its short name does not depend on the order the host keeps them.
LONG_NAMES = {"averylongname.gif": "NATURE/sunset.gif", "Morning Meadow.GIF": "NATURE/meadow.gif",
              "forest.in.fog.gif": "NATURE/Forest.Gif", "comet.jpeg.gif": "SPACE/Comet.GIF"}
LONG_DIRECTORY = "GIFS/Disc Two Pictures"


def case_long_names(board):
    """The CDROM mode called from a directory whose host name is long, by
    the short name DOS knows it by, against the same run on the host: the
    listing names the pictures as DOS names them, in their columns."""
    from bridge_board import SAMPLE_GIFS
    for root in (board.root, board.host_root):
        directory = os.path.join(root, *LONG_DIRECTORY.split("/"))
        os.makedirs(directory)
        for name, sample in LONG_NAMES.items():
            shutil.copy(os.path.join(SAMPLE_GIFS, *sample.split("/")), os.path.join(directory, name))
    lines = ["SET WCNODEID=1"] + wait_for("GO") + ["CD \\GIFS\\DISCTW~1"]
    lines += call_lines("LONG", " CDROM", "LONG.TXT~R") + ["TYPE LONG.TXT > C:\\OUT\\LONG.SEE"]
    board.run_node(lines)
    compare_with_host(board, "LONG", " CDROM", b"LONG.TXT\r", directory=LONG_DIRECTORY)
    listing = board.host_get(LONG_DIRECTORY + "/LONG.TXT")
    names = [line[:14].rstrip() for line in listing.decode().split("\r\n") if line and not line.startswith(" ")]
    expect("names in the listing", names, ["AVERYL~1.GIF", "COMET~1.GIF", "FOREST~1.GIF", "MORNIN~1.GIF"])
    expect("LONG: listing", board.get(LONG_DIRECTORY + "/LONG.TXT"), listing)
    expect("LONG: listing as DOS sees it", board.get("OUT/LONG.SEE"), listing)


CASES["long_names"] = case_long_names

if __name__ == "__main__":
    sys.exit(main())
