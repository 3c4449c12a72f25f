#!/usr/bin/env bash
# A window left alone: how often its frame loop wakes and how much CPU it
# takes. The program opens on a data folder past the walkthrough, on a
# private Xvfb, settles, and is then left still for the measured time while
# strace records the main thread's waits (the loop sleeps in one timed
# ppoll, select or poll a turn; each is a wake) and /proc gives the
# process's CPU time.
#
#   bench/idle_window.sh [build-folder] [seconds] [settle-seconds]   (default build/release, 60, 15)
#
# Targets: under 1 % of one core; about one wake a second at most with
# nothing pending. Needs Xvfb, strace and python3; strace is for measuring
# only and is not in scripts/packages (apt-get install strace).
set -euo pipefail

build=${1:-build/release}
seconds=${2:-60}
settle=${3:-15}
. "$(dirname "$(realpath "$0")")/xvfb.sh"
window_exe "$build" Xvfb strace python3

tmp=$(mktemp -d)
xvfb_pid=
program_pid=
strace_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2> /dev/null || true
  [ -n "$strace_pid" ] && wait "$strace_pid" 2> /dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

start_xvfb "$tmp"
export TOLVANE_HOME="$tmp/home"
mkdir -p "$TOLVANE_HOME"

# The study database made by a start-up probe, then marked onboarded so the
# window opens on the reader.
TOLVANE_STARTUP_PROBE=1 "$exe" > /dev/null 2>&1 || true
mark_onboarded "$TOLVANE_HOME/study.sqlite"

strace -f -qq --seccomp-bpf -e trace=select,pselect6,poll,ppoll -o "$tmp/trace" "$exe" > /dev/null 2>&1 &
strace_pid=$!
for _ in $(seq 100); do
  program_pid=$(cat "/proc/$strace_pid/task/$strace_pid/children" 2> /dev/null | awk '{print $1}') || true
  [ -n "$program_pid" ] && break
  sleep 0.05
done
[ -n "$program_pid" ] || { echo "the program did not start" >&2; exit 1; }

cpu_ticks() { sed 's/.*) //' "/proc/$program_pid/stat" | awk '{print $12 + $13}'; }
# The loop's waits the main thread finished: the calls on the event
# descriptors with a finite, positive timeout (the X library's own polls
# inside a turn wait without one, a poll for events without waiting has 0).
wakes() {
  python3 - "$tmp/trace" "$program_pid" << 'EOF'
import re, sys
main, pending, wakes = sys.argv[2], None, 0
timed = re.compile(r"\{tv_sec=(\d+), tv_[un]sec=(\d+)\}")
def waits(call, head):
    if call == "poll":
        m = re.search(r"\], \d+, (-?\d+)\)?$", head)
        return bool(m) and int(m.group(1)) > 0
    m = timed.search(head)
    return bool(m) and (int(m.group(1)) > 0 or int(m.group(2)) > 0)
for line in open(sys.argv[1], errors="replace"):
    pid, _, rest = line.partition(" ")
    if pid != main:
        continue
    rest = rest.strip()
    if "resumed>" in rest:
        if pending:
            wakes += 1
        pending = None
        continue
    call = rest.split("(", 1)[0]
    if call not in ("select", "pselect6", "poll", "ppoll"):
        continue
    unfinished = rest.endswith("<unfinished ...>")
    head = rest.replace(" <unfinished ...>", "").split(" = ", 1)[0]
    if unfinished:
        pending = waits(call, head)
    elif waits(call, head):
        wakes += 1
print(wakes)
EOF
}

sleep "$settle"
echo "load: $(uptime)"
hz=$(getconf CLK_TCK)
cpu0=$(cpu_ticks)
wakes0=$(wakes)
sleep "$seconds"
cpu1=$(cpu_ticks)
wakes1=$(wakes)
python3 -c 'import sys
s, hz, c0, c1, w0, w1 = float(sys.argv[1]), float(sys.argv[2]), *map(float, sys.argv[3:7])
cpu = (c1 - c0) / hz
wakes = w1 - w0
print("still window for %.0f s (after %s s to settle):" % (s, sys.argv[7]))
print("  CPU   %.2f s = %.2f %% of one core (target < 1 %%) %s" % (cpu, 100 * cpu / s, "met" if cpu / s < 0.01 else "NOT met"))
print("  wakes %d = %.2f a second (target <= about 1) %s" % (wakes, wakes / s, "met" if wakes / s <= 1.1 else "NOT met"))' \
  "$seconds" "$hz" "$cpu0" "$cpu1" "$wakes0" "$wakes1" "$settle"
