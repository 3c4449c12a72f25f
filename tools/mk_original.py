#!/usr/bin/env python3
"""Builds data/original/original.zst, the original-language data text.

Sources (public domain and CC BY 4.0 only):
- original/oshb-morphhb/wlc/*.xml.zst (Open Scriptures Hebrew Bible, CC BY;
  Westminster Leningrad Codex, public domain): the Hebrew and Aramaic words,
  their parts, morphology and augmented Strong numbers, Hebrew verse
  numbering; VerseMap.xml marks the psalm titles;
- original/stepbible-tagnt-tr/TAGNT-TR-raw.tsv.zst (STEPBible TAGNT, CC BY):
  the Greek words behind the KJV with transliteration, English, extended
  Strong ids, morphology, lemma, gloss and the editions carrying each word;
- original/stepbible/TBESH ... (CC BY): the Hebrew and Aramaic lexicon;
- original/stepbible/TEHMC ..., TEGMC ... (CC BY): the morphology codes;
- original/strongs/*.xml.zst (public domain): Strong's dictionaries.

Derived, by fixed rules:
- Hebrew transliteration from the pointed text (tools/hebrew_translit.py);
- Hebrew English: per part the head of the TBESH gloss of its id (the text
  before ": " and before any "/");
- Hebrew ids: TBESH's disambiguated id where an augmented number has one
  sense, else the number itself; prefixes and suffixes get TBESH's 9000
  ids from their morphology and letters; ketiv words are replaced by their
  qere (the pointed reading);
- Hebrew morphology: the OSHB code rewritten in the TEHMC spelling where the
  two differ (cohortative h -> c, infinitives c -> cc and a -> aa, common
  gender c -> b on pronouns and suffixes, proper nouns Np -> Npm, Npf, Npl or
  Npt from the lexicon class);
- flags: "t" for the words of a psalm title that the Hebrew counts as its
  own verse(s); "k" for a Greek word that neither NA28 nor NA27 carries;
- the lexicon line of a number with several senses (id = the number),
  listing its senses; Greek lexicon lines from the TAGNT lemma and gloss
  columns with the grammar class derived from the words' morphology;
  field 7 from Strong's dictionaries, Greek field 6 empty.

Usage: tools/mk_original.py [--source DIR] [--out FILE]
"""
import argparse
import collections
import os
import re
import sys
import unicodedata
import xml.etree.ElementTree as ET

import hebrew_translit
import studydata as sd

OSIS = "{http://www.bibletechnologies.net/2003/OSIS/namespace}"
TBESH = "TBESH - Translators Brief lexicon of Extended Strongs for Hebrew - STEPBible.org CC BY.txt.zst"
TEHMC = "TEHMC - Translators Expansion of Hebrew Morphology Codes - STEPBible.org CC BY.txt.zst"
TEGMC = "TEGMC - Translators Expansion of Greek Morphhology Codes - STEPBible.org CC BY.txt.zst"
US = "\x1f"

# OSHB prefix letters and the TBESH ids of the prefixes.
PREFIX_IDS = {"b": "H9003", "k": "H9004", "l": "H9005", "m": "H9006", "s": "H9007",
              "i": "H9008", "d": "H9009", "c": "H9002"}
PREFIX_CODES = {"C", "R", "Rd", "Td", "Ti", "Tr"}
PREPOSITION_LETTERS = {"\u05d1": "b", "\u05db": "k", "\u05dc": "l", "\u05de": "m"}
# Pronominal suffix (person, gender, number) -> offset from H9020.
SUFFIX_OFFSETS = {("1", "s"): 0, ("2", "m", "s"): 1, ("2", "f", "s"): 2, ("3", "m", "s"): 3,
                  ("3", "f", "s"): 4, ("1", "p"): 5, ("2", "m", "p"): 6, ("2", "f", "p"): 7,
                  ("3", "m", "p"): 8, ("3", "f", "p"): 9}


def clean_space(text):
    return " ".join(text.split())


# --- morphology tables -------------------------------------------------------

