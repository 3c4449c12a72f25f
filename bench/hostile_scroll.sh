#!/usr/bin/env bash
# Scrolling a hostile chapter in the real window: a NET Bible reply for
# John 1 whose first verse holds one word of 400,000 characters (no space,
# nothing to break at), served by a fake service on 127.0.0.1. Once the
# chapter shows and the window is at rest, 100 wheel notches are sent over
# the reading column with xdotool, 20 ms apart; prints the process's CPU
# time for them (until it is at rest again), beside the same notches over
# an ordinary chapter of the same length, with the frames drawn meanwhile
# (bench/frame_count.c).
#
#   bench/hostile_scroll.sh [build-folder]     (default build/release)
#
# Target: the 100 notches over the hostile chapter under 0.5 s of CPU.
# Needs Xvfb, xdotool and python3.
set -euo pipefail

build=${1:-build/release}
. "$(dirname "$(realpath "$0")")/xvfb.sh"
window_exe "$build" Xvfb xdotool python3

clean_up_on_exit app_pid server_pid xvfb_pid

start_xvfb "$tmp"
build_frame_count "$tmp"

# The fake NET service: John 1 with 51 verses; HOSTILE=1 makes the first
# one a single word of 400,000 letters.
cat > "$tmp/net.py" << 'EOF'
import http.server, json, os, sys, urllib.parse
hostile = os.environ.get("HOSTILE") == "1"
verse = "In the beginning was the Word, and the Word was with God, and the Word was fully God. "
def chapter():
    out = []
    for v in range(1, 52):
        text = verse * 3
        if v == 1 and hostile:
            text = "W" * 400000
        elif v == 1:
            text = verse * (400000 // len(verse))
        out.append({"bookname": "John", "chapter": "1", "verse": str(v), "text": text})
    return json.dumps(out).encode()
body = chapter()
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        q = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
        if q.get("passage", [""])[0] != "John 1":
            self.send_response(404); self.end_headers(); return
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a): pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
EOF

run() {
  local name=$1 hostile=$2
  export TOLVANE_HOME="$tmp/home-$hostile"
  mkdir -p "$TOLVANE_HOME"
  TOLVANE_STARTUP_PROBE=1 "$exe" > /dev/null 2>&1 || true
  mark_onboarded "$TOLVANE_HOME/study.sqlite"
  python3 - "$TOLVANE_HOME/study.sqlite" << 'EOF'
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
s = json.loads(db.execute("SELECT value FROM settings WHERE key = 'app'").fetchone()[0])
s.update({"translation": "net", "chapter": 1 + sum([50, 40, 27, 36, 34, 24, 21, 4, 31, 24, 22, 25, 29, 36, 10, 13, 10, 42,
          150, 31, 12, 8, 66, 52, 5, 48, 12, 14, 3, 9, 1, 4, 7, 3, 3, 3, 2, 14, 4, 28, 16, 24]) - 1, "verse": 1})
db.execute("UPDATE settings SET value = ? WHERE key = 'app'", (json.dumps(s),))
db.commit()
EOF
  echo '[{"id":"net","name":"New English Translation","provider":{"kind":"net"},"abbrev":"NET"}]' > "$TOLVANE_HOME/online.json"
  HOSTILE=$hostile python3 "$tmp/net.py" > "$tmp/port" &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.05; done
  TOLVANE_NET_URL="http://127.0.0.1:$(cat "$tmp/port")" TOLVANE_OFFSCREEN=1 "$exe" > /dev/null 2>&1 &
  app_pid=$!
  local win
  window_of "$app_pid"
  sleep 2
  settle "$app_pid"
  xdotool mousemove --window "$win" 640 420
  settle "$app_pid"
  local before after frames
  before=$(cpu_seconds "$app_pid")
  "$tmp/frame_count" "$win" 6 > "$tmp/frames" &
  local counter=$!
  xdotool click --window "$win" --repeat 100 --delay 20 5
  settle "$app_pid"
  after=$(cpu_seconds "$app_pid")
  wait "$counter"
  frames=$(cat "$tmp/frames")
  kill -TERM "$app_pid"
  wait "$app_pid" || true
  app_pid=
  kill "$server_pid"
  wait "$server_pid" 2> /dev/null || true
  server_pid=
  rm -f "$tmp/port"
  python3 -c "import sys; b,a,n,h,f=sys.argv[1:]; c=float(a)-float(b); print(f'{n:34} 100 notches: CPU {c:6.2f} s, {f} frames ({1000*c/max(int(f),1):.1f} ms a frame)' + (f'   (target < 0.5 s) {\"met\" if c < 0.5 else \"NOT met\"}' if h == '1' else ''))" \
    "$before" "$after" "$name" "$hostile" "$frames"
}

run "ordinary chapter, 400,000 letters" 0
run "one word of 400,000 letters" 1
