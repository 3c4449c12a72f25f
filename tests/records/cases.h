#pragma once
// Table-driven checks for record readers: each case is an input and what
// must come out, either the record written back as JSON text (which checks
// the reading, the defaults and the key order at once) or the error's text.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/json.h"

namespace tolvane::records::testing {

struct Case {
  std::string input;
  std::string want;  // the record written back, or the error's full text
};

using Reader = std::function<Result<std::string>(std::string_view)>;

inline std::string outcome(const Result<std::string>& r) { return r ? *r : r.error().full(); }

inline void check_cases(std::span<const Case> cases, const Reader& read) {
  for (const auto& c : cases) EXPECT_EQ(outcome(read(c.input)), c.want) << "input: " << c.input;
}

// A reader of JSON text through a text reader of T (`T::from_json`).
template <class T>
Reader text_reader() {
  return [](std::string_view in) -> Result<std::string> { return TRY(T::from_json(in)).to_json(); };
}

// A reader of a buffered value by `read`, run on a borrowed and on an owned
// copy of the parsed input; both must agree.
template <class F>
Reader buffered_reader(F read) {
  return [read](std::string_view in) -> Result<std::string> {
    json::Value v = TRY(json::parse(in));
    auto borrowed = read(static_cast<const json::Value&>(v));
    json::Value copy = v;
    auto owned = read(std::move(copy));
    auto text = [](auto& r) -> Result<std::string> {
      if (!r) return std::unexpected(r.error());
      return r->to_json();
    };
    Result<std::string> a = text(borrowed);
    Result<std::string> b = text(owned);
    EXPECT_EQ(outcome(a), outcome(b)) << "borrowed and owned reads differ for " << in;
    return a;
  };
}

}  // namespace tolvane::records::testing
