#!/usr/bin/env python3
"""Writes sample/board/WC/FILEAREA.DAT, the file-area catalogue of the sample board.

The board's drive C: is sample/board/; its main directory is C:\\WC. Each area
is one 303-byte record: a length byte and 30 bytes of name, then four
directories, each a length byte and 67 bytes of text. A length byte of 0 marks
an inactive area (for the name) or an unused directory slot (for a path).

What each area shows when `kaplor all` runs on the board:

1. "Nature pictures", one directory C:\\GIFS\\NATURE\\: plain descriptions,
   boilerplate lines (copyright, title, file name, distribution) dropped from
   among real ones, and a description long enough for two GIF sub-blocks.
2. Inactive: its name length is 0, although the name text and a directory
   (C:\\GIFS\\OLD\\, which holds a described picture) are filled in. Nothing
   is printed for it and nothing is scanned.
3. "Space and sky", two directories, C:\\GIFS\\SPACE\\ and c:\\gifs\\sky\\; the
   second is stored in lower case and still found, since DOS names ignore
   case. Its sky directory also holds a picture with no comment.
4. "Missing on disk", C:\\GIFS\\GONE\\, which does not exist: the area is
   announced, and as nothing is found, WCFILE is not run.
5. "Mixed", four slots: C:\\GIFS\\MIXED\\ (a described picture, a picture whose
   comment stands in front of the image, a text file named like a picture),
   C:\\GIFS\\EMPTY\\ (no pictures), an unused slot whose length is 0 but whose
   text still names C:\\GIFS\\OLD\\ (never read), and C:\\GIFS\\MIXED\\MORE\\ (a
   described picture and one too small to be examined).

Run it from anywhere: python3 sample/make_sample_board.py
"""

from pathlib import Path

NAME_WIDTH = 30
PATH_WIDTH = 67
PATH_SLOTS = 4
RECORD_SIZE = 1 + NAME_WIDTH + PATH_SLOTS * (1 + PATH_WIDTH)

# (name, active, directories). A directory given as (text, False) keeps its
# text in the record with a length byte of 0: an unused slot.
AREAS = [
    ("Nature pictures", True, ["C:\\GIFS\\NATURE\\"]),
    ("Retired uploads", False, ["C:\\GIFS\\OLD\\"]),
    ("Space and sky", True, ["C:\\GIFS\\SPACE\\", "c:\\gifs\\sky\\"]),
    ("Missing on disk", True, ["C:\\GIFS\\GONE\\"]),
    ("Mixed", True, ["C:\\GIFS\\MIXED\\", "C:\\GIFS\\EMPTY\\", ("C:\\GIFS\\OLD\\", False),
                     "C:\\GIFS\\MIXED\\MORE\\"]),
]


def field(text: str, width: int, counted: bool) -> bytes:
    """A length byte and the text padded with zeros to the width; the length
    byte is 0 when the text is not to count."""
    data = text.encode("ascii")
    if len(data) > width:
        raise ValueError(f"{text!r} is longer than {width} bytes")
    return bytes([len(data) if counted else 0]) + data.ljust(width, b"\0")


def record(name: str, active: bool, directories: list) -> bytes:
    if len(directories) > PATH_SLOTS:
        raise ValueError(f"area {name!r} has more than {PATH_SLOTS} directories")
    data = field(name, NAME_WIDTH, active)
    for slot in range(PATH_SLOTS):
        entry = directories[slot] if slot < len(directories) else ("", False)
        text, used = entry if isinstance(entry, tuple) else (entry, True)
        data += field(text, PATH_WIDTH, used)
    assert len(data) == RECORD_SIZE
    return data


def main() -> None:
    target = Path(__file__).resolve().parent / "board" / "WC" / "FILEAREA.DAT"
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_bytes(b"".join(record(*area) for area in AREAS))
    print(f"{target}: {len(AREAS)} areas, {target.stat().st_size} bytes")


if __name__ == "__main__":
    main()
