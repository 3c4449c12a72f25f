#pragma once
// Checks for the texts of synced records that later code turns into paths or
// fetches. Records come from the backend as any text; a uid becomes a file
// or folder name and a url is fetched only through these.

#include <string_view>

#include "core/error.h"

namespace tolvane::records {

// The uid when it can name a file or folder: 1 to 128 bytes of ASCII letters,
// digits, "-" and "_" (random UUIDs and hex digests pass; "..", "/" and the
// empty text do not).
Result<std::string_view> checked_file_name(std::string_view uid);

// The url when it may be fetched: it lies under `trusted_origin` (scheme,
// host and port, such as "https://example.convex.cloud", compared without
// regard to ASCII case) followed by "/" or nothing, and holds no white
// space, control characters or backslashes.
Result<std::string_view> checked_url(std::string_view url, std::string_view trusted_origin);

}  // namespace tolvane::records
