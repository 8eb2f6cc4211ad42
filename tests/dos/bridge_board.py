"""The whole bridge as a sysop runs it, for the tests and the benchmark:
a board directory that headless DOSBoxes mount as drive C:, the real
kaplor-bridge started beside them as the README tells, and the same runs
of kaplor started on the host, to compare with.

The board holds the sample's pictures and a FILEAREA.DAT of its own:

    1 Uploads          C:\\WC\\GIFS\\         PIC.GIF, BOATS.GIF (described)
    2 Nature pictures  C:\\GIFS\\NATURE\\     three described pictures
    3 (inactive)       C:\\GIFS\\OLD\\
    4 Space and sky    C:\\GIFS\\SPACE\\, c:\\gifs\\sky\\
    5 Missing on disk  C:\\GIFS\\GONE\\       does not exist
"""

import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time

from dosbox_board import (DOSBOX_LIMIT_S, IMAGES, SOCKET_LIMIT_S, BoardFiles, Failure, Watch, connect_taken,
                          dosbox_conf, expect, free_port, wait_refused)

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SAMPLE_GIFS = os.path.join(SOURCE, "sample", "board", "GIFS")

NAME_WIDTH, PATH_WIDTH, PATH_SLOTS = 30, 67, 4
AREAS = [
    ("Uploads", True, ["C:\\WC\\GIFS\\"]),
    ("Nature pictures", True, ["C:\\GIFS\\NATURE\\"]),
    ("Retired uploads", False, ["C:\\GIFS\\OLD\\"]),
    ("Space and sky", True, ["C:\\GIFS\\SPACE\\", "c:\\gifs\\sky\\"]),
    ("Missing on disk", True, ["C:\\GIFS\\GONE\\"]),
]

# The board's importer inside DOS: what it was given (DOSBox's COMMAND.COM
# joins the words with single blanks), whether it saw its listing, and the
# listing as TYPE reads it, under the name the batch sets in CALL.
WCFILE_BAT = [
    "@ECHO OFF",
    "ECHO %1 %2 %3 %4 %5 %6 %7 %8 %9>> C:\\OUT\\%CALL%.ARG",
    "IF EXIST KAPLOR.%WCNODEID% GOTO SEEN",
    "ECHO unseen>> C:\\OUT\\%CALL%.ARG",
    ":SEEN",
    "TYPE KAPLOR.%WCNODEID% >> C:\\OUT\\%CALL%.LST",
    # HOLD=1: the import says it runs, then waits until the host has made
    # C:\\RESUME, so that the host can act while DOS runs it.
    "IF %HOLD%.==. GOTO FREE",
    "ECHO x> C:\\OUT\\IN%WCNODEID%",
    ":HOLD",
    "RESCAN > NUL",
    "IF NOT EXIST C:\\RESUME GOTO HOLD",
    ":FREE",
    # SYNC=1: the import waits until the other node's runs too, and says
    # whether both work files were there meanwhile.
    "IF %SYNC%.==. GOTO DONE",
    "ECHO x> C:\\OUT\\IN%WCNODEID%",
    ":SYNC",
    "RESCAN > NUL",
    "IF NOT EXIST C:\\OUT\\IN1 GOTO SYNC",
    "IF NOT EXIST C:\\OUT\\IN2 GOTO SYNC",
    "IF NOT EXIST KAPLOR.1 GOTO DONE",
    "IF NOT EXIST KAPLOR.2 GOTO DONE",
    "ECHO both> C:\\OUT\\BOTH%WCNODEID%.SAW",
    ":DONE",
]

# The host's command processor for the same runs: it records the same.
HOST_COMSPEC = """#!/usr/bin/env python3
import os, sys
out = os.environ["KAPLOR_TEST_RECORD"]
words = sys.argv[2].split()
with open(out + ".ARG", "ab") as f:
    f.write(" ".join(words[1:]).encode() + b"\\r\\n")
listing = words[1][len("/D:"):]
with open(out + ".LST", "ab") as f, open(listing, "rb") as g:
    f.write(g.read())
"""