def read_morph(path):
    """Code -> description: the phrase on the line after each code."""
    lines = sd.read_zst_text(path).lstrip("\ufeff").split("\n")
    out = {}
    for i, line in enumerate(lines):
        if line.strip() == "$" and i + 2 < len(lines):
            code = lines[i + 1].split("\t")[0].strip()
            desc = clean_space(lines[i + 2].strip().strip('"'))
            if code and code != "$":
                out[code] = desc
    return out


# --- Strong's dictionaries -----------------------------------------------------

def strong_ref(lang, number):
    m = re.match(r"0*(\d+)", number or "")
    return f"{lang}{int(m.group(1)):04}" if m else ""


def hebrew_strongs(source):
    root = ET.fromstring(sd.unzstd(sd.source_path(source, "original", "strongs", "StrongHebrewG.xml.zst")))
    out = {}
    for div in root.iter(OSIS + "div"):
        if div.get("type") != "entry":
            continue
        number = int(div.get("n"))

        def text_of(el):
            parts = [el.text or ""]
            for child in el:
                if child.tag == OSIS + "w" and child.get("src"):
                    word = child.get("lemma") or child.get("xlit") or ""
                    parts.append(f"{word} (H{int(child.get('src')):04})")
                else:
                    parts.append(text_of(child))
                parts.append(child.tail or "")
            return "".join(parts)

        notes = {n.get("type"): clean_space(text_of(n)) for n in div.findall(OSIS + "note")}
        body = " ".join(x for x in (notes.get("exegesis"), notes.get("explanation")) if x)
        if notes.get("translation"):
            body = f"{body}{US}KJV: {notes['translation']}" if body else f"KJV: {notes['translation']}"
        out[number] = body
    return out


def greek_strongs(source):
    root = ET.fromstring(sd.unzstd(sd.source_path(source, "original", "strongs", "strongsgreek.xml.zst")))
    out = {}
    for entry in root.iter("entry"):
        number = int(entry.get("strongs"))

        def text_of(el):
            parts = [el.text or ""]
            for child in el:
                if child.tag == "greek":
                    parts.append(child.get("unicode", ""))
                elif child.tag == "strongsref":
                    parts.append(strong_ref("H" if child.get("language") == "HEBREW" else "G",
                                            child.get("strongs")))
                elif child.tag in ("latin",):
                    parts.append(text_of(child))
                parts.append(child.tail or "")
            return "".join(parts)

        fields = {}
        for tag in ("strongs_derivation", "strongs_def", "kjv_def"):
            el = entry.find(tag)
            if el is not None:
                fields[tag] = clean_space(text_of(el))
        body = " ".join(x for x in (fields.get("strongs_derivation"), fields.get("strongs_def")) if x)
        kjv = fields.get("kjv_def", "").lstrip(":-").strip()
        if kjv:
            body = f"{body}{US}KJV: {kjv}" if body else f"KJV: {kjv}"
        greek = entry.find("greek")
        translit = greek.get("translit", "") if greek is not None else ""
        out[number] = (strip_accents(translit), body)
    return out


def strip_accents(text):
    """Acute, grave and circumflex dropped; macrons and letters kept."""
    decomposed = unicodedata.normalize("NFD", text)
    kept = "".join(c for c in decomposed if c not in "\u0300\u0301\u0302\u0342")
    return unicodedata.normalize("NFC", kept)


# --- Hebrew lexicon ------------------------------------------------------------

