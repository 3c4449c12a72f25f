/*
 * Fixes the manifest's exact JSON text, its strict reading and the operations on recording
 * folders: writing, listing, closing, saving details and marking as uploaded. Most tests build a
 * manifest in memory, put it or a damaged text into a temporary folder, run one operation and
 * compare both the returned value and what is on disk. The amending calls read the file, change
 * one thing and write it back, so they need a readable manifest to start from. The exact texts pin
 * key order and layout; a change to either shows up here.
 */
#include "core/recording/manifest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace tolvane::recording {
namespace {

namespace fs = std::filesystem;

// A folder per object, named by process id and counter so that parallel test processes do not
// meet. It cannot be copied, because each copy's destructor would delete the same folder.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            fmt::format("tolvane-manifest-{}-{}", ::getpid(), counter++);
    // A process id can come round again, so leftovers under the same name go first.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Gives the bytes unchanged, and an empty string when the file cannot be opened.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the text can be read back
  // on the next line.
  std::ofstream(path, std::ios::binary) << text;
}

constexpr std::string_view ID = "0b6c2f4e-8a51-4d7e-9c3b-2f1a6e5d4c3b";

// Sets only id and start; the other fields keep their defaults, which the first test below spells
// out as JSON.
Manifest fresh(std::string id, std::int64_t started_at) {
  Manifest m;
  m.id = std::move(id);
  m.started_at = started_at;
  return m;
}

