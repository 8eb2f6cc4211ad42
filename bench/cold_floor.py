#!/usr/bin/env python3
"""Makes the fio job that reads a board's pictures as fast as its disk can.

  cold_floor.py [--out JOB] [--whole-below KB] [--align BYTES] BOARD
  cold_floor.py --run --kaplor KAPLOR [--rounds N] [--cpus LIST] BOARD

BOARD is what make_board.py built. The job reads what a cold run of kaplor
a=1 has to bring from the disk, in the fewest requests, and nothing else:
every file of the catalogue's directories that kaplor probes (a name ending
in .GIF, longer than 4,000 bytes) is opened before the first read, then
read with direct I/O through io_uring, 64 requests in flight, in the order
of the directories and of the sorted names. A picture under 128 KB is read
whole, as the kernel's read-ahead takes it from its first read; a larger one
in two requests: its first page (the header) and the probe's window (the
3,500 bytes before the last one), each widened to the device's logical block
size, which direct I/O needs. The requests are an fio trace (JOB.log,
version 2) that the job replays without waiting between them.

--run runs the job and kaplor a=1 on the board in interleaved rounds, each
cold: as root the page cache is dropped before every run (sync; echo 3 >
/proc/sys/vm/drop_caches), otherwise only the board's pages (as
interleave.py --evict; directories and inodes then stay in memory, and the
direct reads never used the cache). Printed: the load before and after,
the median of fio's time for the reads (its read runtime), of its whole
run, of kaplor's run, the reads and bytes the device served during each,
and the median of the per-round ratio of kaplor to the reads.
"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import can_drop_caches, drop_caches  # noqa: E402
from interleave import evict, load, run  # noqa: E402
from make_board import PATH_OFFSETS, RECORD_SIZE  # noqa: E402

# What kaplor's probe reads (src/pictures/picture_probe.h): files of this
# length or shorter are not read at all; the window ends with the byte
# before the last, so it starts this far before the end.
MINIMUM_PROBED_LENGTH = 4000
WINDOW_SIZE = 3500
WINDOW_FROM_END = WINDOW_SIZE + 1
PAGE = os.sysconf("SC_PAGE_SIZE")


def host_path(drive, dos_path):
    """The host directory of a catalogue path such as C:\\GIFS\\A\\, looked up
    without regard to case as the host layer does."""
    at = drive
    for part in dos_path.split(":", 1)[-1].strip("\\").split("\\"):
        if not part:
            continue
        names = {name.upper(): name for name in os.listdir(at)}
        if part.upper() not in names:
            return None
        at = os.path.join(at, names[part.upper()])
    return at


def directories(drive):
    """The catalogue's directories, in its order, each once."""
    with open(os.path.join(drive, "WC", "FILEAREA.DAT"), "rb") as f:
        data = f.read()
    found = []
    for start in range(0, len(data) - RECORD_SIZE + 1, RECORD_SIZE):
        record = data[start:start + RECORD_SIZE]
        for offset in PATH_OFFSETS:
            text = record[offset + 1:offset + 1 + record[offset]].decode("latin-1")
            path = host_path(drive, text) if text else None
            if path and path not in found:
                found.append(path)
    return found


def device_directory(path):
    dev = os.stat(path).st_dev
    return f"/sys/dev/block/{os.major(dev)}:{os.minor(dev)}"


def device_block_size(path):
    """The logical block size of the device holding path (512 when unknown)."""
    device = device_directory(path)
    for queue in (device + "/queue", device + "/../queue"):  # a partition's queue is its disk's
        try:
            with open(os.path.join(queue, "logical_block_size")) as f:
                return int(f.read())
        except OSError:
            pass
    return 512


def device_reads(path):
    """Reads the device holding path has served so far, and their bytes
    (the whole device's: other work on the machine counts too)."""
    try:
        with open(os.path.join(device_directory(path), "stat")) as f:
            fields = f.read().split()
        return int(fields[0]), int(fields[2]) * 512
    except (OSError, IndexError, ValueError):
        return 0, 0


