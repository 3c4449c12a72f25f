#!/usr/bin/env bash
# Peak memory (largest resident size, /usr/bin/time -v) of the commands that
# read large files of the data folder or named by the user, against the
# size of what they read:
#   import-notes of a JSON export of 10 MB and of 50 MB   (target <= 4x the file)
#   import-notes of 10 MB documents whose bulk the reader ignores or
#   streams: a value below the top level, a member inside an entry, lists
#   of lists under an unknown key, a plan's read list  (target <= 2.5x the file)
#   import of a zip whose one USFM member is of M MB      (target <= 1.5x the member)
#   import of a plain file past the 512 MB cap            (refused by its size: a few MB)
#   list, and read, with a 1.5 GiB translation file       (refused by its size: a few MB)
#
#   bench/import_memory.sh [build-folder] [member-MB]     (default build/release, 511)
#
# The inputs are made in a temporary folder (the zip takes about M MB of
# memory to write and a few MB of disk; the large files are sparse) and
# removed afterwards. Needs python3 and /usr/bin/time (package time).
set -euo pipefail

build=${1:-build/release}
member_mb=${2:-511}
exe=$(realpath "$build/app/tolvane")
[ -x "$exe" ] || { echo "no $exe: build it first (make release)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time (apt-get install time)" >&2; exit 1; }
command -v python3 > /dev/null || { echo "no python3" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - "$tmp" "$member_mb" <<'EOF'
import json, os, sys, zipfile
tmp, member_mb = sys.argv[1], int(sys.argv[2])
codes = ("GEN EXO LEV NUM DEU JOS JDG RUT 1SA 2SA 1KI 2KI 1CH 2CH EZR NEH EST JOB PSA PRO ECC SNG ISA JER "
         "LAM EZK DAN HOS JOL AMO OBA JON MIC NAM HAB ZEP HAG ZEC MAL MAT MRK LUK JHN ACT ROM 1CO 2CO GAL EPH "
         "PHP COL 1TH 2TH 1TI 2TI TIT PHM HEB JAS 1PE 2PE 1JN 2JN 3JN JUD REV").split()

# Export documents: highlights, notes and bookmarks in equal shares.
words = "and the lord spake unto moses saying speak unto the children of israel ".split()
def export(path, size):
    entries, total, i = {"highlights": [], "notes": [], "bookmarks": []}, 0, 0
    colors = ["yellow", "green", "blue", "pink", "purple", "orange"]
    while total < size:
        book, chapter, verse = codes[i % 66], 1 + (i // 66) % 50, 1 + (i // 3300) % 170
        v = {"reference": f"{book} {chapter}:{verse}", "book": book, "chapter": chapter, "verse": verse,
             "text": " ".join(words[(i + k) % len(words)] for k in range(20))}
        kind = i % 3
        if kind == 0:
            e = dict(v, color=colors[i % 6], created="2024-05-01T10:00:00Z")
            entries["highlights"].append(e)
        elif kind == 1:
            e = dict(v, note=f"note {i}: " + " ".join(words[(i + k) % len(words)] for k in range(12)),
                     created="2024-05-01T10:00:00Z", updated="2024-05-02T10:00:00Z")
            entries["notes"].append(e)
        else:
            e = dict(v, label=f"mark {i}", created="2024-05-01T10:00:00Z")
            entries["bookmarks"].append(e)
        total += len(json.dumps(e)) + 6
        i += 1
    doc = {"app": "tolvane", "format": 1, "exported_at": "2024-05-03T10:00:00Z", "translation": "kjv", **entries,
           "history": [], "plans": []}
    with open(path, "w") as f:
        json.dump(doc, f, indent=2)
export(os.path.join(tmp, "export-10.json"), 10 << 20)
export(os.path.join(tmp, "export-50.json"), 50 << 20)

# Shapes whose bulk is skipped or streamed, 10 MB each.
header = '{"app": "tolvane", "format": 1, "exported_at": "x", "translation": "KJV"'
def zeros(n):
    return "[" + ",".join(["0"] * (n // 2)) + "]"
def shape(name, body):
    with open(os.path.join(tmp, f"shape-{name}.json"), "w") as f:
        f.write(header + body + "}")
size = 10 << 20
shape("ignored-below-top", ', "x": {"y": ' + zeros(size) + '}')
shape("ignored-in-entry", ', "highlights": [{"reference": "r", "book": "GEN", "chapter": 1, "verse": 1, '
      '"color": "green", "created": "c", "junk": ' + zeros(size) + '}]')
shape("ignored-lists", ', "later": [' + ",".join(["[[0],[]]"] * (size // 9)) + ']')
shape("plan-read-list", ', "plans": [{"id": "p", "started": "s", "read": ['
      + ",".join(f"[{i % 60000},{i % 7}]" for i in range(size // 11)) + ']}]')

# One USFM member: half verse text, half footnotes (which the import drops),
# so that the translation stays within what a translation file holds.
verses = 66 * 20 * 25
half = (member_mb << 20) // verses // 2 - 40
text = ("in the beginning god created the heaven and the earth " * (half // 54 + 1))[:half]
note = ("or, the first of all things; see also the notes on this verse " * (half // 63 + 1))[:half]
with zipfile.ZipFile(os.path.join(tmp, "big.zip"), "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    with z.open("big.usfm", "w", force_zip64=True) as m:
        for code in codes:
            m.write(f"\\id {code}\n".encode())
            for c in range(1, 21):
                parts = [f"\\c {c}\n\\p\n"]
                for v in range(1, 26):
                    parts.append(f"\\v {v} {text} \\f + \\ft {note}\\f*\n")
                m.write("".join(parts).encode())
EOF

# Sparse files past the caps: their size costs no disk.
python3 -c "import os,sys; f=open(sys.argv[1],'wb'); f.truncate(600<<20)" "$tmp/past-cap.usfm"
printf '\\id JHN\n\\c 3\n\\v 16 For God so loved the world.\n' > "$tmp/small.usfm"
TOLVANE_HOME="$tmp/bbl-home" "$exe" import "$tmp/small.usfm" --abbrev HUGE > /dev/null
python3 -c "import os,sys; f=open(sys.argv[1],'r+b'); f.truncate(3<<29)" "$tmp/bbl-home/translations/huge.bbl"

peak() {  # peak resident MB of a command; its status is not judged
  /usr/bin/time -v "$@" > /dev/null 2> "$tmp/time.txt" || true
  awk -F: '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$tmp/time.txt"
}
size_mb() { python3 -c "import os,sys; print(round(os.path.getsize(sys.argv[1]) / 1048576, 1))" "$1"; }
member=$(python3 -c "import zipfile,sys; print(round(zipfile.ZipFile(sys.argv[1]).infolist()[0].file_size / 1048576, 1))" "$tmp/big.zip")

printf '%-48s %10s %10s %8s\n' "command" "input MB" "peak MB" "ratio"
row() { printf '%-48s %10s %10s %8s\n' "$1" "$2" "$3" "$(python3 -c "print(f'{$3 / $2:.2f}x')")"; }
for n in 10 50; do
  rm -rf "$tmp/home"
  p=$(TOLVANE_HOME="$tmp/home" peak "$exe" import-notes "$tmp/export-$n.json")
  row "import-notes export-$n.json" "$(size_mb "$tmp/export-$n.json")" "$p"
done
for name in ignored-below-top ignored-in-entry ignored-lists plan-read-list; do
  rm -rf "$tmp/home"
  p=$(TOLVANE_HOME="$tmp/home" peak "$exe" import-notes "$tmp/shape-$name.json")
  row "import-notes shape-$name.json" "$(size_mb "$tmp/shape-$name.json")" "$p"
done
rm -rf "$tmp/home"
p=$(TOLVANE_HOME="$tmp/home" peak "$exe" import "$tmp/big.zip")
row "import big.zip (one USFM member)" "$member" "$p"
p=$(TOLVANE_HOME="$tmp/home" peak "$exe" import "$tmp/past-cap.usfm")
row "import past-cap.usfm (600 MB, sparse)" 600 "$p"
p=$(TOLVANE_HOME="$tmp/bbl-home" peak "$exe" list)
row "list with huge.bbl (1.5 GiB, sparse)" 1536 "$p"
p=$(TOLVANE_HOME="$tmp/bbl-home" peak "$exe" read jn 3:16 --translation huge)
row "read --translation huge (1.5 GiB, sparse)" 1536 "$p"
