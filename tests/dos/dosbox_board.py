"""A headless DOSBox with a board on drive C: and a stand-in bridge on its
serial port, for the tests and the benchmark of KAPLOR.COM.

Board makes a fresh board directory holding the DOS images, a WCFILE.BAT that
records what it was given, and a batch; it boots DOSBox on it as
dos/README.md tells a sysop. Host connects to DOSBox's nullmodem port and
speaks the bridge's side of doc/bridge-protocol.md.
"""

import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import time

IMAGES = ("KAPLOR.COM", "PUTKEYS.COM", "SCRDUMP.COM")
# The exit status CTest takes for a skipped case.
SKIP = 77
# Bounds that turn a hang into a failure; none of them is a speed check.
DOSBOX_LIMIT_S = 90
SOCKET_LIMIT_S = 30
# With no bridge answering, DOS has ended within 10 s.
NO_BRIDGE_LIMIT_S = 10

# The lines KAPLOR.COM prints when no bridge answers, and when the one that
# answered is gone.
NO_BRIDGE = b"KAPLOR: no kaplor-bridge answers on COM2.\r\n"
WENT_AWAY = b"KAPLOR: the kaplor-bridge on COM2 went away.\r\n"

WCFILE_BAT = "\r\n".join([
    "@ECHO OFF",
    "ECHO %1 %2 %3 %4 %5 %6 %7 %8 %9> C:\\OUT\\ARGS.TXT",
    "TYPE KAPLOR.2 > C:\\OUT\\LIST.TXT",
    "IF EXIST KAPLOR.2 GOTO SEEN",
    "ECHO not seen> C:\\OUT\\UNSEEN.TXT",
    ":SEEN",
    ""])


class Failure(Exception):
    pass


def expect(what, got, wanted):
    if got != wanted:
        raise Failure(f"{what}: got {got!r}, wanted {wanted!r}")


# ---------------------------------------------------------------------------
# The board, its batch and DOSBox.

def errorlevel_lines(name):
    """Batch lines that write the errorlevel of the command before them
    into C:\\OUT\\<name>.LVL: 0, 255 or other. Only GOTO follows an IF:
    DOS opens a redirection of the line even when the IF is false."""
    return [
        f"IF ERRORLEVEL 255 GOTO M{name}",
        f"IF ERRORLEVEL 1 GOTO L{name}",
        f"ECHO 0> C:\\OUT\\{name}.LVL",
        f"GOTO D{name}",
        f":L{name}",
        f"ECHO other> C:\\OUT\\{name}.LVL",
        f"GOTO D{name}",
        f":M{name}",
        f"ECHO 255> C:\\OUT\\{name}.LVL",
        f":D{name}",
    ]


def wait_for(flag):
    """Batch lines that wait until the host has made C:\\<flag>; RESCAN
    makes a file the host made visible to DOS."""
    return [f":W{flag}", "RESCAN > NUL", f"IF NOT EXIST C:\\{flag} GOTO W{flag}"]


def wait_for_flag(name):
    """wait_for(name), then a read of C:\\WC, so that DOSBox's drive cache
    holds it as it was before the host writes into it."""
    return wait_for(name) + ["DIR C:\\WC > NUL"]


