#!/usr/bin/env bash
# `make test` from a clean clone, timed: the sanitizer build of a fresh
# clone of HEAD without the compiler cache, every compile's time and peak
# memory, then the tests. Prints the build and test times, the heaviest
# compiles and the longest ctest entries.
#   targets: the whole under 10 minutes on 15 cores, no compile over 1 GB.
#
#   bench/test_build.sh [jobs] [units] [revision]   (default: one job per core,
#                                                     all units, HEAD)
#
# With `units` (a regular expression over source paths) only the objects of
# those sources are built, in turn, each timed alone: a quick look at the
# heaviest units on a machine that others share, where the whole timing
# says little. Needs /usr/bin/time (package time).
set -euo pipefail

jobs=${1:-$(nproc)}
units=${2:-}
rev=${3:-HEAD}
here=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

git clone -q --no-hardlinks "$here" "$tmp/src"
cd "$tmp/src"
git checkout -q "$(git -C "$here" rev-parse "$rev")"
# Each compile leaves "<seconds> <peak KB> <object>" in the log.
cat > "$tmp/measure" << 'END'
#!/bin/sh
out=
prev=
for a in "$@"; do [ "$prev" = "-o" ] && out=$a; prev=$a; done
exec /usr/bin/time -a -o "$MEASURE_LOG" -f "%e %M $out" "$@"
END
chmod +x "$tmp/measure"
export MEASURE_LOG="$tmp/compiles.log" CCACHE_DISABLE=1
: > "$MEASURE_LOG"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_SANITIZE=ON \
  -DCMAKE_CXX_COMPILER_LAUNCHER="$tmp/measure" -DCMAKE_C_COMPILER_LAUNCHER="$tmp/measure" > "$tmp/configure.log"

echo "load: $(uptime)"
if [ -n "$units" ]; then
  objects=$(ninja -C build/asan -t targets all | sed -n 's/^\([^:]*\.o\): .*/\1/p' | grep -E "$units" || true)
  [ -n "$objects" ] || { echo "no object matches $units" >&2; exit 1; }
  # The compile alone: through ninja an object waits for the targets its
  # own target depends on (the program, the tools).
  for o in $objects; do (cd build/asan && eval "$(ninja -t commands "$o" | tail -1)"); done
else
  start=$(date +%s.%N)
  ninja -C build/asan -j "$jobs" > "$tmp/build.log"
  built=$(date +%s.%N)
  (cd build/asan && ctest -j "$jobs" --timeout 300 > "$tmp/ctest.log") || echo "some tests failed (see below)"
  done_at=$(date +%s.%N)
  python3 -c 'import sys; a, b, c = map(float, sys.argv[1:]); print("build %.0f s, tests %.0f s, together %.1f min" % (b - a, c - b, (c - a) / 60))' "$start" "$built" "$done_at"
  echo "longest ctest entries:"
  sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\2 \1/p' "$tmp/ctest.log" | sort -rn | head -8
  grep -E "tests passed|tests failed" "$tmp/ctest.log" || true
fi
echo "heaviest compiles (seconds, peak MB, object):"
sort -k2 -rn "$MEASURE_LOG" | head -12 | awk '{printf "%7.1f s %6.0f MB  %s\n", $1, $2 / 1024, $3}'
awk '$2 > 1048576 {n++} END {printf "%d compiles over 1 GB\n", n}' "$MEASURE_LOG"