def requests(length, whole_below, align):
    """(offset, length) of the reads that bring a picture's probed bytes in."""
    def down(n):
        return n // align * align

    def up(n):
        return -(-n // align) * align

    if length < whole_below:
        return [(0, up(length))]
    header_end = up(max(PAGE, align))
    window_start, window_end = down(length - WINDOW_FROM_END), up(length - 1)
    if window_start <= header_end:
        return [(0, window_end)]
    return [(0, header_end), (window_start, window_end - window_start)]


def make_job(board, job, whole_below, align):
    drive = os.path.join(os.path.abspath(board), "drive")
    pictures = []
    for directory in directories(drive):
        for name in sorted(os.listdir(directory), key=str.upper):
            path = os.path.join(directory, name)
            if name.upper().endswith(".GIF") and os.path.isfile(path):
                length = os.path.getsize(path)
                if length > MINIMUM_PROBED_LENGTH:
                    pictures.append((path, length))
    reads = [(path, r) for path, length in pictures for r in requests(length, whole_below, align)]
    with open(job + ".log", "w") as f:
        f.write("fio version 2 iolog\n")
        for path, _ in pictures:
            f.write(f"{path} add\n")
        for path, _ in pictures:
            f.write(f"{path} open\n")
        for path, (offset, length) in reads:
            f.write(f"{path} read {offset} {length}\n")
        for path, _ in pictures:
            f.write(f"{path} close\n")
    total = sum(length for _, (_, length) in reads)
    with open(job, "w") as f:
        f.write(f"; bench/cold_floor.py: {len(pictures)} pictures of {board} in {len(reads)} requests, "
                f"{total} bytes;\n; whole below {whole_below} bytes, aligned to {align}\n"
                "[global]\nioengine=io_uring\ndirect=1\niodepth=64\nthread\n\n"
                f"[floor]\nread_iolog={os.path.abspath(job)}.log\nreplay_no_stall=1\n")
    print(f"{job}: {len(pictures)} pictures, {len(reads)} requests, {total / 1e6:.1f} MB "
          f"(whole below {whole_below // 1024} KB, aligned to {align} bytes)")
    return len(pictures)


def make_cold(drive, root):
    if root:
        drop_caches()
    else:
        evict(drive)


def run_fio(job, pin):
    """fio's time for the reads (its read runtime) and the whole run's wall
    time."""
    wall, _ = run(pin + ["fio", "--output-format=json", "--output", job + ".json", job], os.path.dirname(job),
                  os.environ)
    with open(job + ".json") as f:
        result = json.load(f)["jobs"][0]
    if result["error"]:
        raise SystemExit(f"fio: error {result['error']}")
    return result["read"]["runtime"] / 1000, wall


def measure(args, job, pictures):
    board = os.path.abspath(args.board)
    drive = os.path.join(board, "drive")
    env = dict(os.environ, KAPLOR_DRIVE_C=drive, COMSPEC=os.path.join(board, "noop.sh"))
    pin = ["taskset", "-c", args.cpus] if args.cpus else []
    kaplor = pin + [os.path.abspath(args.kaplor), "a=1"]
    # Every picture is open at once.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != resource.RLIM_INFINITY and soft < pictures + 64:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, pictures + 1024), hard))
    root = can_drop_caches()
    print(f"board {board}, {os.cpu_count()} cores, pinned to {args.cpus or 'none'}, "
          f"{'drop_caches' if root else 'the board evicted'} before each run, load before {load()}")
    reads, fio_walls, kaplors, served = [], [], [], {"fio": [], "kaplor": []}
    for r in range(args.rounds + 1):
        make_cold(drive, root)
        before = device_reads(drive)
        measured_reads, fio_wall = run_fio(job, pin)
        after = device_reads(drive)
        make_cold(drive, root)
        kaplor_wall, _ = run(kaplor, os.path.join(drive, "WC"), env)
        done = device_reads(drive)
        if r > 0:  # the first round brings the programs themselves in
            reads.append(measured_reads)
            fio_walls.append(fio_wall)
            kaplors.append(kaplor_wall)
            served["fio"].append((after[0] - before[0], after[1] - before[1]))
            served["kaplor"].append((done[0] - after[0], done[1] - after[1]))
    print(f"load after {load()}, {args.rounds} rounds")
    def disk(name):
        requests = statistics.median(n for n, _ in served[name])
        megabytes = statistics.median(b for _, b in served[name]) / 1e6
        return f"the disk served {requests:.0f} reads, {megabytes:.0f} MB"

    print(f"fio, the reads            {statistics.median(reads):8.3f} s")
    print(f"fio, whole run            {statistics.median(fio_walls):8.3f} s   {disk('fio')}")
    print(f"kaplor a=1                {statistics.median(kaplors):8.3f} s   {disk('kaplor')}; "
          f"{statistics.median(k / f for k, f in zip(kaplors, reads)):.2f} x the reads")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("board")
    parser.add_argument("--out", help="the job file (default BOARD/cold_floor.fio); its trace is JOB.log")
    parser.add_argument("--whole-below", type=int, default=128, metavar="KB",
                        help="pictures shorter than this are read whole (default 128)")
    parser.add_argument("--align", type=int, help="request alignment in bytes (default the device's logical block size)")
    parser.add_argument("--run", action="store_true", help="run the job and kaplor a=1, cold, in interleaved rounds")
    parser.add_argument("--kaplor", help="the kaplor to time beside the job (with --run)")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cpus", help="taskset -c LIST for every run")
    args = parser.parse_args()
    if args.run and not args.kaplor:
        parser.error("--run needs --kaplor")
    job = os.path.abspath(args.out or os.path.join(args.board, "cold_floor.fio"))
    drive = os.path.join(args.board, "drive")
    pictures = make_job(args.board, job, args.whole_below * 1024, args.align or device_block_size(drive))
    if args.run:
        measure(args, job, pictures)


if __name__ == "__main__":
    main()