class Tbesh:
    def __init__(self, source):
        text = sd.read_zst_text(sd.source_path(source, "original", "stepbible", TBESH)).lstrip("\ufeff")
        self.rows = {}            # dStrong -> row
        self.senses = {}          # eStrong -> [dStrong ...]
        self.relation = {}        # dStrong -> text after "=" in the dStrong column
        started = False
        for line in text.split("\n"):
            line = line.rstrip("\r")
            if line.startswith("eStrong#\tdStrong"):
                started = True
                continue
            cols = line.split("\t")
            if not started or len(cols) < 8 or not re.match(r"H\d{4}", cols[0]):
                continue
            d = cols[1].split(" ")[0]
            if d in self.rows:
                continue
            self.rows[d] = cols
            self.senses.setdefault(cols[0], []).append(d)
            self.relation[d] = cols[1].partition("=")[2].strip()

    def resolve(self, estrong):
        """The id that a word part carries."""
        senses = self.senses.get(estrong)
        if senses and len(senses) == 1:
            return senses[0]
        return estrong

    def gloss(self, id_):
        if id_ in self.rows:
            return self.rows[id_][6].strip()
        senses = self.senses.get(id_)
        if not senses:
            return ""
        heads = [head(self.rows[d][6]) for d in senses]
        if len(set(heads)) == 1:
            return self.rows[senses[0]][6].strip()
        main = [d for d in senses if self.relation[d] == ""]
        return self.rows[main[0] if len(main) == 1 else senses[0]][6].strip()

    def grammar(self, id_):
        if id_ in self.rows:
            return self.rows[id_][5].strip()
        senses = self.senses.get(id_)
        return self.rows[senses[0]][5].strip() if senses else ""


def head(gloss):
    """A rendering piece from a gloss: before ": ", then before any "/"."""
    text = gloss.strip().split(": ")[0].split("/")[0].strip()
    return text


# --- Hebrew words ----------------------------------------------------------------

def psalm_titles(source):
    """Hebrew psalm verses that the KJV prints as the title."""
    root = ET.fromstring(sd.unzstd(sd.source_path(source, "original", "oshb-morphhb", "wlc", "VerseMap.xml.zst")))
    first_kjv = {}
    for v in root.iter():
        if not v.tag.endswith("verse") or not (v.get("kjv") or "").startswith("Ps."):
            continue
        wlc = v.get("wlc").split("!")[0].split(".")
        kjv = v.get("kjv").split("!")[0].split(".")
        # The map joins the second verse of a two-verse title to the KJV's
        # verse 1, so the psalm proper starts at the last verse mapped there.
        if kjv[1] == wlc[1] and kjv[2] == "1":
            first_kjv[int(wlc[1])] = max(first_kjv.get(int(wlc[1]), 0), int(wlc[2]))
    return {(psalm, verse) for psalm, first in first_kjv.items() for verse in range(1, first)}


def suffix_id(segment, host):
    m = re.match(r"Sp([123])([mfcb]?)([sp])", segment)
    if segment.startswith("Sd"):
        return "H9011"
    if segment.startswith("Sh"):
        return "H9012"
    if segment.startswith("Sn"):
        return "H9013"
    if not m:
        return None
    person, gender, number = m.groups()
    key = (person, number) if person == "1" else (person, "f" if gender == "f" else "m", number)
    offset = SUFFIX_OFFSETS[key]
    if host[:1] in ("N", "A") or host[:2] in ("Vr", "Vs"):
        base = 9020  # possessive: nouns, adjectives, participles
    elif host[:1] == "D" or re.match(r"V.c$", host) or host[:2] in ("Tm", "Tn"):
        base = 9040  # subject: adverbs, infinitives, "behold", "there is not"
    else:
        base = 9030  # object: prepositions, verbs, the object marker
    return f"H{base + offset}"


def tehmc_code(segment, lexicon_class):
    """An OSHB segment (without language letter) in TEHMC's spelling."""
    m = re.match(r"V(.)([a-z])(.*)$", segment)
    if m:
        stem, form, rest = m.groups()
        form = {"h": "c", "c": "cc", "a": "aa"}.get(form, form)
        return f"V{stem}{form}{rest}"
    if segment[:2] in ("Sp", "Pp"):
        return segment[:3] + segment[3:].replace("c", "b")
    if segment == "Np":
        c = lexicon_class
        if "-L" in c:
            return "Npl"
        if "-T" in c:
            return "Npt"
        if re.search(r"N:N-F", c):
            return "Npf"
        if re.search(r"N:N-M", c):
            return "Npm"
    return segment


def estrong(number_part):
    m = re.match(r"(\d+)\s*([a-z])?\+?$", number_part.strip())
    if not m:
        return None
    return f"H{int(m.group(1)):04}{m.group(2) or ''}"


