#!/usr/bin/env bash
# Whole processes timed side by side, medians printed:
#   tolvane --version            against an empty C program
#   tolvane read jn 3:16         against Debian's `bible -f jn3:16` (bible-kjv)
#   tolvane search "living water" -t web
#   the window's start-up probe under Xvfb (init_ms, first_frame_presented_ms)
#
#   bench/cold_start.sh [build-folder] [runs]     (default build/release, 200)
#
# Needs hyperfine, a C compiler and python3; `bible` (package bible-kjv) for
# the reference, Xvfb (package xvfb) for the probe. hyperfine and bible-kjv
# are for measuring only and are not in scripts/packages:
#   apt-get install hyperfine bible-kjv
set -euo pipefail

build=${1:-build/release}
runs=${2:-200}
exe=$(realpath "$build/app/tolvane")
[ -x "$exe" ] || { echo "no $exe: build it first (make release)" >&2; exit 1; }
missing=()
for tool in hyperfine cc python3; do command -v "$tool" > /dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing: ${missing[*]} (apt-get install hyperfine gcc python3)" >&2
  exit 1
fi
have_bible=1
command -v bible > /dev/null || { have_bible=0; echo "note: bible not found (apt-get install bible-kjv): no reference for read" >&2; }
have_xvfb=1
command -v Xvfb > /dev/null || { have_xvfb=0; echo "note: Xvfb not found (apt-get install xvfb): no start-up probe" >&2; }

tmp=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

printf 'int main(void) { return 0; }\n' > "$tmp/empty.c"
cc -O2 -o "$tmp/empty" "$tmp/empty.c"
export TOLVANE_HOME="$tmp/home"
mkdir -p "$TOLVANE_HOME"

medians() {  # hyperfine's JSON -> "median ms  command" lines
  python3 -c 'import json,sys
for r in json.load(open(sys.argv[1]))["results"]:
    print("%8.2f ms  %s" % (r["median"] * 1000, r["command"]))' "$1"
}

pair() {  # name, commands...
  local name=$1
  shift
  hyperfine -N --warmup 20 --runs "$runs" --style none --export-json "$tmp/$name.json" "$@" > /dev/null
  medians "$tmp/$name.json"
}

echo "median of $runs runs each"
pair version "$tmp/empty" "$exe --version"
if [ $have_bible = 1 ]; then
  pair read "bible -f jn3:16" "$exe read jn 3:16"
else
  pair read "$exe read jn 3:16"
fi
pair search "$exe search 'living water' -t web"

if [ $have_xvfb = 1 ]; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$tmp/display" 2> /dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -1 "$tmp/display")"
  TOLVANE_STARTUP_PROBE=1 "$exe" > /dev/null 2>&1 || true  # creates the study database
  for _ in $(seq 15); do TOLVANE_STARTUP_PROBE=1 "$exe" 2> /dev/null | grep init_ms; done > "$tmp/probe"
  python3 -c 'import json,statistics,sys
rows=[json.loads(l) for l in open(sys.argv[1])]
for k in ("init_ms","first_frame_built_ms","first_frame_presented_ms"):
    print(f"{statistics.median(r[k] for r in rows):8.2f} ms  start-up probe {k} ({len(rows)} runs)")' "$tmp/probe"
fi
