#!/usr/bin/env python3
"""Builds data/names/names.zst, the people-and-places catalogue.

Inputs (CC BY 4.0):
- names/TIPNR ... .txt.zst (STEPBible): every person, place and other named
  thing with its relations and every form of its name (Hebrew or Greek,
  disambiguated Strong id, English renderings, all references in English
  versification);
- names/modern.jsonl.zst (OpenBible.info geocoding): modern locations with
  the ancient places they may be, scored 0-1000.

Output text: "tolvane-names 1", then one JSON object a line:
id (TIPNR's unique name cut after its first verse), category, kind,
description, tribe, father, mother, siblings, partners, offspring, founders,
inhabitants, names [{english, original, strong, verses}] (every form of
the name with verses, a combined name under its first part's id), locations
[{kind, identification, confidence, lat_lon}].

Derived rather than copied: "other" kinds come from the wording of TIPNR's
description (deity, month, musical, title, star, group); a location's
confidence is OpenBible's score / 10, only scores above 0 kept.

Usage: tools/mk_names.py [--source DIR] [--out FILE]
"""
import argparse
import json
import os
import re
import sys

import studydata as sd

TIPNR = "TIPNR - Translators Individualised Proper Names with all References - STEPBible.org CC BY.txt.zst"
ID = re.compile(r"^([^\s@\"]+@[1-3]?[A-Z][a-z]{1,3}\.\d+\.\d+[a-z]?)")
REF = re.compile(r"^([1-3][A-Z][a-z]|[A-Z][a-z]{2})\.(\d+)\.(\d+)[a-z]?$")
COORDS = re.compile(r"@(-?\d+(?:\.\d+)?),(-?\d+(?:\.\d+)?)")
CATEGORY = {"PERSON(s)": "person", "PLACE": "place", "OTHER": "other"}


def clean_id(text):
    m = ID.match(text.strip())
    return m.group(1) if m else None


def ids_in(text):
    out = []
    for part in text.split(","):
        i = clean_id(part)
        if i and i not in out:
            out.append(i)
    return out


def strip_tags(text):
    text = re.sub(r"<[^>]*>", " ", text)
    return " ".join(text.split())


def english_names(field):
    """The renderings in an "ESV name (and KJV, NIV)" field."""
    names = []
    alternates = []

    def annotation(m):
        inner = m.group(1)
        if "=" not in inner:
            return "" if inner.strip() == "LXX" else m.group(0)
        for segment in re.split(r"[;.]", inner):
            label, eq, value = segment.rpartition("=")
            value = value.strip().strip('"')
            # "(=Qere. Ketiv= destruction)": a bare "=Qere" only labels the form.
            if eq and label.strip() and value and value != "[ ]":
                alternates.append(value)
        return ""

    main = re.sub(r"\s*\(([^()]*=[^()]*|LXX)\)", annotation, field)
    main = main.replace("(", "").replace(")", "").replace("[", "").replace("]", "").replace("/", "")
    main = " ".join(main.split())
    for n in [main] + alternates:
        n = " ".join(n.split())
        if n and n not in names:
            names.append(n)
    return names


def packed_refs(field):
    verses = set()
    for r in field.split(";"):
        r = r.strip()
        m = REF.match(r)
        if not m or m.group(1) not in sd.STEP_INDEX:
            continue
        chapter, verse = int(m.group(2)), int(m.group(3))
        if chapter > 255 or verse > 255:
            continue
        verses.add(sd.pack(sd.STEP_INDEX[m.group(1)], chapter, verse))
    return sorted(verses)


def other_kind(description):
    d = description.lower()
    if any(w in d for w in ("deity", "angel", "monster", "demon")):
        return "Supernatural"
    if any(w in d for w in ("month", "festival", "feastival")):
        return "Time"
    if "musical" in d or "chant" in d:
        return "Musical"
    if "title" in d:
        return "Title"
    if "star" in d:
        return "Star"
    if "group" in d:
        return "Group"
    return "Other"


def read_tipnr(source):
    text = sd.read_zst_text(sd.source_path(source, "names", TIPNR)).lstrip("\ufeff")
    text = text.split("\nANNOTATED EXAMPLES", 1)[0]
    records = []
    section = None
    current = None
    for line in text.split("\n"):
        line = line.rstrip("\r")
        if line.startswith("$=========="):
            section = CATEGORY.get(line[len("$=========="):].strip().split("\t")[0].strip())
            current = None
            continue
        if section is None:
            continue
        cols = line.split("\t")
        if current is None:
            head = cols[0].split("=")[0]
            ident = clean_id(head)
            if ident and re.search(r"=[GH]\d", cols[0]):
                current = {"section": section, "id": ident, "cols": cols, "forms": []}
                records.append(current)
            continue
        if line.startswith("– ") and len(cols) >= 4 and re.match(r"[GH]\d", cols[2]):
            current["forms"].append(cols)
    return records


