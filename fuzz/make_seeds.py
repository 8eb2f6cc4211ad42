#!/usr/bin/env python3
"""Writes the hand-made seeds of fuzz/corpus/ and takes the others from the
test fixtures. Rerun after a fixture changes: python3 fuzz/make_seeds.py"""
import os
import pathlib

here = pathlib.Path(__file__).resolve().parent
gifs = here.parent / "tests" / "fixtures" / "gifs"
corpus = here / "corpus"
WINDOW = 3500
MARKER = b"\x00\x21\xfe"


def put(target, name, data):
    directory = corpus / target
    directory.mkdir(parents=True, exist_ok=True)
    (directory / name).write_bytes(data)


def comment(*blocks):
    """Sub-blocks of the given texts and the terminator."""
    out = b""
    for block in blocks:
        out += bytes([len(block)]) + block
    return out + b"\x00"


def record(name, *paths):
    """One FILEAREA.DAT record: a length-prefixed 30-byte name, four
    length-prefixed 67-byte directories."""
    out = bytes([len(name)]) + name.ljust(30, b"\x00")[:30]
    paths = list(paths) + [b""] * (4 - len(paths))
    for path in paths:
        out += bytes([len(path)]) + path.ljust(67, b"\x00")[:67]
    assert len(out) == 303
    return out


for fixture in sorted(gifs.iterdir()):
    data = fixture.read_bytes()
    put("picture_probe_fuzzer", fixture.name, data)
    window = data[len(data) - WINDOW - 1:len(data) - 1]
    at = window.find(MARKER)
    if at >= 0:
        put("comment_extraction_fuzzer", fixture.name, window[at + len(MARKER):])

for name, data in {
    "hello_unfinished": b"\x05Hello\x00",
    "hello_crlf": b"\x09  Hello\r\n\x00",
    "cr_ends_block": b"\x03AB\r\x02\nC\x00",
    "cr_eats_byte": b"\x05A\rBC\r\x00",
    "boilerplate": comment(b"Copyright 1994 X\r\n", b"Title: A\r\n", b"x.gif\r\n", b" CIS id\r\n", b"Kept\r\n"),
    "high_and_tabs": comment(b"\tA\x80\xffB\x7f C  \r\n"),
    "two_comments": comment(b"First\r\n") + b"\x21\xfe" + comment(b"Second\r\n"),
    "length_past_end": b"\x40short",
}.items():
    put("comment_extraction_fuzzer", name, data)

# A picture just long enough to be probed, its comment at the window's end.
tail = MARKER + comment(b"Edge of the window\r\n")
edge = b"GIF89a\x80\x02\xe0\x01" + b"\x00" * (4001 - 10 - len(tail) - 1) + tail + b"\x3b"
put("picture_probe_fuzzer", "edge_4001", edge)
put("picture_probe_fuzzer", "exactly_4000", edge[:4000])

areas = (record(b"Pictures", b"C:\\WC\\GIFS\\", b"C:\\WC\\MORE\\")
         + record(b"", b"C:\\WC\\OFF\\")
         + record(b"Long name " * 4, b"c:\\wc\\gifs\\")
         + record(b"Sixth", b"C:\\WC\\GIFS", b"", b"D:\\X\\", b"\xff" * 70))
put("file_area_catalogue_fuzzer", "four_areas", areas)
put("file_area_catalogue_fuzzer", "part_record_152", areas[:303 + 152])
put("file_area_catalogue_fuzzer", "part_record_151", areas[:303 + 151])
put("file_area_catalogue_fuzzer", "empty", b"")

for name, text in {
    "all": "all", "all_blank": "ALL ", "leading_blanks": "   a=10", "a_hex": "A=&H0A",
    "a_octal": "a=&777", "a_blank_digits": "A=1 0", "a_half": "A=2.5", "a_exponent": "A=1D3",
    "a_overflow": "A=99999", "a_huge": "A=1E400", "a_negative_edge": "A=-32768.5",
    "single_file": "C:\\WC\\GIFS\\PIC.GIF", "bare_file": "pic.gif", "wild_file": "C:\\GIFS\\PIC?.GIF",
    "path_with_a": "C:\\DATA=\\PIC.GIF", "cdrom": "cdrom", "cr_cut": "ALL\rjunk", "nul_cut": "CDROM\0x",
}.items():
    put("command_line_fuzzer", name, text.encode("latin-1"))

for name, text in {
    "plain": "C:\\WC\\GIFS\\PIC.GIF\n*.GIF",
    "climb": "..\\..\\..\\..\\etc\\passwd\nPASSWD",
    "climb_drive": "C:\\..\\..\\x\\..\\WC\nx.",
    "other_drive": "D:\\PICS\\*.GIF\nx.gif",
    "unmapped": "Q:\\X\nA?B.C*",
    "relative_drive": "C:GIFS\\PIC.GIF\nPIC.GIF",
    "link": "C:\\LINK\\GIFS\\..\\..\\WC\\DANGLE.GIF\nDANGLE.GIF",
    "case": "c:/wc/gifs/Pic.Gif\n????????.???",
    "trailing": "\\\\WC\\\\GIFS\\\\\nREADME",
    "refused": "C:\\WC\\A+B.GIF\nA|B",
    "blank_dir": "C:\\A B\\.\\NEW.TXT\n*.",
    "dots": "...\\.\\..\nA.B.C",
}.items():
    put("dos_names_fuzzer", name, text.encode("latin-1"))


def frame(kind, payload):
    """One frame of the bridge: type, little-endian length, payload."""
    return kind + len(payload).to_bytes(2, "little") + payload


call = (b"\x03C" + b"WC\\GIFS\x00" + b" C:\\WC\\GIFS\\PIC.GIF\x00"
        + b"WCNODEID=2\x00COMSPEC=C:\\COMMAND.COM\x00\x00")
hello = b"\x02\x00CKP0A1B2F\x00"
old_hello = (b"\x01\x03C" + b"WC\\GIFS\x00" + b" C:\\WC\\GIFS\\PIC.GIF\x00"
             + b"PATH=C:\\DOS\x00WCNODEID=2\x00COMSPEC=C:\\COMMAND.COM\x00KAPLOR_DRIVE_C=/\x00\x00")
for name, data in {
    "hello": frame(b"H", hello) + frame(b"D", call),
    "hello_repeat": frame(b"H", b"\x02\x80CKP0A1B2F\x00") + frame(b"H", hello),
    "hello_old_version": frame(b"H", old_hello),
    "call_cut_environment": frame(b"H", hello) + frame(b"D", call[:-1]),
    "hello_then_answers": frame(b"H", hello) + frame(b"D", call) + frame(b"k", b"") + frame(b"k", b"\x00\x48")
    + frame(b"r", b"\x08\x00"),
    "end_of_input": frame(b"e", b""),
    "too_long": b"P\x01\x10",
    "half_frame": (frame(b"H", hello) + frame(b"D", call))[:20],
}.items():
    put("bridge_frames_fuzzer", name, data)
