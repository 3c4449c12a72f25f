/*
 * Checks the path from a shortcut's text to the key that triggers it. Chord texts are parsed and
 * printed back, the table of shortcuts is checked for consistency, and bindings() is run with and
 * without overrides. The order of its result matters as much as its content: chords with more
 * modifiers come first, and ties keep the table's order. An override that is empty or does not
 * parse leaves its row unbound.
 */
#include "app/actions/keymap.h"

#include <gtest/gtest.h>

#include <set>

namespace tolvane::keymap {

// Readable failures.
void PrintTo(const Chord& c, std::ostream* os) { *os << c.spec(); }
// GoogleTest finds the printers by argument-dependent lookup, so they have to stand in the
// namespace of Chord and Binding, outside the unnamed one.
void PrintTo(const Binding& b, std::ostream* os) { *os << b.chord.spec() << " -> " << b.action; }

namespace {

using actions::Action;
using ui::Key;

// Returns an optional so that a table row can hold either a chord or nullopt and be compared
// directly with what parse() gives.
std::optional<Chord> chord_of(bool ctrl, bool alt, bool shift, bool cmd, Key key) {
  return Chord{ctrl, alt, shift, cmd, key};
}

// An unknown id fails the test but still returns the first row, because the callers need a valid
// reference to carry on with.
const Shortcut& row(std::string_view id) {
  for (const Shortcut& s : SHORTCUTS)
    if (s.id == id) return s;
  ADD_FAILURE() << "no row " << id;
  return SHORTCUTS[0];
}

// Turns bindings back into row ids by comparing actions, keeping the order of the bindings. A
// fixed row has no action, so it never matches.
std::vector<std::string_view> ids(const std::vector<Binding>& bs) {
  std::vector<std::string_view> out;
  for (const Binding& b : bs) {
    for (const Shortcut& s : SHORTCUTS)
      if (action(s.id) == b.action) out.push_back(s.id);
  }
  return out;
}

TEST(KeymapChord, ParseAndSpec) {
  struct Case {
    std::string_view text;
    std::optional<Chord> want;
    std::string_view spec;  // of the parsed chord
  };
  const Case cases[] = {
      {"cmd+K", chord_of(false, false, false, true, Key::K), "cmd+K"},
      {"shift+cmd+C", chord_of(false, false, true, true, Key::C), "shift+cmd+C"},
      {"ctrl+cmd+F", chord_of(true, false, false, true, Key::F), "ctrl+cmd+F"},
      {"N", chord_of(false, false, false, false, Key::N), "N"},
      {"cmd+Plus", chord_of(false, false, false, true, Key::Plus), "cmd+Plus"},
      {"alt+Left", chord_of(false, true, false, false, Key::ArrowLeft), "alt+Left"},
      {"ctrl+alt+shift+cmd+F35", chord_of(true, true, true, true, Key::F35), "ctrl+alt+shift+cmd+F35"},
      // Modifiers in any order, repeated, or after the key.
      {"cmd+shift+cmd+K", chord_of(false, false, true, true, Key::K), "shift+cmd+K"},
      {"K+cmd", chord_of(false, false, false, true, Key::K), "cmd+K"},
      // The last key wins; lower-case letters are accepted.
      {"cmd+K+L", chord_of(false, false, false, true, Key::L), "cmd+L"},
      {"cmd+k", chord_of(false, false, false, true, Key::K), "cmd+K"},
      {"0", chord_of(false, false, false, false, Key::Num0), "0"},
      // Nothing to bind.
      {"", std::nullopt, ""},
      {"cmd", std::nullopt, ""},
      {"cmd+", std::nullopt, ""},
      {"cmd++", std::nullopt, ""},
      {"cmd+Nope", std::nullopt, ""},
      {" cmd+K", std::nullopt, ""},
      // A capitalised modifier word is not a modifier, and must not leave
      // the bare key bound.
      {"Cmd+K", std::nullopt, ""},
      {"shift+CMD+K", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = Chord::parse(c.text);
    EXPECT_EQ(got, c.want);
    // The spec is compared only for chords that parsed; the empty text in the other rows is a
    // filler.
    if (got) {
      EXPECT_EQ(got->spec(), c.spec);
    }
  }
}

TEST(KeymapChord, EveryKeyRoundTripsThroughItsText) {
  // Walks the keys by number, which needs the enum to run from 0 to KEY_COUNT - 1 without gaps.
  // Each key is tried bare and with all four modifiers.
  for (std::size_t i = 0; i < ui::KEY_COUNT; ++i) {
    const Key key = static_cast<Key>(i);
    for (const Chord c : {Chord{.key = key}, Chord{true, true, true, true, key}}) {
      SCOPED_TRACE(c.spec());
      EXPECT_EQ(Chord::parse(c.spec()), c);
    }
  }
}

TEST(KeymapChord, Keycaps) {
  using Caps = std::vector<std::string_view>;
  // The cmd modifier is shown as Ctrl, so shift+cmd+L reads Ctrl, Shift, L. When a chord has both
  // ctrl and cmd, as focus does, ctrl takes the name Ctrl and cmd is shown as Super.
  EXPECT_EQ(row("theme").default_chord->keycaps(), (Caps{"Ctrl", "Shift", "L"}));
  EXPECT_EQ(row("focus").default_chord->keycaps(), (Caps{"Ctrl", "Super", "F"}));
  EXPECT_EQ((Chord{.cmd = true, .key = Key::Equals}).keycaps(), (Caps{"Ctrl", "+"}));
  EXPECT_EQ((Chord{.cmd = true, .key = Key::Minus}).keycaps(), (Caps{"Ctrl", "\u2212"}));
  EXPECT_EQ((Chord{.alt = true, .key = Key::ArrowLeft}).keycaps(), (Caps{"Alt", "\u2190"}));
}

TEST(KeymapTable, RowsAndActions) {
  ASSERT_EQ(SHORTCUTS.size(), 19u);
  std::set<std::string_view> seen;
  int rebindable = 0;
  for (const Shortcut& s : SHORTCUTS) {
    SCOPED_TRACE(s.id);
    // insert() reports false for an id that is already in the set, so this catches duplicates.
    EXPECT_TRUE(seen.insert(s.id).second);
    EXPECT_TRUE(s.group == "Navigate" || s.group == "Verses" || s.group == "View");
    // A row has an action exactly when it can be rebound, and fixed keys
    // exactly when it cannot.
    EXPECT_EQ(action(s.id).has_value(), s.default_chord.has_value());
    EXPECT_EQ(s.keys.empty(), s.default_chord.has_value());
    rebindable += s.default_chord ? 1 : 0;
  }
  // The other six of the 19 rows have fixed keys and cannot be rebound.
  EXPECT_EQ(rebindable, 13);
  EXPECT_EQ(action("search"), Action(Action::Search{}));
  EXPECT_EQ(action("copy"), Action(Action::CopyWithReference{}));
  // Covers a row with fixed keys, ids that name no row, the empty id, and a capitalised id, since
  // ids are matched by exact case.
  for (std::string_view unknown : {"chapter", "size", "nope", "", "Jump"})
    EXPECT_EQ(action(unknown), std::nullopt) << unknown;
}

TEST(KeymapBindings, DefaultsMostModifiersFirst) {
  const auto bs = bindings({});
  // The order is part of the contract. Copy and compare are both on C, and copy, with shift and
  // cmd, has to stand before the bare key.
  const std::vector<std::string_view> want = {"copy", "parallel", "theme",   "focus",   "jump",
                                              "search", "sidebar", "mode",   "red",     "ask",
                                              "note",  "bookmark", "compare"};
  EXPECT_EQ(ids(bs), want);
  ASSERT_EQ(bs.size(), 13u);
  EXPECT_EQ(bs[0], (Binding{{false, false, true, true, Key::C}, Action::CopyWithReference{}}));
  EXPECT_EQ(bs[3], (Binding{{true, false, false, true, Key::F}, Action::ToggleFocusMode{}}));
  EXPECT_EQ(bs[12], (Binding{{.key = Key::C}, Action::Compare{}}));
}

TEST(KeymapBindings, Overrides) {
  const auto defaults = bindings({});

  // An empty text unbinds; dropping the override restores the default.
  Overrides unbound{{"note", ""}};
  // One of the 13 default bindings goes, and the others stay.
  auto bs = bindings(unbound);
  EXPECT_EQ(bs.size(), 12u);
  for (const Binding& b : bs) EXPECT_FALSE(b.action.is<Action::Note>());
  EXPECT_TRUE(keycaps(row("note"), unbound).empty());
  EXPECT_EQ(keycaps(row("note"), {}), (std::vector<std::string_view>{"N"}));

  // A text that does not parse unbinds too; it never falls back.
  Overrides garbled{{"jump", "Cmd+K"}};
  // The capital C keeps "Cmd+K" from parsing, so jump has no chord at all instead of its default.
  EXPECT_EQ(chord(row("jump"), garbled), std::nullopt);
  EXPECT_EQ(bindings(garbled).size(), 12u);

  // Two rows on one chord keep table order: "mode" (row 14) before "theme".
  Overrides same{{"mode", "shift+cmd+L"}};
  bs = bindings(same);
  const auto order = ids(bs);
  // No binding is dropped for sharing a chord. With two modifiers instead of its usual chord, mode
  // moves up from behind sidebar into the leading group.
  ASSERT_EQ(order.size(), 13u);
  EXPECT_EQ((std::vector<std::string_view>(order.begin(), order.begin() + 5)),
            (std::vector<std::string_view>{"copy", "parallel", "mode", "theme", "focus"}));
  EXPECT_EQ(bs[2].chord, bs[3].chord);

  // Overrides for fixed rows and unknown ids change nothing.
  Overrides fixed{{"chapter", "cmd+J"}, {"nope", "cmd+Q"}};
  // Compares the whole list, so a change in order would fail as well as an extra binding.
  EXPECT_EQ(bindings(fixed), defaults);
  EXPECT_EQ(keycaps(row("chapter"), fixed), (std::vector<std::string_view>{"\u2190", "\u2192"}));
  EXPECT_EQ(chord(row("chapter"), {}), std::nullopt);

  // A rebound row shows its new chord.
  EXPECT_EQ(keycaps(row("ask"), {{"ask", "alt+shift+A"}}),
            (std::vector<std::string_view>{"Alt", "Shift", "A"}));
}

}  // namespace
}  // namespace tolvane::keymap
