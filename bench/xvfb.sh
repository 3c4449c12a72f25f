# Sourced by the window benchmarks: the checks, the private X server and
# the measuring helpers they share.

# `window_exe BUILD TOOL…`: sets exe to the program of the build folder,
# after checking that it and the tools the benchmark needs are there.
window_exe() {
  exe=$(realpath "$1/app/tolvane")
  [ -x "$exe" ] || { echo "no $exe: build it first (make release)" >&2; exit 1; }
  shift
  for tool in "$@"; do
    command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
  done
}

# `clean_up_on_exit VAR…`: sets tmp to a new scratch folder and, when the
# script exits, stops the processes whose ids the named variables hold (in
# that order, passing over empty ones), then removes tmp. The variables
# start empty.
clean_up_on_exit() {
  tmp=$(mktemp -d)
  stopped_on_exit=("$@")
  local name
  for name in "$@"; do printf -v "$name" ''; done
  trap clean_up EXIT
}
clean_up() {
  local name
  for name in "${stopped_on_exit[@]}"; do
    [ -n "${!name}" ] && kill "${!name}" 2> /dev/null || true
  done
  rm -rf "$tmp"
}

# `start_xvfb FOLDER [Xvfb options…]` starts a private Xvfb that writes its
# display number into FOLDER, sets xvfb_pid (the caller's clean-up stops it
# by that id) and exports DISPLAY.
start_xvfb() {
  local folder=$1
  shift
  Xvfb -displayfd 3 "$@" -screen 0 1280x1024x24 -nolisten tcp 3> "$folder/display" 2> /dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$folder/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -1 "$folder/display")"
}

# `mark_onboarded STUDY_DB`: a study database made by a start-up probe,
# marked onboarded so that the window opens on the reader.
mark_onboarded() {
  python3 - "$1" << 'EOF'
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
row = db.execute("SELECT value FROM settings WHERE key = 'app'").fetchone()
settings = json.loads(row[0]) if row else {}
settings["onboarded"] = True
db.execute("INSERT INTO settings(key, value) VALUES('app', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
           (json.dumps(settings),))
db.commit()
EOF
}

# `build_frame_count FOLDER`: builds bench/frame_count.c (frames a window
# draws, from its damage reports) as FOLDER/frame_count.
build_frame_count() {
  cc -O2 -o "$1/frame_count" "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/frame_count.c" -lX11 -l:libXdamage.so.1
}

# `cpu_seconds PID`: CPU seconds the process has used.
cpu_seconds() { python3 -c "import os,sys; f=open('/proc/$1/stat').read().rsplit(')',1)[1].split(); print((int(f[11])+int(f[12]))/os.sysconf('SC_CLK_TCK'))"; }

# `settle PID [TURNS]`: waits until the process has used no CPU for half a
# second; with TURNS, for at most that many half seconds (a window that
# animates never rests).
settle() {
  local last now n=0 most=${2:-0}
  last=$(cpu_seconds "$1")
  while sleep 0.5; now=$(cpu_seconds "$1"); [ "$now" != "$last" ] && { [ "$most" -eq 0 ] || [ $((n += 1)) -lt "$most" ]; }; do last=$now; done
}

# `window_of PID`: sets win to the process's visible window, waiting up to
# 30 s for it; exits when none shows.
window_of() {
  win=
  for _ in $(seq 600); do
    win=$(xdotool search --onlyvisible --pid "$1" 2> /dev/null | head -1) && [ -n "$win" ] && break
    sleep 0.05
  done
  [ -n "$win" ] || { echo "no window" >&2; exit 1; }
}
