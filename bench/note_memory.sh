#!/usr/bin/env bash
# A keystroke in a note, in the real window: a small note and a note of
# 2,000 lines (2.4 MB) at John 3:16, opened in the note popover (N over the
# selected verse) and on the library page (the note's own page, its editor
# clicked), then 40 letters typed with xdotool, 150 ms apart. Prints the CPU time per
# keystroke (the window's drawing included) and the window's peak memory
# (VmHWM) for each, and checks that the letters reached the note; then 20
# more letters, one at a time, each timed from the key to the frame drawn
# after it (bench/key_latency.c: median, 95th percentile and slowest).
#
# Target: a keystroke in the 2.4 MB note under 16 ms from the key to the
# frame that shows it.
#
#   bench/note_memory.sh [build-folder]     (default build/release)
#
# Needs Xvfb, xdotool and python3.
set -euo pipefail

build=${1:-build/release}
. "$(dirname "$(realpath "$0")")/xvfb.sh"
window_exe "$build" Xvfb xdotool python3

tmp=$(mktemp -d)
# The controls file is rewritten (and flushed to its disk) after each frame:
# on a memory file system that costs the key's time nothing.
shm=$(mktemp -d -p /dev/shm 2> /dev/null || mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2> /dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
  rm -rf "$tmp" "$shm"
}
trap cleanup EXIT

start_xvfb "$tmp"
cc -O2 -o "$tmp/key_latency" "$(dirname "$(realpath "$0")")/key_latency.c" -lX11 -l:libXtst.so.6

run() {
  local name=$1 lines=$2 where=$3
  export TOLVANE_HOME="$tmp/${name//[ ,.]/-}"
  mkdir -p "$TOLVANE_HOME"
  TOLVANE_STARTUP_PROBE=1 "$exe" > /dev/null 2>&1 || true
  python3 - "$TOLVANE_HOME.json" "$lines" << 'EOF'
import json, sys
line = "And the LORD spake unto Moses, saying, Speak unto the children of Israel. "
text = "\n".join((line * 16)[: 1200] for _ in range(int(sys.argv[2])))
note = {"reference": "John 3:16", "book": "JHN", "chapter": 3, "verse": 16, "note": text,
        "created": "2024-05-01T09:30:00Z", "updated": "2024-05-01T09:30:00Z"}
json.dump({"app": "tolvane", "format": 1, "exported_at": "2024-05-01T10:00:00Z", "translation": "KJV",
           "highlights": [], "notes": [note], "bookmarks": []}, open(sys.argv[1], "w"))
EOF
  "$exe" import-notes "$TOLVANE_HOME.json" > /dev/null
  mark_onboarded "$TOLVANE_HOME/study.sqlite"

  local demo="select:john 3:16"
  [ "$where" = page ] && demo="note-select:john 3:16"
  TOLVANE_WIDGETS="$shm/widgets" TOLVANE_DEMO="$demo" "$exe" > /dev/null 2>&1 &
  app_pid=$!
  local win
  window_of "$app_pid"
  settle "$app_pid"
  if [ "$where" = page ]; then
    local at
    at=$(awk -F '\t' '$6 == "Write a note\xe2\x80\xa6" {print int($2) + 20, int($3) + 20; exit}' "$shm/widgets")
    [ -n "$at" ] || { echo "no note editor on the page" >&2; exit 1; }
    # shellcheck disable=SC2086
    xdotool mousemove --window "$win" $at click 1
  else
    xdotool key --window "$win" n
  fi
  settle "$app_pid"
  local before after
  before=$(cpu_seconds "$app_pid")
  xdotool type --window "$win" --delay 150 "$(printf 'a%.0s' $(seq 40))"
  settle "$app_pid"
  after=$(cpu_seconds "$app_pid")
  local latency
  latency=$("$tmp/key_latency" "$win" "$shm/widgets" 20 150)
  settle "$app_pid"
  local peak
  peak=$(awk '/VmHWM/ {print $2}' "/proc/$app_pid/status")
  kill -TERM "$app_pid"
  wait "$app_pid" || true
  app_pid=
  local typed
  typed=$("$exe" export --json | grep -c "$(printf 'a%.0s' $(seq 60))" || true)
  python3 -c "import sys; b,a,p,n,t,l=sys.argv[1:]; m,p95,mx=map(float,l.split()); print(f'{n:20} CPU per keystroke {(float(a)-float(b))/40*1000:7.1f} ms   key to frame {m:5.1f} ms (p95 {p95:5.1f}, slowest {mx:5.1f})   peak {int(p)/1024:6.0f} MB   letters saved: {\"yes\" if int(t) else \"no\"}')" \
    "$before" "$after" "$peak" "$name" "$typed" "$latency"
}

run "popover, small" 1 popover
run "popover, 2.4 MB" 2000 popover
run "page, small" 1 page
run "page, 2.4 MB" 2000 page
