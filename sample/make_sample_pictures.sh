#!/bin/sh
# Makes the pictures of the sample board (sample/board/GIFS/) with real
# encoders: ImageMagick (`convert`) draws and encodes each image from a plasma
# fractal, so that it is a few kilobytes long like a real scan; gifsicle
# rewrites it without any comment, or, for one picture, with the comment in
# front of the image where encoders put it.
#
# Rebuild: `sh sample/make_sample_pictures.sh` from anywhere (Debian:
# apt-get install -y gifsicle imagemagick), then review `git diff --stat`.
# The pixels may change between encoder versions; the sizes in the headers
# and the comment texts, which are all the program reads, do not.
#
# kaplor describes a picture only when it is longer than 4,000 bytes and its
# comment marker (00 21 FE: the block terminator that ends the image data,
# the extension introducer, the comment label) lies in the 3,500 bytes that
# end at the next-to-last byte of the file. Encoders write comments before
# the image, out of that window. So the descriptions are written by hand
# (EndComment): the encoder's trailer byte 3B is cut off, and in its place
# go the bytes 21 FE, the text in data sub-blocks (a length byte of 1 to 255,
# then that many bytes), the block terminator 00 and a new trailer 3B. Those
# bytes, and only those, are hand-written; everything before them is the
# encoder's. Comment lines are ended by CR LF, the last one too.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
gifs="$here/board/GIFS"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Encodes $work/$1.gif: a plasma fractal of size $2 in 64 colours, with no
# comment. The seed keeps reruns alike.
MakeImage() {
  convert -seed "$3" -size "$2" plasma:fractal -colors 64 "$work/$1.raw.gif"
  gifsicle --no-comments "$work/$1.raw.gif" -o "$work/$1.gif"
}

# Writes $work/$1.text from the remaining arguments, one comment line each,
# every line ended by CR LF.
CommentText() {
  name=$1
  shift
  : >"$work/$name.text"
  for line in "$@"; do printf '%s\r\n' "$line" >>"$work/$name.text"; done
}

# The byte with the decimal value $1.
Byte() {
  # shellcheck disable=SC2059 # the format is the octal escape of the byte
  printf "\\$(printf '%03o' "$1")"
}

# The comment text of $work/$1.text as data sub-blocks of at most 255 bytes.
# A text whose CR LF would be split between two sub-blocks is refused, so
# that each line end of the sample stays whole within one sub-block.
SubBlocks() {
  total=$(wc -c <"$work/$1.text")
  at=0
  while [ "$at" -lt "$total" ]; do
    size=$((total - at))
    [ "$size" -le 255 ] || size=255
    if [ $((at + size)) -lt "$total" ] &&
      [ "$(tail -c +$((at + size)) "$work/$1.text" | head -c 1 | od -An -tx1 | tr -d ' ')" = 0d ]; then
      echo "comment of $1: a sub-block ends in CR; change the text" >&2
      exit 1
    fi
    Byte "$size"
    tail -c +$((at + 1)) "$work/$1.text" | head -c "$size"
    at=$((at + size))
  done
}

# Puts the comment of $work/$1.text after the image of $work/$1.gif, in place
# of its trailer.
EndComment() {
  [ "$(tail -c 1 "$work/$1.gif" | od -An -tx1 | tr -d ' ')" = 3b ] ||
    { echo "$1 does not end in a trailer" >&2; exit 1; }
  {
    head -c -1 "$work/$1.gif"
    printf '\041\376'
    SubBlocks "$1"
    printf '\000\073'
  } >"$work/$1.end.gif"
  mv "$work/$1.end.gif" "$work/$1.gif"
}

# Picture $1 of size $2 (seed $3) with the comment lines that follow.
Described() {
  name=$1 size=$2 seed=$3
  shift 3
  MakeImage "$name" "$size" "$seed"
  CommentText "$name" "$@"
  EndComment "$name"
}

