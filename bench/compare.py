#!/usr/bin/env python3
"""Times kaplor against the baseline and the peers on one benchmark board.

  compare.py [--rounds N] [--peers] [--cold] [--trace] KAPLOR BASELINE BOARD

BOARD is what make_board.py built. Each round runs every command in turn,
each paired with a kaplor a=1 run just before it; a pair's ratio is the
command's figure over kaplor's. Printed: median wall time, CPU time (user +
system) and peak memory of each, and the median of the pair ratios. --cold
drops the page cache (sync; echo 3 > /proc/sys/vm/drop_caches, as root)
before every run. --trace counts system calls (strace -c -f) and bytes read
(strace of the read calls) per probed picture.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time


def can_drop_caches():
    try:
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False


def drop_caches():
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


class Command:
    def __init__(self, name, argv, cwd=None, env=None, stdin=b"", before=None):
        self.name, self.argv, self.cwd, self.env, self.stdin, self.before = name, argv, cwd, env, stdin, before

    def run(self, cold):
        if self.before:
            self.before()
        if cold:
            drop_caches()
        env = dict(os.environ, **(self.env or {}))
        peak = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"kaplor-bench-peak.{os.getpid()}")
        # /usr/bin/time reports the command's own peak memory; the rusage of
        # a child forked from this script would count the script's.
        start = time.perf_counter()
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak] + self.argv, cwd=self.cwd, env=env, stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        child.stdin.write(self.stdin)
        child.stdin.close()
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        with open(peak) as f:
            peak_kb = float(f.read().split()[-1])
        os.remove(peak)
        return wall, usage.ru_utime + usage.ru_stime, peak_kb / 1024.0


def pictures_of(board):
    directories = sorted(os.path.join(board, "drive", "Gifs", d) for d in os.listdir(os.path.join(board, "drive", "Gifs")))
    files = [os.path.join(d, f) for d in directories for f in sorted(os.listdir(d)) if f.lower().endswith(".gif")]
    return directories, files


def commands(args, board, directories, files, peers):
    drive = os.path.join(board, "drive")
    listing = os.path.join(board, "baseline.txt")
    remove_listing = lambda: os.path.exists(listing) and os.remove(listing)
    kaplor_env = {"KAPLOR_DRIVE_C": drive, "COMSPEC": os.path.join(board, "noop.sh")}
    kaplor = Command("kaplor a=1", [args.kaplor, "a=1"], cwd=os.path.join(drive, "WC"), env=kaplor_env)
    one = directories[0]
    cdrom_out = os.path.join(one, "OUT.TXT")
    remove_cdrom = lambda: os.path.exists(cdrom_out) and os.remove(cdrom_out)
    cmds = [
        Command("baseline, probe only", [args.baseline] + directories),
        Command("baseline with appends", [args.baseline, "-a", listing] + directories, before=remove_listing),
        Command("baseline with appends and read-ahead", [args.baseline, "-a", listing, "-r", "32"] + directories,
                before=remove_listing),
        Command("reference, 32 threads, probe only", [args.baseline, "-j", "32"] + directories),
        Command("reference, 8 threads, probe only", [args.baseline, "-j", "8"] + directories),
        Command("kaplor a=1 pinned to one core", ["taskset", "-c", "0", args.kaplor, "a=1"], cwd=os.path.join(drive, "WC"),
                env=kaplor_env),
        Command("baseline with appends pinned to one core", ["taskset", "-c", "0", args.baseline, "-a", listing]
                + directories, before=remove_listing),
        Command("kaplor cdrom (one directory)", [args.kaplor, "cdrom"], cwd=one, env=kaplor_env,
                stdin=b"OUT.TXT\r", before=remove_cdrom),
        Command("baseline with appends (one directory)", [args.baseline, "-a", listing, one], before=remove_listing),
    ]
    if peers:
        glob = " ".join(f"'{d}'/*.[Gg][Ii][Ff]" for d in directories)
        cmds += [
            Command("gifsicle --info", ["sh", "-c", f"gifsicle --info {glob}"]),
            Command("identify -ping -format", ["sh", "-c", f"identify -ping -format '%f %wx%h\\n' {glob}"]),
            Command("exiftool -fast", ["exiftool", "-fast", "-q", "-q", "-ext", "gif", "-Comment", "-ImageSize"]
                    + directories),
        ]
    return kaplor, cmds


def measure(kaplor, cmds, rounds, cold, slow_rounds):
    results = {c.name: [] for c in cmds}
    results[kaplor.name] = []
    pairs = {c.name: [] for c in cmds}
    if not cold:
        for c in [kaplor] + cmds:
            c.run(False)  # warm the cache and the binaries
    for r in range(rounds):
        for c in cmds:
            if r >= slow_rounds and c.name.startswith("exiftool"):
                continue
            k = kaplor.run(cold)
            m = c.run(cold)
            results[kaplor.name].append(k)
            results[c.name].append(m)
            pairs[c.name].append(tuple(m[i] / k[i] if k[i] else float("nan") for i in range(3)))
    return results, pairs


def median(values):
    return statistics.median(values) if values else float("nan")


def report(title, kaplor, cmds, results, pairs, probed):
    print(f"\n{title}")
    print(f"{'command':40} {'wall s':>8} {'cpu s':>8} {'peak MB':>8} {'us/pic':>7}   ratio to kaplor a=1: wall cpu mem")
    for name in [kaplor.name] + [c.name for c in cmds]:
        rows = results[name]
        wall, cpu, mem = (median([row[i] for row in rows]) for i in range(3))
        line = f"{name:40} {wall:8.3f} {cpu:8.3f} {mem:8.1f} {1e6 * wall / probed:7.1f}"
        if name in pairs:
            line += "   " + " ".join(f"{median([p[i] for p in pairs[name]]):6.2f}" for i in range(3))
        print(line)


READS = ("read", "pread64", "preadv2", "readv", "preadv")
# A call that ends at once: "pid name(args) = result". With -f, a call that
# another thread's line interrupts is split: "pid name(args <unfinished ...>"
# then "pid <... name resumed>rest) = result"; it is counted once, at its
# start, and its bytes where it ends.
WHOLE = re.compile(r"^\d*\s*(\w+)\(.*\)\s+=\s+(-?\d+)")
STARTED = re.compile(r"^\d*\s*\w+\(")
RESUMED = re.compile(r"^\d*\s*<\.\.\. (\w+) resumed>.*\)\s+=\s+(-?\d+)")


def count_trace(lines):
    """System calls, bytes read by all read calls, bytes read by the calls
    that read at a position (pictures and the listing), from strace -f lines."""
    calls, read_bytes, file_reads = 0, 0, 0
    for line in lines:
        m = WHOLE.search(line)
        if m:
            calls += 1
        else:
            if STARTED.search(line):
                calls += 1
                continue
            m = RESUMED.search(line)
            if not m:
                continue
        if m.group(1) in READS and int(m.group(2)) > 0:
            read_bytes += int(m.group(2))
            if m.group(1) != "read":
                file_reads += int(m.group(2))
    return calls, read_bytes, file_reads


def trace(argv, cwd, env, stdin, out):
    full_env = dict(os.environ, **(env or {}))
    subprocess.run(["strace", "-f", "-qq", "-o", out] + argv, cwd=cwd, env=full_env, input=stdin,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out, errors="replace") as f:
        return count_trace(f)


def traces(args, board, kaplor, cmds, probed, described):
    print(f"\nper probed picture ({probed} probed, {described} described): system calls, bytes read "
          "(all reads; picture and listing reads only)")
    out = os.path.join(board, "strace.out")
    for c in [kaplor] + [c for c in cmds if c.name.startswith("baseline") or c.name.startswith("kaplor")]:
        if c.before:
            c.before()
        calls, total, file_reads = trace(c.argv, c.cwd, c.env, c.stdin, out)
        n = probed if "one directory" not in c.name else max(1, probed // 4)
        print(f"{c.name:40} {calls / n:8.2f} calls {total / n:9.1f} B {file_reads / n:9.1f} B")
    os.remove(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kaplor")
    parser.add_argument("baseline")
    parser.add_argument("board")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--slow-rounds", type=int, default=3, help="rounds for exiftool")
    parser.add_argument("--peers", action="store_true")
    parser.add_argument("--cold", action="store_true")
    parser.add_argument("--trace", action="store_true")
    args = parser.parse_args()
    board = os.path.abspath(args.board)
    directories, files = pictures_of(board)
    probed = sum(1 for f in files if os.path.getsize(f) > 4000)
    peers = args.peers and all(shutil.which(p) for p in ("gifsicle", "identify", "exiftool"))
    if args.peers and not peers:
        sys.exit("gifsicle, identify and exiftool are needed: apt-get install gifsicle imagemagick libimage-exiftool-perl")
    kaplor, cmds = commands(args, board, directories, files, peers)
    print(f"board {board}: {len(files)} .GIF files, {probed} probed, {os.cpu_count()} cores")
    results, pairs = measure(kaplor, cmds, args.rounds, False, args.slow_rounds)
    report("warm cache, medians", kaplor, cmds, results, pairs, probed)
    if args.cold:
        if not can_drop_caches():
            print("\ncold cache: not measured, the page cache cannot be dropped here (needs root)")
        else:
            cold_cmds = [c for c in cmds if not c.name.startswith(("exiftool", "identify", "gifsicle"))] + \
                        [c for c in cmds if c.name.startswith("gifsicle")]
            results, pairs = measure(kaplor, cold_cmds, max(3, args.rounds // 2), True, 0)
            report("cold cache (page cache dropped before each run), medians", kaplor, cold_cmds, results, pairs,
                   probed)
    if args.trace:
        listing = os.path.join(board, "kaplor.txt")
        env = dict(kaplor.env, COMSPEC=os.path.join(board, "keep.sh"), KAPLOR_KEEP=listing)
        Command("keep", kaplor.argv, cwd=kaplor.cwd, env=env).run(False)
        with open(listing, "rb") as f:
            described = sum(1 for line in f.read().split(b"\r\n") if line and not line.startswith(b" "))
        traces(args, board, kaplor, cmds, probed, described)


if __name__ == "__main__":
    main()