def hebrew_word(w_text, lemma, morph, tbesh, stats):
    parts = w_text.split("/")
    lang = morph[:1] or "H"
    segments = morph[1:].split("/") if morph else [""]
    if len(segments) != len(parts):
        stats["parts not matching morphology"] += 1
        segments = (segments + [""] * len(parts))[: len(parts)]
    lemma_parts = [p for p in lemma.split("/") if p]
    letters = [p for p in lemma_parts if p in PREFIX_IDS]
    numbers = [p for p in lemma_parts if p not in PREFIX_IDS]
    # Leading prefixes, the main part, then suffixes: the main part is the
    # first that is neither a prefix nor a suffix (else the last non-suffix).
    is_suffix = [i > 0 and s.startswith("S") for i, s in enumerate(segments)]
    candidates = [i for i, s in enumerate(segments) if not is_suffix[i] and s not in PREFIX_CODES]
    main = candidates[0] if candidates else max([i for i in range(len(parts)) if not is_suffix[i]] or [0])
    suffix_at = [i for i in range(main + 1, len(parts))]
    lexical = list(range(main + 1))

    ids = [None] * len(parts)
    for i in lexical[:-1]:  # prefixes
        seg = segments[i]
        consonant = next((ch for ch in parts[i] if "\u05d0" <= ch <= "\u05ea"), "")
        letter = None
        if seg.startswith("C"):
            letter = "c"
        elif seg.startswith("R"):
            letter = PREPOSITION_LETTERS.get(consonant)
        elif seg == "Td":
            letter = "d"
        elif seg == "Ti":
            letter = "i"
        elif seg == "Tr" and consonant == "\u05e9":
            letter = "s"
        if letter is None and letters:
            letter = letters[0]
        if letter in letters:
            letters.remove(letter)
        if letter:
            ids[i] = PREFIX_IDS[letter]
            if letter == "c" and i + 1 < len(segments) and segments[i + 1].startswith("V"):
                ids[i] = "H9001"  # the vav joined straight to a verb
    if numbers:
        e = estrong(numbers[0])
        if e:
            ids[main] = tbesh.resolve(e)
            if e not in tbesh.senses:
                stats["numbers missing from TBESH"] += 1
    elif letters:
        ids[main] = PREFIX_IDS[letters[0]]
    for i in suffix_at:
        if segments[i] == "Td" and lang == "A":
            ids[i] = "H9010"  # the Aramaic article, an aleph after the noun
        else:
            ids[i] = suffix_id(segments[i], segments[main])

    main_class = tbesh.grammar(ids[main]) if ids[main] else ""
    codes = [tehmc_code(s, main_class if i == main else "") for i, s in enumerate(segments)]
    english = [head(tbesh.gloss(i)) if i else "" for i in ids]
    translit = hebrew_translit.transliterate(parts)
    given = [i for i in ids if i]
    if len(given) > 1:
        strong = " ".join("{" + i + "}" if n == main else i for n, i in enumerate(ids) if i)
    else:
        strong = " ".join(given)
    return [w_text, "/".join(translit), "/".join(english), strong, lang + "/".join(codes)]


def hebrew_verses(source, tbesh, stats):
    titles = psalm_titles(source)
    wlc = os.path.join(source, "original", "oshb-morphhb", "wlc")
    verses = []
    for book, (_usfm, osis, _name, _chapters) in enumerate(sd.BOOKS[:39]):
        root = ET.fromstring(sd.unzstd(sd.source_path(wlc, f"{osis}.xml.zst")))
        for verse in root.iter(OSIS + "verse"):
            _b, c, v = verse.get("osisID").split(".")
            chapter, number = int(c), int(v)
            words = []
            pending_ketiv = False
            for el in verse:
                tag = el.tag[len(OSIS):]
                if tag == "w":
                    words.append([el])
                    pending_ketiv = el.get("type") == "x-ketiv"
                elif tag == "seg":
                    if el.get("type") in ("x-maqqef", "x-sof-pasuq") and words:
                        words[-1].append(el.text or "")
                elif tag == "note":
                    qere = [w for r in el.iter(OSIS + "rdg") if r.get("type") == "x-qere"
                            for w in r.iter(OSIS + "w")]
                    if qere:
                        if pending_ketiv:
                            words.pop()
                            stats["ketiv replaced by qere"] += 1
                        words.extend([q] for q in qere)
                    pending_ketiv = False
            lines = []
            for w, *punct in words:
                text = "".join(w.itertext()).strip() + "".join(punct)
                fields = hebrew_word(text, w.get("lemma", ""), w.get("morph", ""), tbesh, stats)
                flags = "t" if osis == "Ps" and (chapter, number) in titles else ""
                lines.append(fields + [flags] if flags else fields)
                stats["hebrew words"] += 1
            verses.append(((book, chapter, number), lines))
    return verses


