#!/usr/bin/env python3
"""Builds a benchmark board: one file area of N GIF pictures in four directories.

The pictures come from a few dozen base GIFs that ImageMagick encodes (plasma
fractals of 32 sizes, so their image data compresses like scanned photographs).
Each picture is a base GIF, chosen as the largest base not above the
picture's target size, padded up to that size with an application extension
(a block every GIF decoder walks over) after the image data; about 70% then carry a
multi-line CR LF comment extension just before the trailer. Target sizes are
log-uniform from 5 KB to 300 KB. Names are 8.3 DOS names in mixed case; each
directory also holds a few files that are not pictures (short .GIFs, text
files with a .GIF name, other files).

Layout under OUT:
  drive/WC/FILEAREA.DAT   area 1 lists C:\\GIFS\\A\\ .. C:\\GIFS\\D\\
  drive/Gifs/{A,b,C,d}/   the pictures (directories in mixed case too)
  noop.sh                 a command processor that does nothing
  keep.sh                 one that copies the work file to $KAPLOR_KEEP
Run kaplor with KAPLOR_DRIVE_C=OUT/drive, cwd OUT/drive/WC.
"""
import argparse
import math
import os
import random
import shutil
import subprocess
import sys

BASE_COUNT = 32
MIN_SIZE = 5 * 1024
MAX_SIZE = 300 * 1024
COMMENT_SHARE = 0.70
DIRECTORIES = ["A", "b", "C", "d"]  # host spellings; the catalogue says A..D
RECORD_SIZE = 303
PATH_OFFSETS = [31, 99, 167, 235]

WORDS = ("sunset harbor misty lake mountain forest river city night beach "
         "garden winter autumn spring summer bridge castle tower valley "
         "meadow desert canyon island ocean storm cloud field village").split()
BOILERPLATE = ["Copyright 1994 Somebody", "Distribution prohibited",
               "Filename: PICTURE.GIF", "Title: untitled"]


def encoder():
    for name in ("/usr/bin/convert", shutil.which("convert") or ""):
        if name and os.path.exists(name):
            return name
    sys.exit("ImageMagick's convert is needed: apt-get install imagemagick")


def make_bases(cache):
    """Encodes the base GIFs once; they are kept in `cache` between runs."""
    os.makedirs(cache, exist_ok=True)
    convert = encoder()
    bases = []
    for i in range(BASE_COUNT):
        # Areas from 40x30 to 620x465: GIF sizes from about 1 KB to 250 KB.
        scale = 40 * (15.5 ** (i / (BASE_COUNT - 1)))
        width, height = int(scale), int(scale * 3 / 4)
        path = os.path.join(cache, f"base{i:02d}.gif")
        if not os.path.exists(path):
            subprocess.run([convert, "-seed", str(1000 + i), "-size", f"{width}x{height}",
                            "plasma:fractal", "-colors", "256", path], check=True)
        with open(path, "rb") as f:
            data = f.read()
        assert data[:3] == b"GIF" and data[-1] == 0x3B
        bases.append(data)
    bases.sort(key=len)
    return bases