def die_with_parent():
    """In the child before exec: killed when the test script ends, however
    it ends (a CTest timeout included)."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


PR_SET_PDEATHSIG = 1


def field(text, width, counted):
    data = text.encode("ascii")
    return bytes([len(data) if counted else 0]) + data.ljust(width, b"\0")


def file_area_catalogue(areas):
    records = b""
    for name, active, directories in areas:
        record = field(name, NAME_WIDTH, active)
        for slot in range(PATH_SLOTS):
            record += field(directories[slot] if slot < len(directories) else "", PATH_WIDTH,
                            slot < len(directories))
        records += record
    return records


def put_board(root, areas=AREAS):
    """The board's files under root, which is drive C:."""
    for directory in ("WC/GIFS", "OUT", "BIN"):
        os.makedirs(os.path.join(root, directory), exist_ok=True)
    for directory in ("NATURE", "OLD", "SPACE", "Sky"):
        shutil.copytree(os.path.join(SAMPLE_GIFS, directory), os.path.join(root, "GIFS", directory))
    shutil.copy(os.path.join(SAMPLE_GIFS, "NATURE", "sunset.gif"), os.path.join(root, "WC", "GIFS", "PIC.GIF"))
    shutil.copy(os.path.join(SAMPLE_GIFS, "MIXED", "MORE", "boats.gif"),
                os.path.join(root, "WC", "GIFS", "BOATS.GIF"))
    with open(os.path.join(root, "WC", "FILEAREA.DAT"), "wb") as f:
        f.write(file_area_catalogue(areas))


def dos_lines(lines):
    return ("\r\n".join(lines) + "\r\n").encode()


class Board(BoardFiles):
    """Drive C: of the board's DOSBoxes, and a copy of it for the host runs."""

    def __init__(self, build, areas=AREAS):
        self.build = os.path.abspath(build)
        self.top = tempfile.mkdtemp(prefix="kaplor-bridge-")
        self.root = os.path.join(self.top, "c")
        self.host_root = os.path.join(self.top, "host")
        for root in (self.root, self.host_root):
            put_board(root, areas)
        for image in IMAGES:
            shutil.copy(os.path.join(build, image), self.path("BIN/" + image))
        self.put("WC/WCFILE.BAT", dos_lines(WCFILE_BAT))
        comspec = os.path.join(self.host_root, "BIN", "comspec")
        with open(comspec, "w") as f:
            f.write(HOST_COMSPEC)
        os.chmod(comspec, 0o755)
        self.nodes = []
        self.bridges = []
        # Where the bridge, its unit and the unit's settings come from: the
        # build tree (the unit as the sources hold it, its program's directory
        # filled in only when installing), or an installed tree.
        self.bin = self.build
        self.unit_file = os.path.join(SOURCE, "tools", "kaplor-bridge@.service")
        self.settings_file = os.path.join(SOURCE, "tools", "kaplor-bridge.default")

    def ended(self):
        """Every DOSBox has ended."""
        return all(node.process.poll() is not None for node in self.nodes)

    def node(self, batch_lines, com=2, mounts=(), line=None, watched=False):
        """A node; watched: its COM1 is a line for node.watch()."""
        node = Node(self, len(self.nodes) + 1, batch_lines, com, mounts, line, watched)
        self.nodes.append(node)
        return node

    def bridge(self, ports, environment=None, unit=False, cwd=None, lines=()):
        """The bridge on the ports and on the other lines, options such as
        ["--device", PATH]."""
        bridge = Bridge(self, ports, len(self.bridges) + 1, environment, unit, cwd or self.top, lines)
        self.bridges.append(bridge)
        return bridge

    def run_node(self, batch_lines, mounts=(), unit=False, cwd=None):
        """One node and a bridge for it: the batch, which waits for C:\\GO
        first, runs to its end once the bridge is connected."""
        node = self.node(batch_lines, mounts=mounts)
        self.bridge([node.port], unit=unit, cwd=cwd).wait_connected(node)
        self.put("GO", b"")
        self.finish()

    def host_run(self, record, tail, keys=b"x" * 64, node="1", directory="WC"):
        """kaplor on the host, as a sysop would run it there: the board's
        copy as drive C:, output and keys redirected. Returns the output;
        its imports are recorded under OUT/<record> of the copy. Standard
        error (the host's diagnostics, the run's closing line) is no part
        of the screen and is left out."""
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "KAPLOR_DRIVE_C": self.host_root,
               "WCNODEID": node, "COMSPEC": os.path.join(self.host_root, "BIN", "comspec"),
               "KAPLOR_TEST_RECORD": os.path.join(self.host_root, "OUT", record)}
        result = subprocess.run([os.path.join(self.build, "kaplor")] + tail.split(), env=env,
                                input=keys, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                cwd=os.path.join(self.host_root, *directory.split("/")), timeout=60)
        return result.returncode, result.stdout

    def host_get(self, name):
        path = os.path.join(self.host_root, *name.split("/"))
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def finish(self):
        for node in self.nodes:
            node.finish()

    def kill(self):
        for node in self.nodes:
            node.kill()
        for bridge in self.bridges:
            bridge.kill()


