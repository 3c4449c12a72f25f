#!/usr/bin/python3
# Cuts the program's fonts out of the published font files and writes them,
# with their licences, to data/fonts/. Run again after changing a source or an
# instance; the output is committed, so the build never needs the sources.
#
#   tools/make_fonts.py [SOURCE_DIR] [OUT_DIR]
#
# SOURCE_DIR holds Literata 3.103 (variable, regular and italic), Inter 4.001
# (variable, static 500 and 600) and Noto Serif 2.015; it defaults to the
# shared data folder. Needs Debian's python3-fonttools (hence /usr/bin/python3).

import pathlib
import shutil
import sys

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

here = pathlib.Path(__file__).resolve().parent
src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here.parent.parent / "shared" / "data" / "fonts"
if not src.is_dir():
    src = pathlib.Path("/work/shared/data/fonts")
out = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else here.parent / "data" / "fonts"
out.mkdir(parents=True, exist_ok=True)

LITERATA = src / "Literata[opsz,wght].ttf"
LITERATA_ITALIC = src / "Literata-Italic[opsz,wght].ttf"
INTER = src / "InterVariable.ttf"

# Copied unchanged.
COPIES = [
    (LITERATA, "Literata.ttf"),
    (LITERATA_ITALIC, "Literata-Italic.ttf"),
    (INTER, "InterVariable.ttf"),
    (src / "Inter-Medium.ttf", "Inter-Medium.ttf"),
    (src / "Inter-SemiBold.ttf", "Inter-SemiBold.ttf"),
    (src / "Literata-OFL.txt", "Literata-OFL.txt"),
    (src / "Inter-LICENSE.txt", "Inter-LICENSE.txt"),
    (src / "NotoSerif-LICENSE_FONT.txt", "NotoSerif-LICENSE.txt"),
]

# Static instances of the variable files: (source, axis values, output).
INSTANCES = [
    (LITERATA, {"wght": 600, "opsz": 16}, "Literata-SemiBold-16.ttf"),
    (LITERATA, {"wght": 500, "opsz": 14}, "Literata-Medium-14.ttf"),
    (LITERATA, {"wght": 300, "opsz": 48}, "Literata-Light-48.ttf"),
    (LITERATA, {"wght": 400, "opsz": 28}, "Literata-Regular-28.ttf"),
    # Inter's optical size stays at the file's default.
    (INTER, {"wght": 700, "opsz": 14}, "Inter-Bold.ttf"),
]


def instance(source, axes, name):
    font = TTFont(source, recalcTimestamp=False)
    static = instancer.instantiateVariableFont(font, axes, inplace=False)
    static.recalcTimestamp = False
    static.save(out / name)


def punctuation_subset(name):
    # Only the Supplemental Punctuation block, U+2E00 to U+2E5D.
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.recalc_timestamp = False
    font = TTFont(src / "NotoSerif-Regular-2.015.ttf", recalcTimestamp=False)
    sub = subset.Subsetter(options)
    sub.populate(unicodes=range(0x2E00, 0x2E5E))
    sub.subset(font)
    cmap = font.getBestCmap()
    missing = [c for c in range(0x2E00, 0x2E5E) if c not in cmap]
    if missing:
        sys.exit(f"Noto Serif lacks {len(missing)} characters of U+2E00-U+2E5D")
    font.save(out / name)


for source, name in COPIES:
    shutil.copyfile(source, out / name)
for source, axes, name in INSTANCES:
    instance(source, axes, name)
punctuation_subset("NotoSerif-Punctuation.ttf")
print(f"fonts written to {out}")
