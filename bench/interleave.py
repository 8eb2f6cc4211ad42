#!/usr/bin/env python3
"""Times builds of kaplor side by side, in interleaved rounds, on one board.

  interleave.py [--rounds N] [--cpus LIST] [--mode a=1|all] [--baseline BASELINE] [--starts N] BOARD NAME=KAPLOR ...

--evict makes the runs cold for the board's pictures alone. Each round
runs every build once, in turn (and the baseline with appends
when given), so that a burst of other work on the machine falls on all of
them alike. --cpus pins every run with taskset. Printed: the load before
and after, the median wall and CPU time of each, and the median of its
per-round ratio to the first build. BOARD is what make_board.py built.
"""
import argparse
import os
import statistics
import subprocess
import time


# kaplor all polls the keyboard once per area; redirected, each poll takes
# one byte of its input, and the end of the input is an abort.
KEYS = b"x" * 4096


def run(argv, cwd, env):
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    child.stdin.write(KEYS)
    child.stdin.close()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{argv} ended with {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_utime + usage.ru_stime


def evict(drive):
    """The board's files out of the page cache and nothing else, so that other
    work on the machine keeps its cache (directories and inodes stay)."""
    for top, _, names in os.walk(drive):
        for name in names:
            fd = os.open(os.path.join(top, name), os.O_RDONLY)
            os.fdatasync(fd)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            os.close(fd)


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("board")
    parser.add_argument("builds", nargs="+", help="NAME=PATH of a kaplor")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--cpus", help="taskset -c LIST for every run")
    parser.add_argument("--mode", default="a=1")
    parser.add_argument("--evict", action="store_true",
                        help="before every run, drop the board's pages from the page cache (its files only)")
    parser.add_argument("--baseline", help="bench/baseline.c built: timed with appends, one directory after another")
    parser.add_argument("--starts", type=int, default=0,
                        help="also time that many starts of the board's do-nothing command processor, one after "
                             "another (posix_spawn and waitpid), as kaplor all makes one per area")
    args = parser.parse_args()
    board = os.path.abspath(args.board)
    drive = os.path.join(board, "drive")
    env = dict(os.environ, KAPLOR_DRIVE_C=drive, COMSPEC=os.path.join(board, "noop.sh"))
    pin = ["taskset", "-c", args.cpus] if args.cpus else []
    runs = [(name, pin + [os.path.abspath(path), args.mode], os.path.join(drive, "WC"), None)
            for name, path in (b.split("=", 1) for b in args.builds)]
    if args.baseline:
        gifs = os.path.join(drive, "Gifs")
        directories = sorted(os.path.join(gifs, d) for d in os.listdir(gifs))
        listing = os.path.join(board, "baseline.txt")
        runs.append(("baseline with appends", pin + [os.path.abspath(args.baseline), "-a", listing] + directories, board, listing))
    if args.starts:
        runs.append((f"{args.starts} command processor starts", pin + ["python3", os.path.abspath(__file__),
                     "--spawn-loop", str(args.starts), env["COMSPEC"]], board, None))
    print(f"board {board}, {os.cpu_count()} cores, pinned to {args.cpus or 'none'}, load before {load()}")
    times = {name: [] for name, *_ in runs}
    for r in range(args.rounds + 1):
        for name, argv, cwd, listing in runs:
            if listing and os.path.exists(listing):
                os.remove(listing)
            if args.evict:
                evict(drive)
            measured = run(argv, cwd, env)
            if r > 0:  # the first round warms the cache and the binaries
                times[name].append(measured)
    print(f"load after {load()}, {args.rounds} rounds")
    first = runs[0][0]
    print(f"{'build':28} {'wall s':>8} {'cpu s':>8}   ratio to {first}: wall cpu")
    for name, *_ in runs:
        rows = times[name]
        wall = statistics.median(w for w, _ in rows)
        cpu = statistics.median(c for _, c in rows)
        ratios = [(w / fw, c / fc) for (w, c), (fw, fc) in zip(rows, times[first])]
        print(f"{name:28} {wall:8.3f} {cpu:8.3f}   {statistics.median(r[0] for r in ratios):6.2f} "
              f"{statistics.median(r[1] for r in ratios):6.2f}")


def spawn_loop(count, program):
    """The starts alone: the command processor run with an import command and
    waited for, count times."""
    argv = [program, "/C", "WCFILE /D:KAPLOR.TMP /A:1 /P:1,12,15,60 /E  /K /C /F"]
    for _ in range(count):
        os.waitpid(os.posix_spawn(program, argv, os.environ), 0)


if __name__ == "__main__":
    import sys
    if len(sys.argv) == 4 and sys.argv[1] == "--spawn-loop":
        spawn_loop(int(sys.argv[2]), sys.argv[3])
    else:
        main()
