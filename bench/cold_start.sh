#!/usr/bin/env bash
# Whole processes timed side by side against their floors, medians and
# the four ratios printed:
#   tolvane --version            against an empty C++ program linked as the
#                                program is (its C++ runtime static or shared)   (target <= 1.1x)
#   tolvane read jn 3:16         against Debian's `bible -f jn3:16` (bible-kjv)     (target <= 1.0x)
#   tolvane search "living water" -t web, its index kept from the first run       (target <= 10 ms)
#   the window's first presented frame (the start-up probe) against an empty
#   GLFW + OpenGL window (bench/empty_window.c) on the same Xvfb               (target <= 1.15x)
# and the shared libraries a terminal command loads.
#
#   bench/cold_start.sh [build-folder] [runs]     (default build/release, 21)
#
# Each program and its floor run in turn, run after run, so both see the
# same load; the medians are of those runs. The two commands of a few
# milliseconds run ten times as many rounds: a single run of either moves
# with the machine by more than the gap being measured.
#
# Needs C and C++ compilers and python3; `bible` (package bible-kjv, in
# scripts/packages) for the reference, Xvfb (package xvfb) and the GLFW
# headers for the window. Without bible the read ratio is left out.
set -euo pipefail

build=${1:-build/release}
runs=${2:-21}
exe=$(realpath "$build/app/tolvane")
[ -x "$exe" ] || { echo "no $exe: build it first (make release)" >&2; exit 1; }
missing=()
for tool in cc c++ python3; do command -v "$tool" > /dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing: ${missing[*]} (apt-get install gcc g++ python3)" >&2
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

# The floor of --version: an empty C++ program linked as the program is.
printf '#include <iostream>\nint main() { std::cout << ""; return 0; }\n' > "$tmp/empty.cpp"
runtime_flags=()
link="C++ runtime shared"
if ! ldd "$exe" | grep -q 'libstdc++'; then
  runtime_flags=(-static-libstdc++ -static-libgcc)
  link="C++ runtime static"
fi
c++ -O2 "${runtime_flags[@]}" -o "$tmp/empty" "$tmp/empty.cpp"
here=$(dirname "$(realpath "$0")")
have_window=$have_xvfb
if [ $have_xvfb = 1 ] && ! cc -O2 -o "$tmp/empty_window" "$here/empty_window.c" -lglfw -lGL 2> "$tmp/cc.log"; then
  have_window=0
  echo "note: bench/empty_window.c does not build (libglfw3-dev?): no window floor" >&2
fi
export TOLVANE_HOME="$tmp/home"
mkdir -p "$TOLVANE_HOME"

# Runs the commands (each a word list split on blanks) in turn, three
# warm-up rounds and then `runs` rounds, each spawned directly with its
# output thrown away; writes their medians in ms, one a line, to the file
# and prints them beside the commands, with the mean processor time (user
# and system) of each: on a machine that others load, the time waited for
# a processor is most of a short command's wall time.
cat > "$tmp/interleave.py" << 'END'
import os, shlex, statistics, sys, time
out, runs, commands = sys.argv[1], int(sys.argv[2]), [shlex.split(c) for c in sys.argv[3:]]
null = os.open(os.devnull, os.O_WRONLY)
actions = [(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)]
times = [[] for _ in commands]
cpu = [[] for _ in commands]
for round in range(3 + runs):
    for i, c in enumerate(commands):
        start = time.perf_counter_ns()
        pid = os.posix_spawnp(c[0], c, os.environ, file_actions=actions)
        status, usage = os.wait4(pid, 0)[1:]
        took = (time.perf_counter_ns() - start) / 1e6
        if status != 0:
            sys.exit("failed: " + " ".join(c))
        if round >= 3:
            times[i].append(took)
            cpu[i].append((usage.ru_utime + usage.ru_stime) * 1e3)
with open(out, "w") as f:
    for c, t, p in zip(commands, times, cpu):
        m = statistics.median(t)
        f.write("%f %f\n" % (m, statistics.mean(p)))
        print("%8.2f ms  (processor %.2f ms)  %s" % (m, statistics.mean(p), " ".join(c)))
END

pair() {  # name, commands...
  local name=$1 rounds=$2
  shift 2
  python3 "$tmp/interleave.py" "$tmp/$name.ms" "$rounds" "$@"
}

median_of() {  # name, command index -> median in ms
  sed -n "$(($2 + 1))p" "$tmp/$1.ms" | cut -d' ' -f1
}

cpu_of() {  # name, command index -> mean processor time in ms
  sed -n "$(($2 + 1))p" "$tmp/$1.ms" | cut -d' ' -f2
}