def entity(record):
    cols = record["cols"] + [""] * 10
    col = lambda i: "" if cols[i].strip() == ">" else cols[i].strip()
    category = record["section"]
    e = {"id": record["id"], "category": category}

    summary = ""
    if category != "other":
        summary = col(7).lstrip("#")
        summary = strip_tags(re.split(r"<br>|<BR>", summary)[0]).rstrip(" ;")
    if category == "person":
        kind = col(8) if col(8) in ("Male", "Female", "Group") else "Male"
        description = summary or col(1)
        tribe = col(6)
        parents = col(2).split("+")
        father = clean_id(parents[0]) if parents else None
        mother = clean_id(parents[1]) if len(parents) > 1 else None
        relations = {"siblings": ids_in(col(3)), "partners": ids_in(col(4)), "offspring": ids_in(col(5))}
    elif category == "place":
        kind, description, tribe = "Place", summary, col(6)
        father = mother = None
        relations = {"founders": ids_in(col(2)), "inhabitants": ids_in(col(3))}
    else:
        description = col(1)
        kind, tribe = other_kind(description), ""
        father = mother = None
        relations = {}

    e["kind"] = kind
    if description:
        e["description"] = description
    if tribe:
        e["tribe"] = tribe
    if father:
        e["father"] = father
    if mother:
        e["mother"] = mother
    for key, value in relations.items():
        if value:
            e[key] = value

    forms = []
    by_key = {}
    for f in record["forms"]:
        f = f + [""] * 6
        # "dStrong«eStrong=word", several joined by "+" for a combined name;
        # the first part's id stands for the form.
        pieces = [piece.partition("=") for piece in f[2].split("+")]
        strong = pieces[0][0].partition("«")[0].strip()
        original = " ".join(w.strip() for _i, _eq, w in pieces if w.strip() not in ("", "."))
        english = english_names(f[3])
        verses = packed_refs(f[5])
        if not verses:
            continue  # a name combined from others, without verses of its own
        key = (strong, original)
        if key in by_key:
            form = by_key[key]
            form["english"] += [n for n in english if n not in form["english"]]
            form["verses"] = sorted(set(form["verses"]) | set(verses))
        else:
            form = {"english": english, "original": original, "strong": strong, "verses": verses}
            by_key[key] = form
            forms.append(form)
    e["names"] = forms
    return e


def read_locations(source):
    """Ancient place name -> its proposed modern locations."""
    by_name = {}
    for line in sd.read_zst_text(sd.source_path(source, "names", "modern.jsonl.zst")).splitlines():
        if not line.strip():
            continue
        m = json.loads(line)
        lon, lat = (float(x) for x in m["lonlat"].split(","))
        for a in m.get("ancient_associations", {}).values():
            if a["score"] <= 0:
                continue
            by_name.setdefault(a["name"], []).append({
                "kind": m.get("type", ""),
                "identification": m["friendly_id"],
                "confidence": max(1, min(100, (a["score"] + 5) // 10)),
                "lat_lon": [lat, lon],
                "score": a["score"],
            })
    for locations in by_name.values():
        locations.sort(key=lambda l: (-l["score"], l["identification"]))
        for l in locations:
            del l["score"]
    return by_name


def place_locations(record, locations):
    """The OpenBible locations of a TIPNR place, found by its OpenBible name.

    TIPNR writes numbered names as "Aphek_2" and may add "= near X"; when
    OpenBible numbers a name that TIPNR leaves bare, TIPNR's coordinates
    (from an older OpenBible release) must single out one candidate.
    """
    cols = record["cols"] + [""] * 6
    name = re.sub(r"\(\?\)", "", cols[1].split("=")[0]).strip().replace("_", " ")
    if not name:
        return None
    if name in locations:
        return locations[name]
    m = COORDS.search(cols[4])
    if not m or (float(m.group(1)), float(m.group(2))) == (0.0, 0.0):
        return None
    lat, lon = float(m.group(1)), float(m.group(2))
    numbered = [k for k in locations if re.fullmatch(re.escape(name) + r" \d+", k)]
    close = [k for k in sorted(numbered)
             if any(abs(l["lat_lon"][0] - lat) < 0.1 and abs(l["lat_lon"][1] - lon) < 0.1 for l in locations[k])]
    return locations[close[0]] if len(close) == 1 else None


def build(source):
    records = read_tipnr(source)
    locations = read_locations(source)
    out = ["tolvane-names 1"]
    seen = set()
    duplicates = placed = unplaced = 0
    counts = {"person": 0, "place": 0, "other": 0}
    for record in records:
        if record["id"] in seen:
            # Two people under one unique name (a slip in TIPNR): the second
            # gets the letter that TIPNR gives a second person of a verse.
            record["id"] += "b"
            duplicates += 1
        seen.add(record["id"])
        e = entity(record)
        if e["category"] == "place":
            found = place_locations(record, locations)
            if found:
                e["locations"] = found
                placed += 1
            else:
                unplaced += 1
        counts[e["category"]] += 1
        out.append(json.dumps(e, ensure_ascii=False, separators=(",", ":")))
    stats = dict(entities=len(out) - 1, persons=counts["person"], places=counts["place"],
                 others=counts["other"], repeated_ids_lettered=duplicates,
                 places_with_locations=placed, places_without=unplaced)
    return "\n".join(out) + "\n", stats


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--source", default=sd.DEFAULT_SOURCE)
    ap.add_argument("--out", default=os.path.join(sd.ROOT, "data", "names", "names.zst"))
    args = ap.parse_args(argv)
    text, stats = build(args.source)
    size = sd.write_zst(args.out, text)
    sd.report("names", text_bytes=size, compressed_bytes=os.path.getsize(args.out), **stats)


if __name__ == "__main__":
    main(sys.argv[1:])
