"""A fixed, readable transliteration of pointed Hebrew.

One word part (the text between "/" in the original-language data) at a
time, in the spirit of the STEPBible lexicon's spellings without its
syllable dots: consonants b/v, g, d, h, v, z, ch, t, y, k/kh, l, m, n, s,
p/f, ts, q, r, sh/s, t; aleph and ayin silent; vowels a e i o u from their
points; a vocal sheva is "e" (at the start of the part or after another
sheva); a furtive patah under a final het, ayin or he goes before it; vav
and yod used as vowel letters (and the yod of the ending -av) are not written again. Accents, meteg and
punctuation are dropped. Dagesh forte is not doubled.
"""

CONSONANTS = {
    "\u05d0": "", "\u05d1": "v", "\u05d2": "g", "\u05d3": "d", "\u05d4": "h", "\u05d5": "v",
    "\u05d6": "z", "\u05d7": "ch", "\u05d8": "t", "\u05d9": "y", "\u05da": "kh", "\u05db": "kh",
    "\u05dc": "l", "\u05dd": "m", "\u05de": "m", "\u05df": "n", "\u05e0": "n", "\u05e1": "s",
    "\u05e2": "", "\u05e3": "f", "\u05e4": "f", "\u05e5": "ts", "\u05e6": "ts", "\u05e7": "q",
    "\u05e8": "r", "\u05e9": "sh", "\u05ea": "t",
}
HARD = {"\u05d1": "b", "\u05da": "k", "\u05db": "k", "\u05e3": "p", "\u05e4": "p"}
VOWELS = {
    "\u05b1": "e", "\u05b2": "a", "\u05b3": "o", "\u05b4": "i", "\u05b5": "e", "\u05b6": "e",
    "\u05b7": "a", "\u05b8": "a", "\u05b9": "o", "\u05ba": "o", "\u05bb": "u", "\u05c7": "o",
}
SHEVA, DAGESH, SHIN_DOT, SIN_DOT, PATAH = "\u05b0", "\u05bc", "\u05c1", "\u05c2", "\u05b7"
VAV, YOD, HE, HET, AYIN = "\u05d5", "\u05d9", "\u05d4", "\u05d7", "\u05e2"


def _clusters(part):
    """(consonant, set of marks) for each letter; other characters dropped."""
    out = []
    for ch in part:
        if ch in CONSONANTS:
            out.append([ch, set()])
        elif out and "\u05b0" <= ch <= "\u05c7":
            out[-1][1].add(ch)
    return out


def _vowel(marks):
    for m in sorted(marks):
        if m in VOWELS:
            return VOWELS[m]
    return ""


def transliterate(parts):
    """The transliteration of each part of one word (prefixes, stem,
    suffixes): the rules look across the parts, as the word is read whole."""
    letters = []  # (part index, consonant, marks)
    for n, part in enumerate(parts):
        letters += [(n, c, marks) for c, marks in _clusters(part)]
    out = [[] for _ in parts]
    prev_vowel = ""  # vowel sound of the previous letter ("" for none)
    prev_sheva = False
    for i, (n, c, marks) in enumerate(letters):
        first, last = i == 0, i == len(letters) - 1
        vowel = _vowel(marks)
        if c == VAV and SHEVA not in marks and (first or not (prev_vowel or prev_sheva)):
            # Holam male and shureq: the vav is a vowel.
            if vowel == "o" and not (marks & (set(VOWELS) - {"\u05b9", "\u05ba"})):
                out[n].append("o")
                prev_vowel, prev_sheva = "o", False
                continue
            if DAGESH in marks and not vowel:
                out[n].append("u")
                prev_vowel, prev_sheva = "u", False
                continue
        if c == YOD and not vowel and SHEVA not in marks and prev_vowel in ("i", "e") and not first:
            prev_sheva = False
            continue  # vowel letter
        if (c == YOD and not vowel and not marks and prev_vowel == "a" and i + 2 == len(letters)
                and letters[-1][1] == VAV and not letters[-1][2]):
            continue  # the yod of the ending -av ("his")
        if c == "\u05e9":
            sound = "s" if SIN_DOT in marks else "sh"
        elif DAGESH in marks and c in HARD:
            sound = HARD[c]
        else:
            sound = CONSONANTS[c]
        if last and vowel == "a" and PATAH in marks and (c in (HET, AYIN) or (c == HE and DAGESH in marks)):
            out[n].append("a" + sound)  # furtive patah
            break
        sheva = SHEVA in marks
        if sheva and (first or prev_sheva) and not last:
            vowel = "e"
        out[n].append(sound + vowel)
        prev_vowel = vowel
        prev_sheva = sheva and vowel == ""
    return ["".join(o) for o in out]
