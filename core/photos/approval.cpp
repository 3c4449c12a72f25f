/*
 * Converts an approval to and from JSON through one field table shared by the three conversions,
 * so the specialisation must stand before the functions that instantiate it.
 */
#include "core/photos/approval.h"

#include "core/json_tree.h"
#include "core/records/schema.h"

namespace tolvane::json {

template <>
struct Schema<photos::Approval> {
  using R = photos::Approval;
  static constexpr std::string_view name = "Approval";
  static constexpr std::string_view expecting = "struct Approval";
  // Keys are spelled apart from the members (`base_seq` is "baseSeq"): renaming a member leaves
  // stored JSON readable, changing a string does not.
  static constexpr auto fields =
      std::tuple{field("uid", &R::uid),           field("baseSeq", &R::base_seq),
                 field("pages", &R::pages),       field("references", &R::references),
                 optional_field("sourceUid", &R::source_uid), optional_field("title", &R::title)};
};

}  // namespace tolvane::json

namespace tolvane::photos {

json::Ordered Approval::to_value() const { return json::to_tree(*this); }
std::string Approval::to_json() const { return json::write_text(*this); }
Result<Approval> Approval::from_json(std::string_view text) { return json::read_text<Approval>(text); }

}  // namespace tolvane::photos