# --- Greek words -----------------------------------------------------------------

GREEK_REF = re.compile(r"^([1-3][A-Z][a-z]|[A-Z][a-z]{2})\.(\d+)\.(\d+)(?:\[(\d+)\.(\d+)\]|\{(\d+)\.(\d+)\})?$")


def greek_class(code):
    """A lexicon grammar class ("G:N-F", "N:N-M-P", "G:V") from a word's code."""
    parts = code.split("-")
    pos = parts[0]
    name = parts[-1] if len(parts) > 1 and parts[-1] in ("P", "L", "T", "PG", "LG", "TG", "G") else ""
    gender = ""
    if pos in ("N", "A") and len(parts) > 1 and re.fullmatch(r"[NGDAV][SP][MFN]", parts[1]):
        gender = parts[1][2]
    if name and pos == "N":
        return f"N:N-{gender}-{name}"
    if pos == "N":
        return f"G:N-{gender}" if gender else "G:N"
    if pos in ("PRT", "CONJ", "ADV") and len(parts) > 1 and parts[1].isalpha():
        return f"G:{pos}-{parts[1]}"
    return f"G:{pos}"


def merge_classes(counter):
    """The classes of one id, most frequent first; noun genders combined."""
    nouns = collections.defaultdict(set)
    merged = collections.Counter()
    for cls, n in counter.items():
        m = re.match(r"(G:N)-([MFN])$", cls)
        if m:
            nouns[m.group(1)].add(m.group(2))
            merged["G:N-*"] += n
        else:
            merged[cls] += n
    out = []
    for cls, _n in sorted(merged.items(), key=lambda kv: (-kv[1], kv[0]))[:2]:
        if cls == "G:N-*":
            cls = "G:N-" + "/".join(g for g in "MFN" if g in nouns["G:N"])
        out.append(cls)
    return " / ".join(out)


def greek_verses(source, stats):
    path = sd.source_path(source, "original", "stepbible-tagnt-tr", "TAGNT-TR-raw.tsv.zst")
    verses = collections.OrderedDict()
    lexicon = collections.defaultdict(lambda: {"forms": collections.Counter(), "classes": collections.Counter()})
    for line in sd.read_zst_text(path).split("\n"):
        if not line.strip():
            continue
        cols = line.rstrip("\r").split("\t")
        ref = cols[0].split("#")[0]
        m = GREEK_REF.match(ref)
        if not m or m.group(1) not in sd.STEP_INDEX:
            raise SystemExit(f"TAGNT: unexpected reference {cols[0]!r}")
        book = sd.STEP_INDEX[m.group(1)]
        chapter, verse = int(m.group(2)), int(m.group(3))
        if m.group(4):  # the KJV's numbering, where it differs
            chapter, verse = int(m.group(4)), int(m.group(5))
            stats["greek words renumbered to the KJV"] += 1
        if not sd.in_kjv_grid(book, chapter, verse):
            stats["greek words off the KJV grid"] += 1
        word, _, translit = cols[1].partition(" (")
        translit = translit.rstrip(")").strip()
        ids, codes = [], []
        for part in cols[3].split(" + "):
            i, _, code = part.partition("=")
            ids.append(i.strip())
            codes.append(code.strip())
        editions = cols[5].split("+")
        kjv_only = not any(e.startswith(("NA28", "NA27")) for e in editions)
        lemmas = [p.partition("=") for p in cols[4].split(" + ")]
        for n, i in enumerate(ids):
            lexicon[i]["classes"][greek_class(codes[n])] += 1
            if len(lemmas) == len(ids):
                lemma, _, gloss = lemmas[n]
                lexicon[i]["forms"][(lemma.strip(), gloss.strip())] += 1
        fields = [word.strip(), translit, cols[2].strip(), " ".join(ids), " + ".join(codes)]
        if kjv_only:
            fields.append("k")
        verses.setdefault((book, chapter, verse), []).append(fields)
        stats["greek words"] += 1
    return sorted(verses.items()), lexicon


