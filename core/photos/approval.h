#pragma once
// The user's review of a photo item: the reviewed text of every page, the
// passages, and optionally the source and the title. Its JSON form is the
// payload queued for the backend ("photo_approve") and read back from the
// store, so the keys, their order and the omissions are fixed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/records/item.h"
#include "core/records/page.h"

namespace tolvane::photos {

struct Approval {
  std::string uid;
  std::uint64_t base_seq = 0;  // the item's sequence number the review was made against
  std::vector<ApprovedPage> pages;
  std::vector<records::Anchor> references;
  std::optional<std::string> source_uid;  // left out when none
  std::optional<std::string> title;       // left out when none

  json::Ordered to_value() const;
  // Compact text, the same document as `to_value`.
  std::string to_json() const;
  // An object or an array; only white space may follow the value.
  static Result<Approval> from_json(std::string_view text);

  bool operator==(const Approval&) const = default;
};

}  // namespace tolvane::photos
