#!/usr/bin/env bash
# Builds the fuzz targets and runs each for the given number of seconds
# (default 20), starting from its seeds in fuzz/corpus/<target>/. New inputs
# go to a scratch corpus, so the repository's seeds stay as committed. Fails
# on the first target that crashes, leaks or breaks a promise; the input that
# did it is left as crash-* (or leak-*, timeout-*) in the build directory.
#
#   fuzz/run.sh [seconds] [build-directory]     (default: 20, build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
build_dir=${2:-build-fuzz}

# Warnings are errors, as in the main build: clang sees what g++ does not.
cmake -S . -B "$build_dir" -DKAPLOR_FUZZ=ON -DKAPLOR_TESTS=OFF -DKAPLOR_WERROR=ON -DCMAKE_CXX_COMPILER="${CXX:-clang++}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target kaplor_fuzz_targets

# The longest input each target is worth: the comment text of one window,
# pictures a few windows long, catalogues of some dozens of records, two
# frames of the bridge at their longest.
declare -A max_len=(
  [comment_extraction_fuzzer]=3497
  [picture_probe_fuzzer]=16384
  [file_area_catalogue_fuzzer]=16384
  [command_line_fuzzer]=512
  [dos_names_fuzzer]=512
  [bridge_frames_fuzzer]=8198
)

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
repo=$(pwd)
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
for target in comment_extraction_fuzzer picture_probe_fuzzer file_area_catalogue_fuzzer \
              command_line_fuzzer dos_names_fuzzer bridge_frames_fuzzer; do
  scratch="$build_dir/corpus/$target"
  log="$build_dir/$target.log"
  mkdir -p "$scratch"
  echo "== $target: ${seconds}s"
  status=0
  (cd "$build_dir" && "./$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
     -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
     "$scratch" "$repo/fuzz/corpus/$target") >"$log" 2>&1 || status=$?
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "$target failed (status $status); its log: $log" >&2
    exit 1
  fi
done
echo "all fuzz targets ran ${seconds}s each without a crash"
