#!/usr/bin/env bash
# The scroll probe's frame times side by side: the reader alone, the
# highlights page (300 highlights) and the command palette with
# "john 3:16" typed, each scrolled by TOLVANE_SCROLL_PROBE, run in turn
# round after round on one private Xvfb so that all see the same load.
# Prints each run's frame build times (p95 and slowest, ms) and the
# medians over the rounds, with the targets: the highlights page within
# 2 ms or 1 ms of the reader alone at the 95th percentile, the palette's
# slowest frame within 8 ms or 4 ms of the reader alone.
#
#   bench/frame_probe.sh [build-folder] [rounds]     (default build/release, 3)
#
# Needs Xvfb and python3.
set -euo pipefail

build=${1:-build/release}
rounds=${2:-3}
exe=$(realpath "$build/app/tolvane")
[ -x "$exe" ] || { echo "no $exe: build it first (make release)" >&2; exit 1; }
for tool in Xvfb python3; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done

tmp=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

. "$(dirname "$(realpath "$0")")/xvfb.sh"
start_xvfb "$tmp"
export TOLVANE_HOME="$tmp/home"
mkdir -p "$TOLVANE_HOME"

# The study database made by a start-up probe, marked onboarded, with
# highlights in the Psalms and John to fill the page.
TOLVANE_STARTUP_PROBE=1 "$exe" > /dev/null 2>&1 || true
python3 - "$tmp/highlights.json" << 'EOF'
import json, sys
colours = ["yellow", "green", "blue", "pink", "purple", "orange"]
marks = []
for i in range(300):
    book, chapter, verse = ("PSA", 119, i % 176 + 1) if i < 176 else ("JHN", (i - 176) // 20 + 1, (i - 176) % 20 + 1)
    marks.append({"reference": f"{book} {chapter}:{verse}", "book": book, "chapter": chapter, "verse": verse,
                  "color": colours[i % 6], "created": "2024-05-01T09:30:00Z"})
json.dump({"app": "tolvane", "format": 1, "exported_at": "2024-05-01T10:00:00Z", "translation": "KJV",
           "highlights": marks, "notes": [], "bookmarks": []}, open(sys.argv[1], "w"))
EOF
"$exe" import-notes "$tmp/highlights.json" > /dev/null
mark_onboarded "$TOLVANE_HOME/study.sqlite"

python3 - "$exe" "$rounds" << 'EOF'
import json, os, statistics, subprocess, sys
exe, rounds = sys.argv[1], int(sys.argv[2])
runs = [("reader alone", None), ("highlights page", "page:highlights"), ("palette, john 3:16", "palette:john 3:16")]
p95 = {name: [] for name, _ in runs}
slowest = {name: [] for name, _ in runs}
for r in range(rounds):
    for name, demo in runs:
        env = dict(os.environ, TOLVANE_SCROLL_PROBE="1", TOLVANE_BACKGROUND="1")
        if demo:
            env["TOLVANE_DEMO"] = demo
        out = subprocess.run([exe], env=env, capture_output=True, text=True, timeout=300).stdout
        line = next((l for l in out.splitlines() if l.startswith("{") and "ui_ms" in l), None)
        if line is None:
            sys.exit(f"no probe line from the {name} run")
        ui = json.loads(line)["ui_ms"]
        p95[name].append(ui["p95"])
        slowest[name].append(ui["max"])
        print(f"round {r + 1}  {name:20} p95 {ui['p95']:6.2f} ms  slowest {ui['max']:6.2f} ms", flush=True)
med = lambda v: statistics.median(v)
reader_p95, reader_max = med(p95["reader alone"]), med(slowest["reader alone"])
print()
for name, _ in runs:
    print(f"median  {name:20} p95 {med(p95[name]):6.2f} ms  slowest {med(slowest[name]):6.2f} ms")
h = med(p95["highlights page"])
print(f"highlights p95 {h:.2f} ms: target <= 2 ms or <= reader + 1 ms ({reader_p95 + 1:.2f})")
pl = med(slowest["palette, john 3:16"])
print(f"palette slowest {pl:.2f} ms: target <= 8 ms or <= reader + 4 ms ({reader_max + 4:.2f})")
EOF
