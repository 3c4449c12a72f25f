// The built-in translation files, copied into the program by the assembler
// so that the compiler never sees megabytes of literals. The include path
// points at data/ (see core/CMakeLists.txt).

#define EMBED(name, file)            \
  .global name;                      \
  .type name, @object;               \
  .balign 16;                        \
name:                                \
  .incbin file;                      \
  .global name##_end;                \
  .type name##_end, @object;         \
name##_end:                          \
  .byte 0

  .section .rodata.tolvane_bundled, "a", @progbits
EMBED(tolvane_bundled_kjv, "translations/kjv.bbl")
EMBED(tolvane_bundled_web, "translations/web.bbl")
EMBED(tolvane_bundled_bsb, "translations/bsb.bbl")
EMBED(tolvane_bundled_asv, "translations/asv.bbl")
EMBED(tolvane_bundled_ylt, "translations/ylt.bbl")
EMBED(tolvane_bundled_dby, "translations/dby.bbl")
EMBED(tolvane_bundled_wbs, "translations/wbs.bbl")
EMBED(tolvane_bundled_names, "names/names.zst")
EMBED(tolvane_bundled_original, "original/original.zst")
EMBED(tolvane_bundled_crossrefs, "crossrefs/crossrefs.zst")

  .section .note.GNU-stack, "", @progbits
