#pragma once
// Names the calling thread; Linux keeps 15 bytes of a name.

#include <string_view>

namespace tolvane {

void name_thread(std::string_view name);

}  // namespace tolvane
