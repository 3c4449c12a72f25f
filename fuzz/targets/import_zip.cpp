// A ZIP archive (of USFM files, an XML document or a SWORD module)
// imported through the driver, as the command line does.
#include "fuzz/checks.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  fuzz::import_file_and_check("input.zip", data, size);
  return 0;
}