// Fills each optional part but leaves the speaker out, so the expected text shows that an unset
// detail has no key. The quotes in `from` test escaping, and the samples match the chunks: 42,345
// ms × 16 = 677,520.
Manifest full() {
  Manifest m = fresh(std::string(ID), 1'740'902'400);
  m.source = Source::SystemAudio;
  m.ended_at = 1'740'902'460;
  m.chunks = {{0, "chunk-0000.wav", 0, 30'000}, {1, "chunk-0001.wav", 30'000, 12'345}};
  m.details = {.title = "Walking in the Spirit", .speaker = {}, .from = "Grace \"Chapel\"", .app = "Zoom"};
  m.samples = 677'520;
  m.aac = Parts{1024, {{0, "part-0000.aac", 4688}}};
  m.recorded_on = "2025-03-02";
  m.uploaded = Uploaded{"user_1", 42};
  return m;
}

TEST(RecordingManifest, WritesTheFreshFormExactly) {
  // An open recording writes `ended_at` as null, while `aac`, `recorded_on` and `uploaded` are
  // left out altogether when unset.
  EXPECT_EQ(fresh("r1", -5).to_json(),
            "{\n"
            "  \"id\": \"r1\",\n"
            "  \"source\": \"microphone\",\n"
            "  \"started_at\": -5,\n"
            "  \"ended_at\": null,\n"
            "  \"sample_rate\": 16000,\n"
            "  \"chunks\": [],\n"
            "  \"details\": {},\n"
            "  \"samples\": 0\n"
            "}");
  Manifest kept = fresh("r1", 0);
  // An AAC record without files differs from no record: it is written with an empty list.
  kept.aac = Parts{1024, {}};
  EXPECT_NE(kept.to_json().find("  \"aac\": {\n    \"priming_frames\": 1024,\n    \"files\": []\n  }\n}"),
            std::string::npos)
      << kept.to_json();
}

TEST(RecordingManifest, WritesEveryKeyInOrderAndReadsItBack) {
  const Manifest m = full();
  const std::string text = m.to_json();
  EXPECT_EQ(text,
            R"({
  "id": "0b6c2f4e-8a51-4d7e-9c3b-2f1a6e5d4c3b",
  "source": "system_audio",
  "started_at": 1740902400,
  "ended_at": 1740902460,
  "sample_rate": 16000,
  "chunks": [
    {
      "index": 0,
      "file": "chunk-0000.wav",
      "start_ms": 0,
      "duration_ms": 30000
    },
    {
      "index": 1,
      "file": "chunk-0001.wav",
      "start_ms": 30000,
      "duration_ms": 12345
    }
  ],
  "details": {
    "title": "Walking in the Spirit",
    "from": "Grace \"Chapel\"",
    "app": "Zoom"
  },
  "samples": 677520,
  "aac": {
    "priming_frames": 1024,
    "files": [
      {
        "index": 0,
        "file": "part-0000.aac",
        "packets": 4688
      }
    ]
  },
  "recorded_on": "2025-03-02",
  "uploaded": {
    "owner": "user_1",
    "seq": 42
  }
})");
  auto back = Manifest::from_json(text);
  ASSERT_TRUE(back) << back.error().full();
  EXPECT_EQ(*back, m);
}

TEST(RecordingManifest, ReadsStrictly) {
  const std::string head = R"("id":"r","source":"file","started_at":7,"sample_rate":16000,"chunks":[])";
  // Appends `more` just before the closing brace, so each addition must begin with its own comma;
  // the doubled braces are literal ones to fmt.
  auto with = [&](std::string_view more) { return fmt::format("{{{}{}}}", head, more); };
  struct Case {
    std::string text;
    std::string error;  // the start of the error's text; empty when it reads
  };
  // The reader accepts unknown keys and null for `ended_at`, `title` and `aac`, but refuses null
  // for `details`, a repeated key and text after the object. Numbers must fit their type:
  // 4294967296 is one more than an unsigned 32-bit field holds, and 1.0 does not pass as an
  // integer.
  const Case cases[] = {
      {with(""), ""},
      {with(R"(,"ended_at":null,"details":{"title":null},"aac":null,"extra":[1,{"x":2}])"), ""},
      {R"({"source":"file","started_at":7,"sample_rate":16000})", "missing field `id`"},
      {R"({"id":"r","source":"file","started_at":7,"chunks":[]})", "missing field `sample_rate`"},
      {R"({"id":"r","source":"file","started_at":7,"sample_rate":16000})", "missing field `chunks`"},
      {with(R"(,"id":"s")"), "duplicate field `id`"},
      {R"({"id":"r","source":"tape","started_at":7,"sample_rate":16000,"chunks":[]})",
       "unknown variant `tape`, expected one of `microphone`, `system_audio`, `file`"},
      {with(R"(,"samples":-1)"), "invalid value: integer `-1`, expected u64"},
      {with(R"(,"samples":1.0)"), "invalid type: floating point `1.0`, expected u64"},
      {with(R"(,"ended_at":"soon")"), "invalid type: string \"soon\", expected i64"},
      {R"({"id":"r","source":"file","started_at":7,"sample_rate":4294967296,"chunks":[]})",
       "invalid value: integer `4294967296`, expected u32"},
      {with(R"(,"details":null)"), "invalid type: unit value, expected struct Details"},
      {R"({"id":"r","source":"file","started_at":7,"sample_rate":1,"chunks":[{"index":0,"file":"c","start_ms":0}]})",
       "missing field `duration_ms`"},
      {with(R"(,"aac":{"priming_frames":0,"files":[{"index":0,"file":"p","packets":1,"packets":2}]})"),
       "duplicate field `packets`"},
      {with(R"(,"uploaded":{"owner":"u"})"), "missing field `seq`"},
      {with("") + " x", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto got = Manifest::from_json(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.text << ": " << got.error().full();
    } else {
      ASSERT_FALSE(got) << c.text;
      // Only the start is compared, as the error text may go on after it.
      EXPECT_TRUE(got.error().full().starts_with(c.error)) << c.text << ": " << got.error().full();
    }
  }
  // What an absent key stands for.
  auto minimal = Manifest::from_json(with(""));
  ASSERT_TRUE(minimal);
  // The missing keys must give the same values as a default manifest: no end, no details, zero
  // samples, no AAC record.
  EXPECT_EQ(*minimal, [] {
    Manifest m = fresh("r", 7);
    m.source = Source::File;
    return m;
  }());
}

TEST(RecordingManifest, CleansDetails) {
  // Trimming covers Unicode spaces too: the ideographic space U+3000, the no-break space U+00A0
  // and the em space U+2003. A field of nothing but spaces ends up unset, and spaces between words
  // stay.
  Details d{.title = "  Romans 8 \n", .speaker = " \t\u3000", .from = "\u00a0Grace\u2003", .app = {}};
  EXPECT_EQ(d.cleaned(), (Details{.title = "Romans 8", .speaker = {}, .from = "Grace", .app = {}}));
}

TEST(RecordingManifest, FoldersRefuseIdsThatCannotNameThem) {
  const fs::path data = "/data";
  EXPECT_EQ(recordings_dir(data), fs::path("/data/recordings"));
  EXPECT_EQ(recording_dir(data, ID).value(), fs::path("/data/recordings") / ID);
  // An id becomes one path component, so separators, dots and the empty string are refused; "../x"
  // would lead out of the recordings folder.
  for (std::string_view bad : {"", "..", "../x", "a/b", "a.b"}) EXPECT_FALSE(recording_dir(data, bad)) << bad;
}

TEST(RecordingManifest, ReadGivesNothingForAMissingOrGarbledFile) {
  TempFolder tmp;
  const fs::path folder = tmp.path() / "r";
  fs::create_directories(folder);
  // The same empty answer covers three states in turn: no file, JSON cut short, and complete JSON
  // that lacks the required `chunks`.
  EXPECT_FALSE(read(folder));
  put(folder / "recording.json", R"({"id":"r","source":"file")");
  EXPECT_FALSE(read(folder));
  put(folder / "recording.json", R"({"id":"r","source":"file","started_at":7,"sample_rate":16000})");
  EXPECT_FALSE(read(folder));
  put(folder / "recording.json", fresh("r", 7).to_json());
  ASSERT_TRUE(read(folder));
  EXPECT_EQ(*read(folder), fresh("r", 7));
}

TEST(RecordingManifest, WritesThroughATemporaryFileAndKeepsTheOldOneOnFailure) {
  TempFolder tmp;
  const fs::path folder = tmp.path();
  ASSERT_TRUE(write_recording_manifest(folder, fresh("r", 1)));
  EXPECT_EQ(slurp(folder / "recording.json"), fresh("r", 1).to_json());
  EXPECT_FALSE(fs::exists(folder / "recording.json.tmp"));

  // A folder in the temporary file's place makes the write fail.
  fs::create_directories(folder / "recording.json.tmp");
  auto failed = write_recording_manifest(folder, fresh("r", 2));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().full().starts_with("writing ")) << failed.error().full();
  EXPECT_EQ(read(folder), fresh("r", 1));

  // Writing into a folder that does not exist is an error.
  EXPECT_FALSE(write_recording_manifest(tmp.path() / "missing", fresh("r", 3)));
}

TEST(RecordingManifest, ListsNewestFirstAndPassesOverWhatCannotBeUsed) {
  TempFolder tmp;
  const fs::path dir = recordings_dir(tmp.path());
  EXPECT_TRUE(list(tmp.path()).empty());  // no "recordings" yet

  // Writes `m` under a folder name of the caller's choice, which need not match its id.
  auto add = [&](const std::string& folder, const Manifest& m) {
    fs::create_directories(dir / folder);
    ASSERT_TRUE(write_recording_manifest(dir / folder, m));
  };
  add("old", fresh("old", 100));
  add("new", fresh("new", 300));
  add("tie-a", fresh("tie-a", 200));
  add("tie-b", fresh("tie-b", 200));
  // This entry and the next start at 900, later than the usable ones, so they would head the list
  // if they were let through.
  add("a.b", fresh("a.b", 900));         // an id that cannot name a folder
  add("moved", fresh("elsewhere", 900));  // not its folder's name
  put(dir / "garbled" / "recording.json", "{\"id\":");
  fs::create_directories(dir / "empty");
  put(dir / "stray.txt", "not a folder");

  // Equal starts keep the order in which the folder lists them.
  std::vector<std::string> ties;
  // The order of a directory listing is unspecified, so the test reads it from the folder instead
  // of assuming that tie-a comes before tie-b.
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.starts_with("tie-")) ties.push_back(name);
  }
  ASSERT_EQ(ties.size(), 2u);

  std::vector<std::string> ids;
  for (const auto& m : list(tmp.path())) ids.push_back(m.id);
  // By start time: 300, the two at 200, then 100.
  EXPECT_EQ(ids, (std::vector<std::string>{"new", ties[0], ties[1], "old"}));
}