# Puts $work/$1.gif into the board as $2 (a path below GIFS/).
Keep() {
  mkdir -p "$(dirname "$gifs/$2")"
  cp "$work/$1.gif" "$gifs/$2"
}

rm -rf "$gifs"

# Area 1, Nature pictures.
Described sunset 120x90 101 'Sunset over the lake' 'Scanned at 300 dpi'
Keep sunset NATURE/sunset.gif
# Boilerplate between real lines: only the two real ones are listed.
Described forest 128x96 102 'Copyright 1995 Nature Photo Club' 'Title: Beech forest' \
  'forest.gif' 'Beech forest in autumn' 'Distribution free for BBS use' \
  '  Morning light through the leaves  '
Keep forest NATURE/Forest.Gif
# A description of more than 255 bytes: two sub-blocks, a line running on
# from the first into the second.
Described meadow 120x90 103 'Wild flowers on a mountain meadow in early July' \
  'seen from the path that climbs from the village' \
  'to the old summer farms above the tree line:' \
  'poppies, cornflowers and clover in front,' \
  'a wooden fence behind them, and the first' \
  'snow fields of the ridge at the top' \
  'Taken with a borrowed camera on a windless morning'
Keep meadow NATURE/meadow.gif

# Area 2 is inactive: this picture is never looked at.
Described retired 100x75 104 'Retired upload, never listed'
Keep retired OLD/retired.gif

# Area 3, Space and sky: two directories.
Described comet 120x90 105 'A comet over the desert' 'Two minute exposure'
Keep comet SPACE/Comet.GIF
Described nebula 128x96 106 'Glowing gas cloud in the southern sky'
Keep nebula SPACE/nebula.gif
Described moon 100x75 107 'Full moon rising behind the church tower'
Keep moon Sky/moon.gif
# No comment at all.
MakeImage clouds 120x90 108
Keep clouds Sky/clouds.gif

# Area 5, Mixed.
Described harbor 120x90 109 'Fishing boats at the old pier' 'Shot from the lighthouse, facing west'
Keep harbor MIXED/Harbor.gif
# The comment as encoders write it, in front of the image: out of the window.
# The bigger image keeps the front comment well before the window.
MakeImage before 160x120 110
gifsicle --comment 'Mountain pass in spring' "$work/before.gif" -o "$work/before.c.gif"
Keep before.c MIXED/before.gif
# Text named like a picture, long enough to be probed; it holds no marker.
i=0
while [ $i -lt 90 ]; do
  printf 'This is not a picture, only text named like one.\r\n'
  i=$((i + 1))
done >"$gifs/MIXED/NOTAPIC.GIF"
Described boats 100x75 111 'Rowing boats for hire on the river'
Keep boats MIXED/MORE/boats.gif
# A comment at the end of a picture of 4,000 bytes or less: not examined.
Described small 64x48 112 'Too small to be described'
Keep small MIXED/MORE/small.gif
# An empty directory: git keeps it only through a hidden file, which the
# program never finds.
mkdir -p "$gifs/EMPTY"
: >"$gifs/EMPTY/.gitkeep"

# What the program will see of each file: its length and whether a comment
# marker lies in the window (offsets L - 3501 to L - 4, where all three
# marker bytes fit in it).
find "$gifs" -type f ! -name .gitkeep | sort | while read -r f; do
  length=$(wc -c <"$f")
  first=$(LC_ALL=C grep -obUaP '\x00\x21\xFE' "$f" | cut -d: -f1 |
    awk -v low=$((length - 3501)) -v high=$((length - 4)) '$1 >= low && $1 <= high { print; exit }')
  [ -n "$first" ] || first=none
  if [ "$length" -gt 4000 ]; then
    echo "${f#"$here"/}: $length bytes, marker in window at: $first"
  else
    echo "${f#"$here"/}: $length bytes, not examined (4,000 bytes or less)"
  fi
done
echo "$(find "$here/board" -type f -exec cat {} + | wc -c) bytes of files in sample/board"
