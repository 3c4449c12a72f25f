#!/usr/bin/env bash
# The Ask panel waiting for an answer, in the real window: a question sent
# to a fake model service on 127.0.0.1 that takes the request and never
# answers ("Thinking" with its pulsing dot), and a question in a tool round
# ("Studying what it found", from the demo script), beside the same window
# with the panel closed. Each is left still for 10 s; prints the process's
# CPU time (share of one core) and the frames drawn a second (counted by
# bench/frame_count.c from the window's damage reports).
#
#   bench/ask_waiting.sh [build-folder] [seconds]     (default build/release, 10)
#
# Targets: waiting under 5 % of one core; no more frames than the dot asks
# for (8 a second). Needs Xvfb, xdotool and python3.
set -euo pipefail

build=${1:-build/release}
seconds=${2:-10}
. "$(dirname "$(realpath "$0")")/xvfb.sh"
window_exe "$build" Xvfb xdotool python3

clean_up_on_exit app_pid server_pid xvfb_pid

start_xvfb "$tmp"
build_frame_count "$tmp"

ticks_of() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }

# A model service that reads the request, starts an event stream and then
# says nothing.
cat > "$tmp/model.py" << 'EOF'
import http.server, socketserver, sys, time
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.end_headers()
        self.wfile.flush()
        time.sleep(3600)
    def log_message(self, *a): pass
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
s = S(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
EOF
python3 "$tmp/model.py" > "$tmp/port" &
server_pid=$!
for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.05; done

export TOLVANE_HOME="$tmp/home"
mkdir -p "$TOLVANE_HOME"
TOLVANE_STARTUP_PROBE=1 "$exe" > /dev/null 2>&1 || true
mark_onboarded "$TOLVANE_HOME/study.sqlite"

run() {
  local name=$1 demo=$2 question=$3
  TOLVANE_OFFSCREEN=1 TOLVANE_AI_GATEWAY_KEY=bench TOLVANE_AI_URL="http://127.0.0.1:$(cat "$tmp/port")/v1/messages" \
    TOLVANE_DEMO="$demo" "$exe" > /dev/null 2>&1 &
  app_pid=$!
  local win
  window_of "$app_pid"
  sleep 2
  settle "$app_pid" 10
  if [ -n "$question" ]; then
    xdotool type --window "$win" --delay 20 "$question"
    xdotool key --window "$win" Return
  fi
  sleep 1
  local t0 t1 frames
  t0=$(ticks_of "$app_pid")
  frames=$("$tmp/frame_count" "$win" "$seconds")
  t1=$(ticks_of "$app_pid")
  local fps
  fps=$(python3 -c "print(f'{$frames / $seconds:.1f}')")
  kill -TERM "$app_pid"
  wait "$app_pid" || true
  app_pid=
  python3 -c "import os,sys; n,t0,t1,s,fps,target=sys.argv[1:]; c=(float(t1)-float(t0))/os.sysconf('SC_CLK_TCK'); p=100*c/float(s)
print(f'{n:40} CPU {c:5.2f} s in {s} s = {p:5.1f} % of a core   frames {fps:>5} a second' + (f'   (target < 5 %) {\"met\" if p < 5 else \"NOT met\"}' if target == '1' else ''))" \
    "$name" "$t0" "$t1" "$seconds" "$fps" "$([ -n "$demo$question" ] && echo 1 || echo 0)"
}

run "panel closed, window still" "" ""
run "Thinking (a question, no answer yet)" "consent; ask" "What does born again mean?"
run "Studying what it found (a tool round)" "consent; ask; ask-answer:steps" ""