TEST(RecordingManifest, ClosesAnInterruptedRecordingFromItsSamples) {
  struct Case {
    std::uint64_t samples;
    std::uint32_t sample_rate;  // ignored: the rate is fixed
    std::int64_t ended_at;
  };
  // Whole seconds, rounded down: 479,999 / 16,000 gives 29. The last case would give 10 s if its
  // stored rate of 48,000 were used; it must give 30. Without samples the recording ends when it
  // started.
  const Case cases[] = {{479'999, 16'000, 1000 + 29}, {0, 16'000, 1000}, {480'000, 48'000, 1000 + 30}};
  for (const auto& c : cases) {
    // A new folder for each case, so an already closed manifest cannot carry over.
    TempFolder tmp;
    Manifest open = fresh("r", 1000);
    open.samples = c.samples;
    open.sample_rate = c.sample_rate;
    ASSERT_TRUE(write_recording_manifest(tmp.path(), open));
    auto closed = close_interrupted(tmp.path());
    ASSERT_TRUE(closed) << closed.error().full();
    EXPECT_EQ(closed->ended_at, c.ended_at) << c.samples;
    // The closed state must also be on disk, not just in the returned value.
    EXPECT_EQ(read(tmp.path()), *closed);
  }
}

TEST(RecordingManifest, LeavesAFinishedRecordingUntouched) {
  TempFolder tmp;
  // Not the writer's layout, so any rewrite would show.
  const std::string text =
      R"({"id":"r","source":"microphone","started_at":5,"ended_at":9,"sample_rate":16000,"chunks":[],"x":1})";
  put(tmp.path() / "recording.json", text);
  auto closed = close_interrupted(tmp.path());
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->ended_at, 9);
  // Comparing bytes rather than parsed values also catches a rewrite that kept the meaning but
  // dropped the unknown key "x".
  EXPECT_EQ(slurp(tmp.path() / "recording.json"), text);
}

TEST(RecordingManifest, AmendsOnlyReadableManifests) {
  TempFolder tmp;
  const fs::path folder = tmp.path() / "none";
  // `folder` is not created, so closing and marking fail on the missing manifest and name the
  // folder, whereas saving details names the id.
  const std::string no_recording_in = fmt::format("no recording in {}", folder.string());
  EXPECT_EQ(close_interrupted(folder).error().full(), no_recording_in);
  EXPECT_EQ(mark_uploaded(folder, "u", 1).error().full(), no_recording_in);
  EXPECT_EQ(save_details(tmp.path(), ID, {}).error().full(), fmt::format("no recording {}", ID));
  auto refused = save_details(tmp.path(), "../none", {});
  ASSERT_FALSE(refused);
  // An id that cannot name a folder gives the same message as an unknown recording.
  EXPECT_EQ(refused.error().message(), "no recording ../none");
}

TEST(RecordingManifest, SavesCleanedDetailsAndDropsUnknownKeys) {
  TempFolder tmp;
  const fs::path folder = recording_dir(tmp.path(), ID).value();
  Manifest m = fresh(std::string(ID), 10);
  m.details.app = "Zoom";
  std::string text = m.to_json();
  // Puts an unknown key before the last closing brace, which is the one of the outer object.
  text.insert(text.rfind('}'), ",\n  \"later\": true\n");
  put(folder / "recording.json", text);

  // The given details replace the stored ones as a whole: the empty `app` clears "Zoom", and the
  // blank speaker ends up unset.
  auto saved = save_details(tmp.path(), ID, {.title = "  Romans 8 ", .speaker = "   ", .from = "Grace", .app = {}});
  ASSERT_TRUE(saved) << saved.error().full();
  m.details = {.title = "Romans 8", .speaker = {}, .from = "Grace", .app = {}};  // app replaced too
  EXPECT_EQ(*saved, m);
  // `m` does not know "later", so equal bytes prove that saving writes the known keys alone.
  EXPECT_EQ(slurp(folder / "recording.json"), m.to_json());

  ASSERT_TRUE(mark_uploaded(folder, "first", 1));
  // A second mark replaces the first, owner and number together.
  ASSERT_TRUE(mark_uploaded(folder, "owner", 77));
  m.uploaded = Uploaded{"owner", 77};
  // The details saved above must survive the marking, since `m` still carries them.
  EXPECT_EQ(read(folder), m);
}

}  // namespace
}  // namespace tolvane::recording