# --- the text --------------------------------------------------------------------

def build(source):
    stats = collections.Counter()
    tbesh = Tbesh(source)
    heb_strongs = hebrew_strongs(source)
    grk_strongs = greek_strongs(source)
    morph = read_morph(sd.source_path(source, "original", "stepbible", TEHMC))
    morph.update(read_morph(sd.source_path(source, "original", "stepbible", TEGMC)))

    ot = hebrew_verses(source, tbesh, stats)
    nt, greek_lexicon = greek_verses(source, stats)

    out = ["tolvane-original 1", "#morph"]
    for code, desc in morph.items():
        out.append(f"{code}\t{desc}")

    out.append("#lexicon")
    lexicon = {}

    def number_of(id_):
        return int(re.match(r"[GH](\d+)", id_).group(1))

    # TBESH's longer meanings come from the Abridged BDB, whose owner asks to
    # be asked before they are used: the definition stays empty and Strong's
    # public-domain text stands in field 7.
    for d, cols in tbesh.rows.items():
        lexicon[d] = [d, cols[3].strip(), cols[4].strip(), cols[5].strip(), cols[6].strip(),
                      "", heb_strongs.get(number_of(d), "")]
    used = {i.strip("{}") for _ref, lines in ot for line in lines for i in line[3].split()}
    for e in sorted(used):
        if e in lexicon or e not in tbesh.senses:
            continue
        senses = tbesh.senses[e]
        rows = [tbesh.rows[d] for d in senses]
        grammar = " / ".join(dict.fromkeys(r[5].strip() for r in rows))
        gloss = "; ".join(dict.fromkeys(r[6].strip() for r in rows))
        listing = US.join(f"{d}: {r[6].strip()}" for d, r in zip(senses, rows))
        lexicon[e] = [e, rows[0][3].strip(), rows[0][4].strip(), grammar, gloss, listing,
                      heb_strongs.get(number_of(e), "")]
        stats["lexicon lines for numbers with several senses"] += 1
    for i, info in greek_lexicon.items():
        if i in lexicon:
            continue
        forms = info["forms"]
        (lemma, gloss), _n = min(forms.items(), key=lambda kv: (-kv[1], kv[0])) if forms else (("", ""), 0)
        translit, body = grk_strongs.get(number_of(i), ("", ""))
        lexicon[i] = [i, lemma, translit, merge_classes(info["classes"]), gloss, "", body]
    for key in sorted(lexicon):
        out.append("\t".join(f.replace("\t", " ").replace("\n", US) for f in lexicon[key]))
    stats["lexicon lines"] = len(lexicon)

    out.append("#words")
    described = missing = 0
    for (book, chapter, verse), lines in ot + nt:
        out.append(f"={book} {chapter} {verse}")
        for fields in lines:
            out.append("\t".join(fields))
            code = fields[4]
            segs = code.split(" + ") if " + " in code else [code[:1] + s if n else s
                                                            for n, s in enumerate(code.split("/"))]
            for s in segs:
                if s in morph:
                    described += 1
                else:
                    missing += 1
    stats["verse lines"] = len(ot) + len(nt)
    stats["morphology codes"] = len(morph)
    stats["word codes described"] = described
    stats["word codes not in the tables"] = missing
    return "\n".join(out) + "\n", stats


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--source", default=sd.DEFAULT_SOURCE)
    ap.add_argument("--out", default=os.path.join(sd.ROOT, "data", "original", "original.zst"))
    args = ap.parse_args(argv)
    text, stats = build(args.source)
    size = sd.write_zst(args.out, text)
    sd.report("original", text_bytes=size, compressed_bytes=os.path.getsize(args.out), **dict(sorted(stats.items())))


if __name__ == "__main__":
    main(sys.argv[1:])
