"""Shared helpers of the generators of the study-aid data texts.

The canon (book order, OSIS ids, chapter counts) and the KJV verse grid are
read from core/scripture/books.h and core/scripture/books.cpp, so the generators and the program
never disagree about them. Output is compressed with the zstd command line
at a fixed level in single-thread mode, which makes it byte for byte
reproducible with the same zstd release.
"""
import os
import re
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_SOURCE = "/work/shared/data"
ZSTD_LEVEL = 19

# STEPBible's three-character book abbreviations, in canon order.
STEP_BOOKS = (
    "Gen Exo Lev Num Deu Jos Jdg Rut 1Sa 2Sa 1Ki 2Ki 1Ch 2Ch Ezr Neh Est Job Psa Pro "
    "Ecc Sng Isa Jer Lam Ezk Dan Hos Jol Amo Oba Jon Mic Nam Hab Zep Hag Zec Mal "
    "Mat Mrk Luk Jhn Act Rom 1Co 2Co Gal Eph Php Col 1Th 2Th 1Ti 2Ti Tit Phm Heb Jas "
    "1Pe 2Pe 1Jn 2Jn 3Jn Jud Rev"
).split()
STEP_INDEX = {name: i for i, name in enumerate(STEP_BOOKS)}


def _read(rel):
    with open(os.path.join(ROOT, rel), encoding="utf-8") as f:
        return f.read()


def _books():
    rows = re.findall(
        r'\{"(\w+)", "(\w+)", "([^"]+)", "([^"]+)",\s*\{[^}]*\}, (\d+)\}', _read("core/scripture/books.h")
    )
    if len(rows) != 66:
        raise SystemExit(f"core/scripture/books.h: expected 66 books, found {len(rows)}")
    return [(usfm, osis, name, int(chapters)) for usfm, osis, name, _short, chapters in rows]


def _kjv_verses():
    src = _read("core/scripture/books.cpp")
    m = re.search(r"KJV_VERSES\{\{(.*?)\}\};", src, re.S)
    if not m:
        raise SystemExit("core/scripture/books.cpp: KJV_VERSES not found")
    body = re.sub(r"//[^\n]*", "", m.group(1))
    counts = [int(n) for n in re.findall(r"\d+", body)]
    if len(counts) != 1189:
        raise SystemExit(f"core/scripture/books.cpp: expected 1189 chapters, found {len(counts)}")
    return counts


BOOKS = _books()
OSIS_INDEX = {osis.lower(): i for i, (_u, osis, _n, _c) in enumerate(BOOKS)}
KJV_VERSES = _kjv_verses()
FIRST_CHAPTER = [0]
for _u, _o, _n, _chapters in BOOKS:
    FIRST_CHAPTER.append(FIRST_CHAPTER[-1] + _chapters)


def book_of_osis(osis):
    """0-based book of an OSIS id (ASCII case ignored), or None."""
    return OSIS_INDEX.get(osis.lower())


def in_kjv_grid(book, chapter, verse):
    if not 0 <= book < 66 or not 1 <= chapter <= BOOKS[book][3]:
        return False
    return 1 <= verse <= KJV_VERSES[FIRST_CHAPTER[book] + chapter - 1]


def pack(book, chapter, verse):
    return book << 16 | chapter << 8 | verse


def source_path(source, *parts):
    path = os.path.join(source, *parts)
    if not os.path.exists(path):
        raise SystemExit(f"missing source file {path}")
    return path


def unzstd(path):
    """The decompressed bytes of a .zst file."""
    return subprocess.run(["zstd", "-q", "-dc", path], check=True, capture_output=True).stdout


def read_zst_text(path):
    return unzstd(path).decode("utf-8")


def write_zst(path, text):
    """Writes `text` (UTF-8) as one zstd frame that records its size."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    data = text.encode("utf-8")
    with tempfile.TemporaryDirectory() as tmp:
        plain = os.path.join(tmp, "plain")
        with open(plain, "wb") as f:
            f.write(data)
        packed = os.path.join(tmp, "packed.zst")
        subprocess.run(
            ["zstd", "-q", f"-{ZSTD_LEVEL}", "--single-thread", "--no-progress", "-f", plain, "-o", packed],
            check=True,
        )
        _copy(packed, path)
    return len(data)


def _copy(src, dst):
    tmp = dst + ".tmp"
    with open(src, "rb") as f, open(tmp, "wb") as g:
        g.write(f.read())
    os.replace(tmp, dst)


def report(name, **figures):
    parts = ", ".join(f"{k.replace('_', ' ')} {v:,}" if isinstance(v, int) else f"{k.replace('_', ' ')} {v}"
                      for k, v in figures.items())
    print(f"{name}: {parts}")