class Node:
    """One board node: a headless DOSBox with the README's serial line on a
    port of its own, running a batch in C:\\WC."""

    def __init__(self, board, number, batch_lines, com, mounts, line=None, watched=False):
        self.board = board
        self.number = number
        self.port = free_port()
        self.watch_port = free_port() if watched else None
        self.home = os.path.join(board.top, f"home{number}")
        os.mkdir(self.home)
        batch = f"NODE{number}.BAT"
        board.put(batch, dos_lines(["@ECHO OFF", "C:", "CD \\WC"] + batch_lines))
        self.conf = os.path.join(self.home, "dosbox.conf")
        with open(self.conf, "w") as f:
            f.write(dosbox_conf(board.root, com, self.port, batch, mounts, line, self.watch_port))
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=self.home)
        self.started = time.monotonic()
        with open(os.path.join(self.home, "dosbox.log"), "wb") as log:
            self.process = subprocess.Popen(["dosbox", "-conf", self.conf], env=env,
                                            stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=subprocess.STDOUT, preexec_fn=die_with_parent)

    def connect(self, port=None):
        """A connection of the test's own to the node's port (or another of
        its DOSBox's ports), once DOSBox has taken it (connect_taken)."""
        port = port or self.port
        deadline = time.monotonic() + SOCKET_LIMIT_S

        def check():
            if self.process.poll() is not None:
                raise Failure(f"DOSBox of node {self.number} ended before port {port} took a connection")
            if time.monotonic() > deadline:
                raise Failure(f"port {port} of node {self.number} took no connection")
        return connect_taken(port, check)

    def watch(self):
        """A Watch on the node's COM1, connected."""
        return Watch(self.connect(self.watch_port))

    def finish(self):
        try:
            self.process.wait(max(1, DOSBOX_LIMIT_S - (time.monotonic() - self.started)))
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure(f"DOSBox of node {self.number} still ran after {DOSBOX_LIMIT_S} s: killed")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Bridge:
    """build/kaplor-bridge with the nodes' ports and the drive map, as the
    README starts it; in a process group of its own, so that the kaplor
    runs it started go with it at the end."""

    def __init__(self, board, ports, number, environment, unit, cwd, lines=()):
        self.board = board
        self.log_path = os.path.join(board.top, f"bridge{number}.log")
        if unit:
            argv, env = unit_command(board, ports)
        else:
            argv = [os.path.join(board.bin, "kaplor-bridge")] + list(lines) + [str(p) for p in ports]
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "KAPLOR_DRIVE_C": board.root}
        env.update(environment or {})
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                argv, env=env, cwd=cwd,
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, start_new_session=True,
                preexec_fn=die_with_parent)

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_connected(self, node, count=1):
        """Returns once the node's DOSBox has taken the bridge's connection:
        DOSBox then closes its listening socket, and a connect is refused.
        Bytes DOS sends before that are lost. The probe connects only after
        the bridge's own connect (the count-th) went through, so that DOSBox takes
        the bridge's and not the probe's."""
        deadline = time.monotonic() + SOCKET_LIMIT_S
        connected = f"port {node.port}: connected to DOSBox"
        while self.log().count(connected) < count:
            self.check(node, deadline)
            time.sleep(0.02)
        wait_refused(node.port, lambda: self.check(node, deadline))

    def check(self, node, deadline):
        if self.process.poll() is not None:
            raise Failure(f"kaplor-bridge ended: {self.log()}")
        if node.process.poll() is not None:
            raise Failure(f"DOSBox of node {node.number} ended before the bridge connected")
        if time.monotonic() > deadline:
            raise Failure(f"the bridge did not connect to node {node.number}: {self.log()}")

    def runs(self):
        """The kaplor runs the bridge has started and not yet waited for."""
        pids = []
        task = f"/proc/{self.process.pid}/task"
        for thread in os.listdir(task) if os.path.isdir(task) else []:
            try:
                with open(f"{task}/{thread}/children") as f:
                    pids += [int(pid) for pid in f.read().split()]
            except OSError:
                pass
        return pids

    def kill(self):
        """The bridge and every kaplor run it started."""
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


