#pragma once
// What a menu surface builds from its inputs (its rows with their shaped
// text) kept between frames and built again only when one of the inputs it
// was built for changes. The inputs are given as a tuple; the frame's own
// may hold references, so nothing is copied while they stay the same.
//
//   Kept<std::tuple<std::string, float>, Rows> kept;
//   const Rows& rows = kept.get(std::tuple<const std::string&, float>(filter, width),
//                               [&](const Rows* before) { return build(); });

#include <cstddef>
#include <memory>
#include <utility>

namespace tolvane::menus {

template <class Key, class Value>
class Kept {
 public:
  // The value for `inputs`: the kept one when they equal those it was built
  // for, else `build(previous)`'s, where previous is the value kept until
  // now (none the first time), for parts that can be carried over.
  template <class Inputs, class Build>
  const Value& get(const Inputs& inputs, Build&& build) {
    if (!entry_ || !(entry_->key == inputs)) {
      const Value* previous = entry_ ? &entry_->value : nullptr;
      auto next = std::make_shared<const Entry>(Entry{Key(inputs), std::forward<Build>(build)(previous)});
      entry_ = std::move(next);
      ++builds_;
    }
    return entry_->value;
  }
  // How many times the value was built.
  std::size_t builds() const { return builds_; }

 private:
  struct Entry {
    Key key;
    Value value;
  };
  // Shared, so the surface stays copyable and its header needs neither
  // type complete.
  std::shared_ptr<const Entry> entry_;
  std::size_t builds_ = 0;
};

}  // namespace tolvane::menus