ratios=()
ratio() {  # label, value, floor, target[, processor value, processor floor]
  ratios+=("$(python3 -c 'import sys
v, f, t = float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
cpu = " (processor %.2fx)" % (float(sys.argv[5]) / float(sys.argv[6])) if len(sys.argv) > 6 else ""
print("%-34s %5.2fx  (target <= %sx) %s%s" % (sys.argv[1], v / f, sys.argv[4], "met" if v / f <= t else "NOT met", cpu))' "$@")")
}

echo "load: $(uptime)"
echo "read jn 3:16 loads: $(LD_DEBUG=files "$exe" read jn 3:16 2>&1 > /dev/null | sed -n 's/.*file=\([^ ]*\) \[0\];  needed by.*/\1/p' | sort -u | tr '\n' ' ')"
echo "empty C++ program: $link"
echo "median of $runs runs each ($((runs * 10)) for --version and read)"
pair version $((runs * 10)) "$tmp/empty" "$exe --version"
ratio "--version / empty C++ program" "$(median_of version 1)" "$(median_of version 0)" 1.1 \
  "$(cpu_of version 1)" "$(cpu_of version 0)"
if [ $have_bible = 1 ]; then
  pair read $((runs * 10)) "bible -f jn3:16" "$exe read jn 3:16"
  ratio "read jn 3:16 / bible -f jn3:16" "$(median_of read 1)" "$(median_of read 0)" 1.0 \
    "$(cpu_of read 1)" "$(cpu_of read 0)"
else
  pair read $((runs * 10)) "$exe read jn 3:16"
fi
# The warm-up's first run builds and keeps the index; the measured ones read it.
pair search "$runs" "$exe search 'living water' -t web"
search_ms=$(median_of search 0)
ratios+=("$(python3 -c 'import sys; v = float(sys.argv[1]); print("%-34s %5.2f ms (target <= 10 ms) %s" % ("cold search, kept index", v, "met" if v <= 10 else "NOT met"))' "$search_ms")")

if [ $have_xvfb = 1 ]; then
  # -noreset: a desktop's server keeps its state between programs; one
  # that resets when its last client leaves makes the next program wait
  # some 30 ms for it.
  . "$here/xvfb.sh"
  start_xvfb "$tmp" -noreset
  TOLVANE_STARTUP_PROBE=1 "$exe" > /dev/null 2>&1 || true  # creates the study database
  # Interleaved, so both see the same server and the same load; each run's
  # probe line is kept, and the processor time of both (user and system,
  # the driver's threads included) is averaged into window.cpu.
  : > "$tmp/probe"
  : > "$tmp/empty_probe"
  python3 - "$runs" "$have_window" "$tmp" "$exe" << 'END'
import os, statistics, subprocess, sys
runs, have_window, tmp, exe = int(sys.argv[1]), sys.argv[2] == "1", sys.argv[3], sys.argv[4]
def run(command, env, out):
    p = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    text = p.stdout.read()
    usage = os.wait4(p.pid, 0)[2]
    lines = [l for l in text.splitlines() if "first_frame_presented_ms" in l]
    if lines:
        with open(out, "a") as f:
            f.write(lines[0] + "\n")
    return (usage.ru_utime + usage.ru_stime) * 1e3
cpu, empty_cpu = [], []
for _ in range(runs):
    cpu.append(run([exe], dict(os.environ, TOLVANE_STARTUP_PROBE="1"), tmp + "/probe"))
    if have_window:
        empty_cpu.append(run([tmp + "/empty_window"], os.environ, tmp + "/empty_probe"))
with open(tmp + "/window.cpu", "w") as f:
    f.write("%f %f\n" % (statistics.mean(cpu), statistics.mean(empty_cpu) if empty_cpu else 0))
END
  python3 -c 'import json,statistics,sys
rows=[json.loads(l) for l in open(sys.argv[1])]
for k in ("init_ms","first_frame_built_ms","first_frame_presented_ms"):
    print(f"{statistics.median(r[k] for r in rows):8.2f} ms  start-up probe {k} ({len(rows)} runs)")' "$tmp/probe"
  if [ $have_window = 1 ] && [ -s "$tmp/empty_window" ] && [ -s "$tmp/empty_probe" ]; then
    read -r program floor < <(python3 -c 'import json,statistics,sys
m = lambda f: statistics.median(json.loads(l)["first_frame_presented_ms"] for l in open(f))
print(m(sys.argv[1]), m(sys.argv[2]))' "$tmp/probe" "$tmp/empty_probe")
    printf '%8.2f ms  empty window first_frame_presented_ms (%s runs)\n' "$floor" "$(wc -l < "$tmp/empty_probe")"
    read -r program_cpu floor_cpu < "$tmp/window.cpu"
    printf '%8.2f ms  mean processor time of the program, %.2f ms of the empty window\n' "$program_cpu" "$floor_cpu"
    ratio "first frame / empty window" "$program" "$floor" 1.15 "$program_cpu" "$floor_cpu"
  fi
fi

echo
for line in "${ratios[@]}"; do echo "$line"; done
