#!/bin/sh
# The whole benchmark in one command: bench/run.sh [WORKDIR]
# Builds kaplor (Release) with the microbenchmarks and the baseline,
# installs the peers when missing, generates boards of 1,000, 10,000 and
# 30,000 pictures under WORKDIR (default /tmp/kaplor-bench) and prints the
# tables. SIZES="1000 10000" and ROUNDS=7 may be set in the environment.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=${1:-/tmp/kaplor-bench}
sizes=${SIZES:-"1000 10000 30000"}
rounds=${ROUNDS:-7}
mkdir -p "$work"

missing=""
command -v gifsicle >/dev/null || missing="$missing gifsicle"
command -v identify >/dev/null || missing="$missing imagemagick"
command -v exiftool >/dev/null || missing="$missing libimage-exiftool-perl"
command -v strace >/dev/null || missing="$missing strace"
[ -x /usr/bin/time ] || missing="$missing time"
[ -f /usr/include/benchmark/benchmark.h ] || missing="$missing libbenchmark-dev"
if [ -n "$missing" ]; then
  apt-get install -y $missing || sudo apt-get install -y $missing
fi

build="$work/build"
cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release -DKAPLOR_BENCH=ON -DKAPLOR_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target kaplor micro_bench >/dev/null
cc -O2 -pthread -o "$work/baseline" "$here/baseline.c"

echo "== microbenchmarks"
"$build/micro_bench"

for n in $sizes; do
  [ -d "$work/board$n/drive" ] || python3 "$here/make_board.py" "$n" "$work/board$n"
  echo "== $n pictures"
  if [ "$n" = 10000 ]; then
    python3 "$here/compare.py" --rounds "$rounds" --peers --cold --trace "$build/kaplor" "$work/baseline" "$work/board$n"
  else
    python3 "$here/compare.py" --rounds "$rounds" --trace "$build/kaplor" "$work/baseline" "$work/board$n"
  fi
done
