"""The names the board's DOS sees against the names kaplor lists.

A fresh directory of made-up host names (long, blanks, several dots, leading
dots, long extensions, case twins, characters DOS refuses, many names that
share a start) is listed by DOSBox's DIR, and each name DIR gives is opened
by DOS's TYPE; then kaplor's CDROM mode describes the same directory on the
host. Every picture holds its own number in its comment, so the two sides
are compared name by name: kaplor lists exactly the names through which DOS
reaches a picture kaplor may find, each for the picture DOS reaches by it.
TYPE is DOSBox's command processor, which refuses names of its own (+ and
the rest DOS refuses): names holding those are left to the second case.

The case "openable" asks a DOS program instead (OPENALL.COM: INT 21h
4Eh/4Fh, then 3Dh on each name found) over names with every byte from 0x80
up and every character a FAT disk refuses, in 8.3 and long forms; each
picture has a size of its own, which tells which file DOS opened. kaplor
lists exactly the names DOS opened, each for the file DOS opened by it.

Usage: short_names_test.py --build DIR [--case short_names|openable]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox_board  # noqa: E402
from dosbox_board import Failure, SKIP, dosbox_conf, expect  # noqa: E402

# Characters DOS refuses in a name given: DOSBox's TYPE refuses them too,
# so the first case leaves names holding them out of its comparison.
REFUSED = set('"+,:;<=>[]|')
WIDTH, HEIGHT = 80, 60


def host_names():
    names = [
        "averylongname.gif", "averylongname2.gif", "averylongnamf.gif", "a.b.c.gif",
        "LONG PICTURE NAME.GIF", "name with space.gif", "UPPERlower.GIF", "ok.gif", "Ok.Gif",
        "OK.GIF", "X+Y.GIF", "A[1].GIF", "long+name.gif", "averyveryverylong[1].gif",
        "abcdefgh.gif", "abcdefghi.gif", "photo.jpeg", "x.gif.", ".hidden.gif",
        "..x.gif", "a b.gif", "ab.gi f", "a..gif", "A~1.GIF", "tilde~1.gif", " lead.gif",
        "trail .gif", "sunset.GIF", "MOON.gif", "abc.defg", "x.tar.gif",
    ]
    # Past 9 and past 99 the number grows and the start shrinks.
    names += [f"a picture of the lake {i}.gif" for i in range(120)]
    # Names DOSBox numbers alike past A~10.
    names += [f"a.b{i}.gif" for i in range(14)]
    return names


def picture(number, size=5000):
    """A GIF of `size` bytes whose comment is "Picture number <number>" and
    which holds no Ctrl-Z, so TYPE shows all of it."""
    header = b"GIF89a" + bytes([WIDTH, 0, HEIGHT, 0]) + b"\x80\x00\x00"
    text = f"Picture number {number}\r\n".encode()
    blocks = b"\x00\x21\xfe" + bytes([len(text)]) + text + b"\x00"
    return header + b"U" * (size - len(header) - len(blocks) - 1) + blocks + b";"


def number_in(data):
    """The picture's number from what DOS's TYPE wrote, or None."""
    at = data.rfind(b"Picture number ")
    if at < 0:
        return None
    return int(data[at + 15:].split(b"\r")[0])


def run_dosbox(root, batch_first, make_second):
    """Runs DOSBox over drive C: = root: the first batch, then, once the host
    has written it from what the first gave, C:\\SECOND.BAT."""
    lines = ["@ECHO OFF"] + batch_first + ["ECHO done> C:\\OUT\\FIRST.DON"]
    lines += dosbox_board.wait_for("OUT\\GO") + ["CALL C:\\SECOND.BAT", ""]
    with open(os.path.join(root, "TEST.BAT"), "wb") as f:
        f.write("\r\n".join(lines).encode())
    conf = os.path.join(root, "HOME", "dosbox.conf")
    with open(conf, "w") as f:
        f.write(dosbox_conf(root, 2, dosbox_board.free_port()))
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=os.path.join(root, "HOME"))
    with open(os.path.join(root, "HOME", "dosbox.log"), "wb") as log:
        dosbox = subprocess.Popen(["dosbox", "-conf", conf], env=env, stdin=subprocess.DEVNULL,
                                  stdout=log, stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + dosbox_board.DOSBOX_LIMIT_S
        while not os.path.exists(os.path.join(root, "OUT", "FIRST.DON")):
            if dosbox.poll() is not None:
                raise Failure("DOSBox ended before its first batch was done")
            if time.monotonic() > deadline:
                raise Failure("DOSBox did not finish its first batch in time")
            time.sleep(0.02)
        with open(os.path.join(root, "SECOND.BAT"), "wb") as f:
            f.write("\r\n".join(["@ECHO OFF"] + make_second() + [""]).encode())
        open(os.path.join(root, "OUT", "GO"), "w").close()
        dosbox.wait(max(1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        raise Failure("DOSBox still ran at its time limit")
    finally:
        if dosbox.poll() is None:
            dosbox.kill()
            dosbox.wait()


def listing_lines(data):
    """kaplor's description listing as (name, number) per picture, and the
    lines whose columns are wrong."""
    entries, bad = [], []
    for line in data.decode("latin-1").split("\r\n"):
        if not line:
            continue
        name, rest = line[:14].rstrip(), line[14:]
        if len(name) > 12 or line[len(name):14].strip() or not rest.startswith(f"{WIDTH}x{HEIGHT} "):
            bad.append(line)
            continue
        entries.append((name, int(rest.split("Picture number ")[1])))
    return entries, bad


def case(build):
    root = tempfile.mkdtemp(prefix="kaplor-names-")
    try:
        for directory in ("PICS", "OUT", "HOME"):
            os.mkdir(os.path.join(root, directory))
        names = host_names()
        pics = os.path.join(root, "PICS")
        for number, name in enumerate(names):
            with open(os.path.join(pics, name), "wb") as f:
                f.write(picture(number))
        # Entries that are no pictures still take numbers.
        os.mkdir(os.path.join(pics, "a picture directory.gif"))
        with open(os.path.join(pics, "a picture of the lake.txt"), "wb") as f:
            f.write(b"text")

        shown = []

        def second():
            with open(os.path.join(root, "OUT", "DIR.TXT"), "rb") as f:
                shown.extend(line for line in f.read().decode("latin-1").split("\r\n") if line)
            return [f"TYPE C:\\PICS\\{name} > C:\\OUT\\T{k}.TXT" for k, name in enumerate(shown)]

        run_dosbox(root, ["DIR /B C:\\PICS\\*.GIF > C:\\OUT\\DIR.TXT"], second)
        # What DOS reaches by each name it showed.
        reached = {}
        for k, name in enumerate(shown):
            with open(os.path.join(root, "OUT", f"T{k}.TXT"), "rb") as f:
                number = number_in(f.read())
            if number is not None:
                reached[name] = number
        expect("names DOSBox's DIR showed", len(shown) > 100, True)
        wanted = {name: number for name, number in reached.items()
                  if not names[number].startswith(".") and not REFUSED & set(names[number])}

        env = {"PATH": "/usr/bin:/bin", "KAPLOR_DRIVE_C": root}
        run = subprocess.run([os.path.join(build, "kaplor"), "CDROM"], cwd=pics, env=env,
                             input=b"C:\\OUT\\LIST.TXT\r", capture_output=True, timeout=60)
        expect("kaplor's exit status", run.returncode, 0)
        expect("kaplor's diagnostics", run.stderr.decode().count("\n") <= 1, True)
        with open(os.path.join(root, "OUT", "LIST.TXT"), "rb") as f:
            entries, bad = listing_lines(f.read())
        expect("listing lines out of their columns", bad, [])
        listed = {name: number for name, number in entries if not REFUSED & set(names[number])}
        expect("names listed twice", len(dict(entries)), len(entries))
        for name in sorted(set(listed) | set(wanted)):
            expect(f"picture listed as {name}", listed.get(name), wanted.get(name))
    except BaseException:
        print(f"directory kept in {root}")
        raise
    shutil.rmtree(root)


def odd_host_names():
    """Host names (bytes) with every byte from 0x80 up, every character a
    FAT disk refuses that a host name can hold, names with * and ?, in 8.3
    and long forms: the long ones share a start, so that the names DOS
    cannot open take their numbers among those it can."""
    marks = [bytes([b]) for b in range(0x80, 0x100)] + [c.encode() for c in '"+,:;<=>[]|*?\\']
    marks += [b"\x01", b"\x1f", b"\x7f"]
    names = []
    for mark in marks:
        names.append(b"x" + mark + b".gif")
        names.append(b"longname" + mark + b"x.gif")
    names += ["café.gif", "Müller.GIF", "naïve picture.gif", "日本.gif", "bracket[1].gif",
              "TREE+A.GIF", "plain.gif", "Ok.gif"]
    return [name if isinstance(name, bytes) else name.encode() for name in names]


def openable_case(build):
    root = tempfile.mkdtemp(prefix="kaplor-open-")
    try:
        for directory in ("PICS", "OUT", "HOME"):
            os.mkdir(os.path.join(root, directory))
        shutil.copy(os.path.join(build, "OPENALL.COM"), root)
        names = odd_host_names()
        pics = os.path.join(root, "PICS").encode()
        for number, name in enumerate(names):
            with open(os.path.join(pics, name), "wb") as f:
                f.write(picture(number, 5000 + number))
        run_dosbox(root, ["C:\\OPENALL C:\\OUT\\OPEN.TXT C:\\PICS\\*.GIF"], lambda: [])
        opened, shown = {}, 0
        with open(os.path.join(root, "OUT", "OPEN.TXT"), "rb") as f:
            for line in f.read().split(b"\r\n"):
                if not line:
                    continue
                name, kind, result = line.split(b"\t")[:3]
                shown += 1
                if kind == b"F" and result == b"ok":
                    opened[name.decode("latin-1")] = int(line.split(b"\t")[3], 16) - 5000
        expect("names DOSBox's search showed", shown >= len(names) - 5, True)
        expect("names DOSBox opened and did not", 0 < len(opened) < shown, True)
        env = {"PATH": "/usr/bin:/bin", "KAPLOR_DRIVE_C": root}
        run = subprocess.run([os.path.join(build, "kaplor"), "CDROM"], cwd=pics, env=env,
                             input=b"C:\\OUT\\LIST.TXT\r", capture_output=True, timeout=60)
        expect("kaplor's exit status", run.returncode, 0)
        with open(os.path.join(root, "OUT", "LIST.TXT"), "rb") as f:
            entries, bad = listing_lines(f.read())
        expect("listing lines out of their columns", bad, [])
        listed = dict(entries)
        expect("names listed twice", len(listed), len(entries))
        for name in sorted(set(listed) | set(opened)):
            expect(f"picture listed as {name!r}", listed.get(name), opened.get(name))
    except BaseException:
        print(f"directory kept in {root}")
        raise
    shutil.rmtree(root)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--case", default="short_names", choices=("short_names", "openable"))
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    if shutil.which("dosbox") is None:
        print("SKIP: dosbox is not installed (Debian: apt-get install dosbox)")
        return SKIP
    if not os.path.exists(os.path.join(args.build, "kaplor")):
        print("SKIP: kaplor is not built")
        return SKIP
    if args.case == "openable" and not os.path.exists(os.path.join(args.build, "OPENALL.COM")):
        print("SKIP: OPENALL.COM is not built (Debian: apt-get install nasm)")
        return SKIP
    try:
        (openable_case if args.case == "openable" else case)(args.build)
    except Failure as failure:
        print(f"FAIL {args.case}: {failure}")
        return 1
    print(f"PASS {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
