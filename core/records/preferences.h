#pragma once
// The synced appearance and reading preferences.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/records/enum.h"

namespace tolvane::records {

enum class Scheme : std::uint8_t { System, Light, Dark };
inline constexpr std::array<std::string_view, 3> SCHEMES = {"system", "light", "dark"};
constexpr std::span<const std::string_view> variant_names(Scheme) { return SCHEMES; }

enum class Theme : std::uint8_t { Tolvane, Paper, Forest, Oxblood, Plum, Graphite };
inline constexpr std::array<std::string_view, 6> THEMES = {"tolvane", "paper", "forest",
                                                           "oxblood", "plum",  "graphite"};
constexpr std::span<const std::string_view> variant_names(Theme) { return THEMES; }

// Every key is always written and required on reading.
struct Reading {
  std::string translation;
  std::uint16_t size = 0;          // per cent of 20 points
  std::uint16_t line_spacing = 0;  // hundredths of the text size
  std::uint16_t line_length = 0;   // the measure in text sizes × 2.0625
  bool verse_per_line = false;
  bool red_letters = false;
  bool justify = false;
  bool verse_numbers = false;
  bool headings = false;
  bool continuous = false;
  std::vector<std::string> highlight_names;  // in colour order; may be empty

  std::string to_json() const;
  static Result<Reading> from_json(std::string_view text);
  json::Ordered to_value() const;
  static std::optional<std::size_t> field_of(std::string_view name);

  bool operator==(const Reading&) const = default;
};

// No deletedAt: the preferences record is never deleted.
struct Preferences {
  std::string uid;
  std::uint64_t seq = 0;
  std::uint64_t updated_at = 0;  // ms since the epoch
  Scheme scheme = Scheme::System;
  Theme theme = Theme::Tolvane;
  std::optional<Reading> reading;

  static Result<Preferences> from_feed(const json::Value& v);
  static Result<Preferences> from_feed(json::Value&& v);
  std::string to_json() const;
  json::Ordered to_value() const;
  static std::optional<std::size_t> field_of(std::string_view name);

  bool operator==(const Preferences&) const = default;
};

}  // namespace tolvane::records