def unit_command(board, ports):
    """The command line and environment that systemd gives the unit's
    starter (bridge-instance) from the built unit and the shipped settings
    file, with this board's ports and drive put into the file as the README
    tells: its entries only. (systemd itself does not run here.) The
    starter's bridge is the board's (board.bin), wherever the unit was
    configured to find it."""
    settings = {}
    with open(board.settings_file) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                key, value = line.split("=", 1)
                settings[key] = value.strip('"')
    if set(settings) != {"KAPLOR_BRIDGE_OPTIONS", "KAPLOR_BRIDGE_PORTS", "KAPLOR_DRIVE_C"}:
        raise Failure(f"the unit's settings file names {sorted(settings)}")
    settings.update(KAPLOR_BRIDGE_PORTS=" ".join(str(p) for p in ports), KAPLOR_DRIVE_C=board.root)
    with open(board.unit_file) as f:
        entries = [line.strip().split("=", 1) for line in f if "=" in line and not line.startswith("#")]
    unit = dict(entries)
    expect("the unit's settings files", [value for key, value in entries if key == "EnvironmentFile"],
           ["-/etc/default/kaplor-bridge", "-/etc/kaplor-bridge/%i.conf"])
    words = unit["ExecStart"].split()
    expect("the unit's starter", [os.path.basename(word) for word in words], ["bridge-instance", "%i", "kaplor-bridge"])
    # The starter as installed, or the sources' own where the unit's paths
    # are filled in only when installing; it looks for the boards' settings
    # in a directory of this board's, which holds none of its own.
    starter = words[0] if "@" not in words[0] else os.path.join(SOURCE, "tools", "bridge-instance")
    settings_dir = os.path.join(board.top, "etc")
    os.makedirs(settings_dir, exist_ok=True)
    env = dict(settings, PATH=os.environ.get("PATH", "/usr/bin:/bin"), KAPLOR_BRIDGE_SETTINGS=settings_dir)
    return [starter, "bbs", os.path.join(board.bin, "kaplor-bridge")], env


def left_check(name, work_file):
    """Batch lines that write C:\\OUT\\<name>.LFT when the work file is
    there, as DOS sees it."""
    return [f"IF NOT EXIST {work_file} GOTO N{name}", f"ECHO left> C:\\OUT\\{name}.LFT", f":N{name}"]