class BoardFiles:
    """The files of a board's drive C:, named as DOS names them relative to
    its root ("OUT/ARGS.TXT"). The board sets self.root, and self.top: the
    directory that holds all of the board's files."""

    def path(self, name):
        return os.path.join(self.root, *name.split("/"))

    def put(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def get(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(self.path(name))

    def level(self, name):
        return self.get(f"OUT/{name}.LVL").decode().strip()

    def wait_file(self, name, limit=DOSBOX_LIMIT_S):
        """Waits until DOS has written the file; fails when DOS can write
        nothing more (self.ended())."""
        deadline = time.monotonic() + limit
        while not self.exists(name):
            if self.ended() and not self.exists(name):
                raise Failure(f"DOSBox ended without writing {name}")
            if time.monotonic() > deadline:
                raise Failure(f"DOS did not write {name} in time")
            time.sleep(0.02)
        return time.monotonic()

    def remove(self):
        shutil.rmtree(self.top)


class Board(BoardFiles):
    def __init__(self, images, com=2):
        self.com = com
        self.root = tempfile.mkdtemp(prefix="kaplor-dos-")
        self.top = self.root
        for directory in ("BIN", "WC", "OUT", "HOME"):
            os.mkdir(os.path.join(self.root, directory))
        for image in IMAGES:
            shutil.copy(os.path.join(images, image), os.path.join(self.root, "BIN", image))
        self.put("WC/WCFILE.BAT", WCFILE_BAT.encode())
        self.port = free_port()
        # DOS drive letter: the board's directory of its root.
        self.drives = {"C": ""}
        self.dosbox = None
        self.started = None

    def start(self, batch_lines, drives=()):
        """Boots DOSBox running the batch in C:\\WC; drives: further DOS
        drives (letter, directory of the board) mounted beside C:."""
        self.drives.update(drives)
        lines = ["@ECHO OFF", "C:", "CD \\WC"] + batch_lines + [""]
        self.put("TEST.BAT", "\r\n".join(lines).encode())
        conf = self.path("HOME/dosbox.conf")
        with open(conf, "w") as f:
            mounts = [(letter, self.path(name)) for letter, name in drives]
            f.write(dosbox_conf(self.root, self.com, self.port, mounts=mounts))
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   HOME=self.path("HOME"))
        self.started = time.monotonic()
        with open(self.path("HOME/dosbox.log"), "wb") as log:
            self.dosbox = subprocess.Popen(["dosbox", "-conf", conf], env=env,
                                           stdin=subprocess.DEVNULL, stdout=log,
                                           stderr=subprocess.STDOUT)

    def ended(self):
        return self.dosbox.poll() is not None

    def finish(self):
        try:
            self.dosbox.wait(max(1, DOSBOX_LIMIT_S - (time.monotonic() - self.started)))
        except subprocess.TimeoutExpired:
            self.dosbox.kill()
            self.dosbox.wait()
            raise Failure(f"DOSBox still ran after {DOSBOX_LIMIT_S} s: killed")

    def kill(self):
        if self.dosbox and self.dosbox.poll() is None:
            self.dosbox.kill()
            self.dosbox.wait()


def dosbox_conf(root, com, port, batch="TEST.BAT", mounts=(), line=None, watch_port=None):
    """DOSBox's settings: the README's serial line on COM<com> (or the
    line given, such as "directserial realport:pts/3"), the other ports
    off but COM1 on watch_port when given (a Watch reads there what DOS
    writes to COM1), drive C: the root and the drives of mounts (letter,
    path), and C:\\<batch> run."""
    lines = {com: line or f"nullmodem port:{port} transparent:1"}
    if watch_port is not None:
        lines[1] = f"nullmodem port:{watch_port} transparent:1"
    serial = "\n".join(f"serial{n}={lines.get(n, 'disabled')}" for n in range(1, 5))
    extra = "".join(f'MOUNT {letter} "{path}"\n' for letter, path in mounts)
    return f"""[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=auto
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
oplmode=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
{serial}
[dos]
keyboardlayout=none
[ipx]
ipx=false
[autoexec]
{extra}MOUNT C "{root}"
C:
CALL C:\\{batch}
EXIT
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connect_taken(port, check):
    """Connects to DOSBox's port and returns the socket once DOSBox has
    taken the connection: it then closes its listening socket, so a second
    connect is refused. Bytes DOS sends before that are lost. check()
    between tries raises when it is no use to wait on."""
    while True:
        try:
            sock = socket.create_connection(("127.0.0.1", port))
            break
        except OSError:
            check()
            time.sleep(0.02)
    wait_refused(port, check)
    sock.settimeout(SOCKET_LIMIT_S)
    return sock


class Watch:
    """DOSBox's COM1, on which a batch shows the test what DOS writes
    (`KAPLOR CDROM > COM1`, `ECHO done> COM1`): DOS's device COM1 sends
    each byte as it is written, where a redirection into a file reaches
    the host only when DOS closes it. Connected before DOS writes: with
    no connection DOSBox drops the bytes."""

    def __init__(self, sock):
        self.sock = sock
        self.pending = b""

    def until(self, wanted):
        """Reads until what came holds the bytes wanted; returns what came
        up to their end and keeps the rest for the next read."""
        while wanted not in self.pending:
            try:
                more = self.sock.recv(4096)
            except socket.timeout:
                raise Failure(f"DOS did not write {wanted!r} to COM1, only {self.pending!r}")
            if not more:
                raise Failure(f"COM1 closed before DOS wrote {wanted!r}, after {self.pending!r}")
            self.pending += more
        end = self.pending.index(wanted) + len(wanted)
        seen, self.pending = self.pending[:end], self.pending[end:]
        return seen

    def close(self):
        self.sock.close()


def wait_refused(port, check):
    """Returns once a connect to DOSBox's port is refused: DOSBox closes its
    listening socket when it has taken a connection. check() between tries
    raises when it is no use to wait on."""
    while True:
        try:
            socket.create_connection(("127.0.0.1", port)).close()
        except OSError:
            return
        check()
        time.sleep(0.02)


def screen_rows(dump):
    """SCRDUMP's dump as 25 rows of 80 (character, attribute)."""
    expect("screen dump size", len(dump), 4000)
    return [[(chr(dump[(r * 80 + c) * 2]), dump[(r * 80 + c) * 2 + 1]) for c in range(80)]
            for r in range(25)]


def run_case(name, case, build, needed, make_board):
    """Runs the case on make_board()'s board and returns the exit status:
    SKIP when dosbox or one of the needed files of the build is missing, 1
    when it failed (the board directory is kept and named), else 0."""
    if shutil.which("dosbox") is None:
        print("SKIP: dosbox is not installed (Debian: apt-get install dosbox)")
        return SKIP
    missing = [i for i in needed if not os.path.exists(os.path.join(build, i))]
    if missing:
        print(f"SKIP: {', '.join(missing)} not built (nasm missing?)")
        return SKIP
    board = make_board()
    try:
        case(board)
    except Failure as failure:
        board.kill()
        print(f"FAIL {name}: {failure}\nboard kept in {board.top}")
        return 1
    except BaseException:
        board.kill()
        print(f"board kept in {board.top}")
        raise
    board.kill()
    board.remove()
    print(f"PASS {name}")
    return 0


# ---------------------------------------------------------------------------
# The stand-in bridge.

class Host:
    def __init__(self, board):
        self.board = board
        self.sock = None
        self.proof_names = []  # of the hellos taken, in turn

    def connect(self):
        """Connects to DOSBox's port (connect_taken)."""
        deadline = time.monotonic() + SOCKET_LIMIT_S
        self.sock = connect_taken(self.board.port, lambda: self.check_alive(deadline))

    def check_alive(self, deadline):
        if self.board.dosbox.poll() is not None:
            raise Failure("DOSBox ended before the host could connect")
        if time.monotonic() > deadline:
            raise Failure("DOSBox's serial port took no connection")

    def close(self):
        self.sock.close()
        self.sock = None

    def receive(self, count):
        data = b""
        while len(data) < count:
            try:
                more = self.sock.recv(count - len(data))
            except socket.timeout:
                raise Failure("DOS sent nothing in time")
            if not more:
                raise Failure("DOSBox closed the connection")
            data += more
        return data

    def frame(self):
        kind = self.receive(1)
        (length,) = struct.unpack("<H", self.receive(2))
        return kind, self.receive(length)

    def send(self, kind, payload=b""):
        self.sock.sendall(kind + struct.pack("<H", len(payload)) + payload)

    def hello(self):
        kind, payload = self.frame()
        expect("first frame", kind, b"H")
        hello = parse_hello(payload)
        self.proof_names.append(hello["name"])
        return hello

    def welcome(self, hello, proof=True):
        """The bridge's side of the proof: the file of the hello's name at
        the root of its drive, then the welcome with that name. proof=False
        plays a bridge that cannot make the file."""
        if proof:
            self.board.put(proof_file(self.board, hello), b"")
        self.send(b"W", bytes([2]) + hello["name"])

    def call(self):
        """The call DOS sends once the proof is made."""
        kind, payload = self.frame()
        expect("frame after the welcome", kind, b"D")
        return parse_call(payload)

    def answer(self):
        """Takes the hello, makes the proof, welcomes and returns the call;
        DOS has deleted the proof file by then."""
        hello = self.hello()
        self.welcome(hello)
        call = self.call()
        expect("proof file left after the call came", self.board.exists(proof_file(self.board, hello)), False)
        return call

    def key(self):
        self.send(b"K")
        return self.frame()

    def run(self, program, command):
        self.send(b"R", program + b"\0" + command + b"\0")
        kind, payload = self.frame()
        expect("answer to R", kind, b"r")
        (error,) = struct.unpack("<H", payload)
        return error


def proof_file(board, hello):
    """The proof file of a hello, as the board's files name it."""
    root = board.drives.get(hello["drive"].decode())
    if root is None:
        raise Failure(f"the proof's drive {hello['drive']!r} is none of the board's")
    return "/".join(filter(None, [root, hello["name"].decode() + ".$$$"]))


def parse_hello(payload):
    expect("hello version", payload[0], 2)
    expect("hello length", len(payload), 12)
    name = payload[3:11]
    if not re.fullmatch(rb"KP[0-9A-F]{6}", name):
        raise Failure(f"proof name {name!r}")
    expect("end of the proof name", payload[11:], b"\0")
    return {"flags": payload[1], "drive": payload[2:3], "name": name}


def parse_call(payload):
    directory, tail, rest = payload[2:].split(b"\0", 2)
    environment = rest.split(b"\0")
    expect("end of the environment", environment[-2:], [b"", b""])
    return {"flags": payload[0], "drive": payload[1:2], "directory": directory,
            "tail": tail, "environment": environment[:-2]}
