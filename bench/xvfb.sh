# Sourced by the window benchmarks.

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