def sub_blocks(payload):
    out = bytearray()
    for i in range(0, len(payload), 255):
        chunk = payload[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def padding_extension(length, rng_bytes):
    """An application extension of about `length` bytes, filler without zeros.

    Its size is the one this board has always had (a 15-byte head, then
    sub-blocks of up to 255 bytes and a terminator), so the pictures, and
    where their comments lie, keep their sizes; only the head is now the
    11-byte identifier a decoder walks over, and the lost byte goes to the
    sub-blocks.
    """
    if length < 20:
        return b""
    payload_len = max(0, (length - 16) * 255 // 256)
    size = 15 + payload_len + (payload_len + 254) // 255 + 1
    start = random.randrange(0, len(rng_bytes) - payload_len) if payload_len < len(rng_bytes) else 0
    head = b"\x21\xFF\x0BKAPLORPD1.0"  # an application identifier of 8 bytes, an authentication code of 3
    return head + filled_sub_blocks(rng_bytes[start:start + payload_len + 1], size - len(head))


def filled_sub_blocks(filler, size):
    """Sub-blocks of filler and their terminator, `size` bytes in all."""
    out = bytearray()
    left = size - 1  # the terminator's byte
    at = 0
    while left > 0:
        count = min(255, left - 1)
        if left - 1 - count == 1:  # one byte left over could not be a block of its own
            count -= 1
        out.append(count)
        out += filler[at:at + count]
        at += count
        left -= count + 1
    out.append(0)
    assert len(out) == size and at <= len(filler)
    return bytes(out)


def comment_text(rng):
    lines = []
    for _ in range(rng.randint(2, 6)):
        lines.append(" ".join(rng.choice(WORDS).capitalize() if k == 0 else rng.choice(WORDS)
                              for k in range(rng.randint(3, 9))))
    if rng.random() < 0.4:
        lines.insert(rng.randrange(len(lines) + 1), rng.choice(BOILERPLATE))
    if rng.random() < 0.2:
        lines.append("")
    return "\r\n".join(lines).encode("ascii")


def comment_extension(rng):
    return b"\x21\xFE" + sub_blocks(comment_text(rng))


def picture(rng, bases, filler):
    target = int(math.exp(rng.uniform(math.log(MIN_SIZE), math.log(MAX_SIZE))))
    fitting = [b for b in bases if len(b) <= target - 600] or bases[:1]
    base = fitting[-1] if rng.random() < 0.7 else rng.choice(fitting)
    comment = comment_extension(rng) if rng.random() < COMMENT_SHARE else b""
    pad = padding_extension(target - len(base) - len(comment), filler)
    return base[:-1] + pad + comment + b"\x3B"


def dos_name(rng, used):
    # Five letters and three digits give 28,000 names; once a directory has
    # nearly used them up (100 draws in a row taken), three letters and five
    # digits, so that one directory can hold 60,000 and more. Smaller boards
    # never get there and keep their names.
    collisions = 0
    while True:
        if collisions < 100:
            stem = rng.choice(WORDS)[:5] + str(rng.randrange(1000))
        else:
            stem = rng.choice(WORDS)[:3] + str(rng.randrange(100000))
        collisions += 1
        name = stem[:8] + ".gif"
        style = rng.random()
        if style < 0.5:
            name = name.upper()
        elif style < 0.75:
            name = name.capitalize()
        elif style < 0.9:
            name = stem[:8].capitalize() + ".Gif"
        if name.upper() not in used:
            used.add(name.upper())
            return name


def write_not_pictures(directory, rng, used):
    extras = {
        "README.TXT": b"Pictures of the area.\r\n",
        "ARCHIVE.ZIP": b"PK\x03\x04" + bytes(2000),
    }
    for k in range(3):
        extras[dos_name(rng, used)] = b"GIF89a" + bytes(200 + k)                  # too short to probe
        extras[dos_name(rng, used)] = (b"This is not a picture.\r\n" * 400)       # .GIF that is text
    for name, data in extras.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def record(name, paths):
    data = bytearray(RECORD_SIZE)
    data[0] = len(name)
    data[1:1 + len(name)] = name
    for offset, text in zip(PATH_OFFSETS, paths):
        data[offset] = len(text)
        data[offset + 1:offset + 1 + len(text)] = text
    return bytes(data)


def catalogue(path, areas):
    with open(path, "wb") as f:
        if areas:
            for n in range(1, areas + 1):
                f.write(record(f"Area {n}".encode(), [f"C:\\GIFS\\A{n:03d}\\".encode()]))
        else:
            f.write(record(b"Benchmark pictures", [f"C:\\GIFS\\{letter}\\".encode() for letter in "ABCD"]))


def scripts(out):
    with open(os.path.join(out, "noop.sh"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    with open(os.path.join(out, "keep.sh"), "w") as f:
        f.write('#!/bin/sh\n# Keeps the listing kaplor hands on: the file after /D:\n'
                'for a in "$@"; do for w in $a; do case "$w" in /D:*) cp "${w#/D:}" "$KAPLOR_KEEP";; esac; done; done\n'
                'exit 0\n')
    for name in ("noop.sh", "keep.sh"):
        os.chmod(os.path.join(out, name), 0o755)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("pictures", type=int)
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=4)
    parser.add_argument("--areas", type=int, default=0,
                        help="that many areas of one directory each (C:\\GIFS\\A001\\ ...), for kaplor all")
    parser.add_argument("--cache", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".bases"))
    args = parser.parse_args()
    rng = random.Random(args.seed)
    random.seed(args.seed)
    bases = make_bases(args.cache)
    filler = bytes(rng.randrange(1, 256) for _ in range(MAX_SIZE + 4096))
    drive = os.path.join(args.out, "drive")
    if os.path.exists(drive):
        shutil.rmtree(drive)
    os.makedirs(os.path.join(drive, "WC"))
    catalogue(os.path.join(drive, "WC", "FILEAREA.DAT"), args.areas)
    scripts(args.out)
    total = 0
    hosts = [f"A{n:03d}" for n in range(1, args.areas + 1)] if args.areas else DIRECTORIES
    for d, host in enumerate(hosts):
        directory = os.path.join(drive, "Gifs", host)
        os.makedirs(directory)
        used = set()
        count = args.pictures // len(hosts) + (1 if d < args.pictures % len(hosts) else 0)
        for _ in range(count):
            data = picture(rng, bases, filler)
            total += len(data)
            with open(os.path.join(directory, dos_name(rng, used)), "wb") as f:
                f.write(data)
        write_not_pictures(directory, rng, used)
    print(f"{args.pictures} pictures, {total / 1e6:.0f} MB, in {drive}")


if __name__ == "__main__":
    main()
