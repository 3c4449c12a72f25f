/*
 * Checks how `Item` and its nested records and enums are read from JSON and written back. The same
 * records go through several readers: feed values, whose errors carry no position, and stored
 * text, whose errors end in a line and column; the enums are also read from parsed trees. Table
 * rows pair an input with either the JSON written back after a successful read or the full error
 * text, so one row covers reader and writer together. The last tests build items in memory to pin
 * which members are written, their order, and how a display title is chosen.
 */
#include "core/records/item.h"
#include "core/records/enum_tree.h"

#include <gtest/gtest.h>

#include "tests/records/cases.h"

namespace tolvane::records {
namespace {

using testing::Case;

// An item with only its required keys, in declared order, and `extra`.
std::string item(std::string_view extra = "", std::string_view anchors = "[]", std::string_view files = "[]") {
  // `extra` lands directly after the value of `files`, so a non-empty one has to bring its own
  // leading comma, as in `,"pages":[]`. Doubled braces are literal braces to fmt; the three single
  // pairs take anchors, files and extra in that order. With the defaults the result is 119
  // characters long, which the column checks on stored text build on.
  return fmt::format(
      R"({{"uid":"i","seq":1,"kind":"note","title":"","status":"ready","capturedAt":1,"unreviewed":false,)"
      R"("anchors":{},"files":{}{}}})",
      anchors, files, extra);
}
std::string with_anchors(std::string_view anchors) { return item("", anchors); }
// `files` is the third parameter, so the two before it have to be spelled out with their default
// values.
std::string with_files(std::string_view files) { return item("", "[]", files); }

// Shared tail of the unknown-variant message for a status. The names are listed in the order the
// error prints them, so a status added to the enum has to be added here in the same place.
constexpr std::string_view SEVEN_STATUSES =
    "expected one of `recording`, `uploading`, `waiting`, `processing`, `review`, `ready`, `error`";
// The order matters twice: the error prints it, and the zero-based place of a name is also the
// enum's number. `photoMarked` stands sixth here and is checked as 5 further down.
constexpr std::string_view TEN_ROLES =
    "expected one of `audio`, `audioPart`, `uploadPart`, `original`, `photo`, `photoMarked`, `thumbnail`, "
    "`text`, `chat`, `export`";

// A bad value is reported before a missing key: the row with status `done` also lacks
// `capturedAt`, yet the variant error wins. Null means absent for optional members such as `text`,
// `details` and `error`, but `title` and `pages` refuse it, although `pages` may be left out.
// Unknown keys are skipped, even when they repeat with values of different types.
TEST(RecordsItem, ReadsFeedValues) {
  const std::string minimal = item();
  // In array form a member's position stands in for its key, and optional members may be missing
  // from the end. The length in the error is then the index of the first required member not
  // reached, not the number of elements given. `["i",1]` has two elements but reports 3, because
  // slot 2 may be absent and `kind` in slot 3 may not. Ten elements report 17, the slot of
  // `capturedAt`, and `["t"]` as details reports 3, the slot of `startedAt`.
  const Case cases[] = {
      {minimal, minimal},
      {R"({"uid":"i","seq":1,"kind":"note","title":"","status":"ready","capturedAt":1,"unreviewed":false,"anchors":[]})",
       "missing field `files`"},
      {R"({"uid":"i","seq":1,"kind":"note","status":"ready","capturedAt":1,"unreviewed":false,"anchors":[]})",
       "missing field `title`"},
      {item(R"(,"text":null,"details":null,"error":null,"pages":[])"), minimal},
      {R"({"uid":"i","seq":1,"kind":"note","title":null})", "invalid type: unit value, expected a string"},
      {item(R"(,"pages":null)"), "invalid type: unit value, expected a sequence"},
      {item(R"(,"createdAt":5,"createdAt":"x","type":"item")"), minimal},
      {R"({"uid":"i","seq":1,"kind":"Sermon"})",
       "unknown variant `Sermon`, expected one of `sermon`, `handwritten`, `slide`, `page`, `note`"},
      {R"({"uid":"i","seq":1,"kind":0})", "invalid type: integer `0`, expected string or map"},
      {R"({"uid":"i","seq":1,"kind":"note","title":"","status":"done"})",
       fmt::format("unknown variant `done`, {}", SEVEN_STATUSES)},
      {R"({"uid":"i","seq":1,"kind":"note","title":"","status":"ready","unreviewed":1})",
       "invalid type: integer `1`, expected a boolean"},
      {item(R"(,"offsetMs":-5)"), "invalid value: integer `-5`, expected u64"},
      {R"({"uid":"i","seq":1,"kind":{"sermon":null},"title":"","status":{"error":{}},"capturedAt":1,"unreviewed":true,"anchors":[],"files":[]})",
       R"({"uid":"i","seq":1,"kind":"sermon","title":"","status":"error","capturedAt":1,"unreviewed":true,"anchors":[],"files":[]})"},
      // Anchors: verse ids are only range-checked; a bad one anywhere stops the item.
      {with_anchors(R"([{"from":4294967296,"to":1,"origin":"user"}])"),
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"uid":"i","seq":1,"kind":"note","title":"","status":"ready","capturedAt":1,"unreviewed":false,)"
       R"("anchors":[{"from":99999999,"to":1,"origin":"user","atMs":null,"page":null},[1001,1003,"model"]],"files":[]})",
       R"({"uid":"i","seq":1,"kind":"note","title":"","status":"ready","capturedAt":1,"unreviewed":false,)"
       R"("anchors":[{"from":99999999,"to":1,"origin":"user"},{"from":1001,"to":1003,"origin":"model"}],"files":[]})"},
      {with_anchors(R"([[1,1,"user"],[1,1,"user"],{"from":1,"to":1}])"), "missing field `origin`"},
      {with_anchors(R"([[1,1,"model",null,null,6]])"), "invalid length 6, expected 5 elements in sequence"},
      {with_anchors(R"([[1]])"), "invalid length 1, expected struct Anchor with 5 elements"},
      {with_anchors(R"([{"from":1,"to":1,"origin":"Typed"}])"),
       "unknown variant `Typed`, expected one of `user`, `typed`, `model`"},
      // Files.
      {with_files(R"([{"uid":"f","role":"audio","contentType":"audio/mp4","bytes":1}])"), "missing field `url`"},
      {with_files(R"([{"uid":"f","role":"Photo","contentType":"","bytes":1,"url":""}])"),
       fmt::format("unknown variant `Photo`, {}", TEN_ROLES)},
      {R"({"uid":"i","seq":1,"kind":"page","title":"","status":"ready","capturedAt":1,"unreviewed":false,"anchors":[],)"
       R"("files":[{"uid":"f","role":"photoMarked","contentType":"image/jpeg","bytes":1,"url":""}]})",
       R"({"uid":"i","seq":1,"kind":"page","title":"","status":"ready","capturedAt":1,"unreviewed":false,"anchors":[],)"
       R"("files":[{"uid":"f","role":"photoMarked","contentType":"image/jpeg","bytes":1,"url":""}]})"},
      {with_files(R"([["f","text","text/plain",3,"u",null]])"),
       with_files(R"([{"uid":"f","role":"text","contentType":"text/plain","bytes":3,"url":"u"}])")},
      // Details.
      {item(R"(,"details":{"startedAt":5})"), R"({"uid":"i","seq":1,"kind":"note","title":"","status":"ready","details":{"startedAt":5},"capturedAt":1,"unreviewed":false,"anchors":[],"files":[]})"},
      {item(R"(,"details":{})"), "missing field `startedAt`"},
      {item(R"(,"details":["t"])"), "invalid length 3, expected struct ItemDetails with 5 elements"},
      {item(R"(,"details":"x")"), "invalid type: string \"x\", expected struct ItemDetails"},
      // Pages are read by the photo-page reader; in the buffered form a long
      // point array is a length error.
      {item(R"(,"pages":[{"page":1,"useWholePage":true,"focus":[],"marks":[{"points":[[1,2,3]],"pen":"p","color":"c","width":1}]}])"),
       "invalid length 3, expected 2 elements in sequence"},
      {item(R"(,"pages":[{"page":1,"useWholePage":true}])"), "missing field `focus`"},
      // Array forms.
      {R"(["i",1])", "invalid length 3, expected struct Item with 24 elements"},
      {R"(["i",1,null,"note","t","ready",null,null,null,null])", "invalid length 17, expected struct Item with 24 elements"},
      {R"(["i",1,null,"note","t","ready",null,null,null,null,null,null,null,null,null,null,null,7,null,true,[],[]])",
       R"({"uid":"i","seq":1,"kind":"note","title":"t","status":"ready","capturedAt":7,"unreviewed":true,"anchors":[],"files":[]})"},
      {R"(["i",1,null,"note","t","ready",null,null,null,null,null,null,null,null,null,null,null,7,null,true,[],[],null])",
       "invalid type: unit value, expected a sequence"},
  };
  testing::check_cases(cases, testing::buffered_reader([](auto&& v) {
                         // Forwarding keeps the value category, so `from_feed` receives an lvalue
                         // or an rvalue just as the reader hands it over.
                         return Item::from_feed(std::forward<decltype(v)>(v));
                       }));
}

// Takes one required key away at a time and expects the error to name exactly that key. A new
// required member of `Item` belongs in this list as well as in `item()`.
TEST(RecordsItem, EachRequiredKeyIsMissedByName) {
  for (std::string_view key : {"uid", "seq", "kind", "title", "status", "capturedAt", "unreviewed", "anchors", "files"}) {
    // Parsed afresh on each pass, because the erase below changes the tree and a shared one would
    // lose more keys with every round.
    json::Value v = json::parse(item()).value();
    std::erase_if(v.members, [&](const json::Member& m) { return m.key == key; });
    EXPECT_EQ(Item::from_feed(v).error().full(), fmt::format("missing field `{}`", key));
  }
}

// Whitespace around the document is accepted, but anything else after it is an error at its own
// column: with 119 characters of JSON and one space, the stray `x` is at column 121. A missing key
// is reported at the closing brace, column 19 for `{"uid":"i","seq":1}`.
TEST(RecordsItem, ReadsStoredText) {
  const std::string minimal = item();
  // Two rows differ from the feed. A number as `kind` gives `expected value` here, not an invalid
  // type, and a 25th array element is trailing characters, not a length error. The value of an
  // unknown key is skipped but must still be well-formed: the `}` inside `"x":[1,}` stops the read
  // at column 48.
  const Case cases[] = {
      {minimal, minimal},
      {"\n  " + minimal + " \r\n\t", minimal},
      {minimal + " x", fmt::format("trailing characters at line 1 column {}", minimal.size() + 2)},
      {minimal + " {", fmt::format("trailing characters at line 1 column {}", minimal.size() + 2)},
      {R"({"uid":"i","seq":1})", "missing field `kind` at line 1 column 19"},
      {"{\n  \"uid\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 10"},
      {R"({"uid":"i","seq":1,"kind":0})", "expected value at line 1 column 27"},
      {R"({"uid":"i","seq":1,"kind":{"note":{}}})", "invalid type: map, expected unit at line 1 column 36"},
      {R"({"uid":"i","seq":1,"kind":{"note":null},"x":[1,}})", "expected value at line 1 column 48"},
      {R"({"uid":"i","seq":1,"kind":{}})", "expected value at line 1 column 28"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"(["i",1,null,"note","t","ready",null,null,null,null,null,null,null,null,null,null,null,7,null,true,[],[],[],null,  "x"])",
       "trailing characters at line 1 column 117"},
  };
  testing::check_cases(cases, testing::text_reader<Item>());
}

TEST(RecordsItem, NestedRecordsReadFromText) {
  // Members may come in any order and are written back in declared order. A rejected enum name is
  // reported at its closing quote, so `"Model"`, which fills columns 27 to 33, gives column 33. A
  // sixth element is reported where it starts, whereas the feed reader counts the whole array and
  // reports length 6.
  const Case anchors[] = {
      {R"({"from":1001,"to":1003,"origin":"typed"})", R"({"from":1001,"to":1003,"origin":"typed"})"},
      {R"({"page":2,"atMs":9,"origin":{"model" : null},"to":2,"from":1})",
       R"({"from":1,"to":2,"origin":"model","atMs":9,"page":2})"},
      {R"({"from":1,"to":2,"origin":{"model":{}}})", "invalid type: map, expected unit at line 1 column 37"},
      {R"({"from":1,"to":2,"origin":"Model"})",
       "unknown variant `Model`, expected one of `user`, `typed`, `model` at line 1 column 33"},
      {R"({"from":1,"to":2,"origin":2})", "expected value at line 1 column 27"},
      {R"([1,2])", "invalid length 2, expected struct Anchor with 5 elements at line 1 column 5"},
      {R"([1,2,"user",null,null,9])", "trailing characters at line 1 column 23"},
  };
  testing::check_cases(anchors, testing::text_reader<Anchor>());
  // `startedAt` is the one required member in these rows; the title alone is not enough.
  const Case details[] = {
      {R"({"endedAt":9,"startedAt":1,"from":"Church","speaker":"S","title":"T"})",
       R"({"title":"T","speaker":"S","from":"Church","startedAt":1,"endedAt":9})"},
      {R"({"title":"T"})", "missing field `startedAt` at line 1 column 13"},
  };
  testing::check_cases(details, testing::text_reader<ItemDetails>());
  // Zero bytes and an empty url are accepted. A fraction is refused for an integer member instead
  // of being rounded, with the column at the number's last digit.
  const Case files[] = {
      {R"({"uid":"f","role":"audioPart","contentType":"audio/aac","bytes":0,"url":"","durationMs":30000})",
       R"({"uid":"f","role":"audioPart","contentType":"audio/aac","bytes":0,"url":"","durationMs":30000})"},
      {R"({"uid":"f","role":"audio","contentType":"a","bytes":1.5,"url":""})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 55"},
  };
  testing::check_cases(files, testing::text_reader<FileRef>());
}

// An enum value is read either from its plain name or from a map with the name as key and null as
// value. Names are case-sensitive.
TEST(RecordsItem, EnumsReadAndWriteTheirTexts) {
  EXPECT_EQ(from_json<FileRole>(R"("photoMarked")").value(), FileRole::PhotoMarked);
  // Pins the number as well as the name, so inserting a role before this one fails here even if
  // every text still matches.
  EXPECT_EQ(static_cast<int>(FileRole::PhotoMarked), 5);
  EXPECT_EQ(from_json<FileRole>(R"("Photo")").error().full(),
            fmt::format("unknown variant `Photo`, {} at line 1 column 7", TEN_ROLES));
  EXPECT_EQ(from_json<AnchorOrigin>(R"( {"model": null} )").value(), AnchorOrigin::Model);
  EXPECT_EQ(from_json<AnchorOrigin>(R"(3)").error().full(), "expected value at line 1 column 1");
  EXPECT_EQ(from_json<ItemStatus>(R"("review")").value(), ItemStatus::Review);
  EXPECT_EQ(from_value<ItemKind>(json::string_value("slide")).value(), ItemKind::Slide);
  // An empty map is not accepted in place of null when reading from a tree. The feed reader is
  // looser: its table reads `{"error":{}}` as a status.
  EXPECT_EQ(from_value<ItemKind>(json::parse(R"({"note":{}})").value()).error().full(),
            "invalid type: map, expected unit");
  EXPECT_EQ(from_value<ItemKind>(json::parse(R"({"note":null})").value()).value(), ItemKind::Note);
  // The tree reader names the type it found, while the text reader answers a bare number with
  // `expected value`, as checked for `AnchorOrigin` above.
  EXPECT_EQ(from_value<ItemKind>(json::parse("5").value()).error().full(),
            "invalid type: integer `5`, expected string or map");
  EXPECT_EQ(json::dump(to_value(ItemKind::Handwritten)), R"("handwritten")");
  EXPECT_EQ(to_json(FileRole::UploadPart), R"("uploadPart")");
  EXPECT_EQ(to_json(ItemStatus::Error), R"("error")");
  EXPECT_EQ(json::dump(to_value(AnchorOrigin::Typed)), R"("typed")");
}

// Unset optional members are left out instead of being written as null, while required ones are
// written even when empty, false or zero.
TEST(RecordsItem, WritesOnlyWhatIsSet) {
  Item it;
  it.uid = "i";
  it.seq = 1;
  it.captured_at = 1;
  // Just three members are set, so this also pins the defaults of a new `Item`: kind `note`,
  // status `ready`, an empty title, `unreviewed` false and empty lists.
  EXPECT_EQ(it.to_json(), item());
  it.pages.push_back(PhotoPage{.page = 1, .use_whole_page = true, .focus = {}, .printed_page = {}, .marks = {}});
  it.error = "e";
  // `error` is set after `pages` and also comes after it in the output, but the declared order
  // decides that: they are slots 22 and 23. Inside the page, the empty `focus` and `marks` are
  // still written, and only the unset `printedPage` is dropped.
  EXPECT_EQ(it.to_json(), item(R"(,"pages":[{"page":1,"useWholePage":true,"focus":[],"marks":[]}],"error":"e")"));
  // The tree writer and the direct text writer have to agree byte for byte, so a member added to
  // one must be added to the other in the same place.
  EXPECT_EQ(json::dump(it.to_value()), it.to_json());
  Anchor a{.from = 1001, .to = 1001, .origin = AnchorOrigin::User, .at_ms = {}, .page = {}};
  EXPECT_EQ(a.to_json(), R"({"from":1001,"to":1001,"origin":"user"})");
  // The same anchor twice gives two entries; the list is written as it stands, without merging
  // duplicates.
  EXPECT_EQ(json::dump(anchors_to_value({a, a})), "[" + a.to_json() + "," + a.to_json() + "]");
  ItemDetails d{.title = {}, .speaker = "S", .from = {}, .started_at = 3, .ended_at = {}};
  EXPECT_EQ(json::dump(d.to_value()), R"({"speaker":"S","startedAt":3})");
  // Indexes count from zero in declared order and match the array form, where the value after the
  // 22nd element is read as `pages`. An unknown key has no index.
  EXPECT_EQ(Item::field_of("pages"), 22u);
  EXPECT_EQ(Item::field_of("createdAt"), std::nullopt);
}

// The title comes first, then the title in the details, each trimmed and passed over when blank.
// Only a note falls back to its text: a slide with text but no title gets nothing. The text gives
// its first non-blank line, without leading markers such as `#`, `>`, `-` and `*`.
TEST(RecordsItem, DisplayTitles) {
  struct {
    ItemKind kind;
    std::string title;
    std::optional<std::string> details_title;
    std::optional<std::string> text;
    // No title and an empty title are different results. Blank text gives `nullopt`, but a first
    // line of `###` is not blank, so it is chosen, stripped to an empty string, and the line after
    // it is not tried.
    std::optional<std::string> want;
  } cases[] = {
      {ItemKind::Sermon, "  Sunday \u3000", {}, {}, "Sunday"},
      {ItemKind::Sermon, "", " Grace ", {}, "Grace"},
      {ItemKind::Note, " ", " From details ", "# body", "From details"},
      {ItemKind::Slide, "", {}, {}, std::nullopt},
      {ItemKind::Slide, "", "  ", "text", std::nullopt},
      {ItemKind::Note, "   ", {}, " \n## The heading words\nmore lines", "The heading words"},
      {ItemKind::Note, "", {}, "\r\n \t\r\n> - * quote  \r\nnext", "quote"},
      {ItemKind::Note, "", {}, std::string(58, 'a') + " bb", std::string(58, 'a') + "\u2026"},
      {ItemKind::Note, "", {}, std::string(60, 'a'), std::string(60, 'a')},
      {ItemKind::Note, "", {}, "# " + std::string(60, 'a'), std::string(60, 'a')},
      {ItemKind::Note, "", {}, [] {
         std::string s;
         // The limit of 60 counts characters, not bytes. These 61 characters take two bytes each
         // and are one too many, so 59 are kept and the ellipsis makes 60. With 58 letters, a
         // space and `bb`, the cut falls after the space, which is trimmed, leaving 58 letters and
         // the ellipsis. The marker `# ` is removed before counting, so 60 letters behind it still
         // fit.
         for (int i = 0; i < 61; ++i) s += "\u00e9";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 59; ++i) s += "\u00e9";
         return s + "\u2026";
       }()},
      {ItemKind::Note, "", {}, "\n###\nsecond", ""},
      {ItemKind::Note, "", {}, "", std::nullopt},
      {ItemKind::Note, "", {}, " \n\t\n ", std::nullopt},
      {ItemKind::Note, "", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Item it;
    it.kind = c.kind;
    it.title = c.title;
    // Details are attached only when the row has a title for them, so the other rows cover an item
    // with no details at all.
    if (c.details_title) it.details = ItemDetails{.title = c.details_title, .speaker = {}, .from = {}, .started_at = 0, .ended_at = {}};
    it.text = c.text;
    EXPECT_EQ(it.display_title(), c.want) << c.title << " / " << c.text.value_or("(none)");
  }
}

}  // namespace
}  // namespace tolvane::records
