/*
 * Binds the photo page records to the shared JSON templates, one line per form. Each call finds
 * its keys in the field tables of schema.h, which must be included for the templates to know these
 * types. Lists and nested records need no code of their own: reading a PhotoPage reads its focus
 * passages and strokes, and each stroke its points.
 */
#include "core/records/page.h"

#include "core/json_tree.h"
#include "core/records/schema.h"

namespace tolvane::records {

json::Ordered Point::to_value() const { return json::to_tree(*this); }
std::string Point::to_json() const { return json::write_text(*this); }
Result<Point> Point::from_json(std::string_view text) { return json::read_text<Point>(text); }
std::optional<std::size_t> Point::field_of(std::string_view name) { return json::field_of<Point>(name); }

json::Ordered Stroke::to_value() const { return json::to_tree(*this); }
std::string Stroke::to_json() const { return json::write_text(*this); }
Result<Stroke> Stroke::from_json(std::string_view text) { return json::read_text<Stroke>(text); }
std::optional<std::size_t> Stroke::field_of(std::string_view name) { return json::field_of<Stroke>(name); }

json::Ordered strokes_to_value(const std::vector<Stroke>& strokes) { return json::to_tree(strokes); }
// The list stands alone here, without a record around it; a stroke that cannot be read fails the
// whole list.
Result<std::vector<Stroke>> strokes_from_json(std::string_view text) {
  return json::read_text<std::vector<Stroke>>(text);
}

json::Ordered FocusPassage::to_value() const { return json::to_tree(*this); }
std::string FocusPassage::to_json() const { return json::write_text(*this); }
Result<FocusPassage> FocusPassage::from_json(std::string_view text) { return json::read_text<FocusPassage>(text); }
std::optional<std::size_t> FocusPassage::field_of(std::string_view name) {
  return json::field_of<FocusPassage>(name);
}

json::Ordered PhotoPage::to_value() const { return json::to_tree(*this); }
std::string PhotoPage::to_json() const { return json::write_text(*this); }
Result<PhotoPage> PhotoPage::from_json(std::string_view text) { return json::read_text<PhotoPage>(text); }
std::optional<std::size_t> PhotoPage::field_of(std::string_view name) { return json::field_of<PhotoPage>(name); }

// A PhotoPageText has no JSON methods of its own, as it is read and written inside PhotoText's
// list.
std::optional<std::size_t> PhotoPageText::field_of(std::string_view name) {
  return json::field_of<PhotoPageText>(name);
}

Result<PhotoText> PhotoText::from_json(std::string_view bytes) { return json::read_text<PhotoText>(bytes); }
std::string PhotoText::to_json() const { return json::write_text(*this); }
std::optional<std::size_t> PhotoText::field_of(std::string_view name) { return json::field_of<PhotoText>(name); }

}  // namespace tolvane::records

namespace tolvane::photos {

// The same templates serve this type although it lives in photos, as its table is a json::Schema
// too.
json::Ordered ApprovedPage::to_value() const { return json::to_tree(*this); }
std::string ApprovedPage::to_json() const { return json::write_text(*this); }

}  // namespace tolvane::photos
