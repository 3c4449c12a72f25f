#!/usr/bin/env python3
"""Builds data/crossrefs/crossrefs.zst from the OpenBible.info cross references.

Input: crossrefs/cross-references.zip (member cross_references.txt: a header
line, then `From Verse` TAB `To Verse` TAB `Votes`, OSIS references such as
Gen.1.1 and ranges Gen.1.1-Gen.1.3).

Output text: "tolvane-crossrefs 1", then for every verse with links, in
canon order, a head "=B.C.V" (0-based book) and its links "B.C.V[-B.C.V]"
TAB votes, most votes first (equal votes by target).

Kept: links with at least one vote whose verses all lie in the KJV grid.

Usage: tools/mk_crossrefs.py [--source DIR] [--out FILE]
"""
import argparse
import io
import os
import sys
import zipfile

import studydata as sd


def parse_ref(text):
    parts = text.split(".")
    if len(parts) != 3:
        return None
    book = sd.book_of_osis(parts[0])
    if book is None or not parts[1].isdigit() or not parts[2].isdigit():
        return None
    ref = (book, int(parts[1]), int(parts[2]))
    return ref if sd.in_kjv_grid(*ref) else None


def build(source):
    path = sd.source_path(source, "crossrefs", "cross-references.zip")
    with zipfile.ZipFile(path) as z:
        raw = z.read("cross_references.txt").decode("utf-8")

    links = {}  # from -> {(to_first, to_last): votes}
    rows = unvoted = off_grid = duplicates = 0
    for n, line in enumerate(io.StringIO(raw)):
        line = line.rstrip("\r\n")
        if n == 0 or not line:
            continue  # header
        rows += 1
        cols = line.split("\t")
        if len(cols) < 3:
            raise SystemExit(f"cross_references.txt line {n + 1}: {line!r}")
        votes = int(cols[2])
        if votes < 1:
            unvoted += 1
            continue
        src = parse_ref(cols[0])
        first, _, last = cols[1].partition("-")
        to_first = parse_ref(first)
        to_last = parse_ref(last) if last else to_first
        if src is None or to_first is None or to_last is None:
            off_grid += 1
            continue
        targets = links.setdefault(src, {})
        key = (to_first, to_last)
        if key in targets:
            duplicates += 1
            votes = max(votes, targets[key])
        targets[key] = votes

    def ref(r):
        return f"{r[0]}.{r[1]}.{r[2]}"

    out = ["tolvane-crossrefs 1"]
    total = ranges = 0
    for src in sorted(links):
        out.append("=" + ref(src))
        for (a, b), votes in sorted(links[src].items(), key=lambda kv: (-kv[1], kv[0])):
            out.append(f"{ref(a)}\t{votes}" if a == b else f"{ref(a)}-{ref(b)}\t{votes}")
            total += 1
            ranges += a != b
    stats = dict(rows=rows, without_votes=unvoted, off_the_kjv_grid=off_grid,
                 duplicates_merged=duplicates, heads=len(links), links=total, ranges=ranges)
    return "\n".join(out) + "\n", stats


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--source", default=sd.DEFAULT_SOURCE)
    ap.add_argument("--out", default=os.path.join(sd.ROOT, "data", "crossrefs", "crossrefs.zst"))
    args = ap.parse_args(argv)
    text, stats = build(args.source)
    size = sd.write_zst(args.out, text)
    sd.report("crossrefs", text_bytes=size, compressed_bytes=os.path.getsize(args.out), **stats)


if __name__ == "__main__":
    main(sys.argv[1:])
