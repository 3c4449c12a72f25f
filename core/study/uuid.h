#pragma once
// Random version-4 UUIDs in their 36-character lowercase hyphenated form.

#include <string>

namespace tolvane::study {

std::string random_uuid();

}  // namespace tolvane::study
