#include "core/search/index.h"

#include "core/model.h"

namespace tolvane::search {

SearchIndex SearchIndex::build(const model::Translation& /*translation*/) { return SearchIndex{}; }

}  // namespace tolvane::search
