// Building outbox jobs and the outbox bookkeeping of the push.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <sqlite3.h>

#include "core/files.h"
#include "core/json_tree.h"
#include "core/recording/manifest.h"
#include "core/recording/transcript.h"
#include "core/records/enum.h"
#include "core/study/assemble.h"
#include "core/study/items.h"
#include "core/study/photos.h"
#include "core/study/sync.h"
#include "core/time.h"

namespace tolvane::study {

// Division that rounds towards negative infinity, where C++ rounds towards zero. For -1500 / 1000
// the quotient is -1 with remainder -500; the signs differ, so the result becomes -2. Exact
// divisions are left as they are, and b must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Turns server milliseconds into local whole seconds. The time is floored, while the offset is
// rounded to the nearest second by adding 500 first. Server 10999 with offset 1500 gives 10 - 2 =
// 8. floor_div keeps this consistent for negative offsets.
std::int64_t local_seconds(std::int64_t server, std::int64_t offset) {
  return floor_div(server, 1000) - floor_div(offset + 500, 1000);
}

// The offset is server time minus local time, so it is added here and subtracted in local_seconds.
// A result before the epoch is raised to 0.
std::int64_t server_ms(std::int64_t local_ms, std::int64_t offset) { return std::max<std::int64_t>(0, local_ms + offset); }

// The wait doubles with k: 1000 ms for 0, 2000 for 1, 8000 for 3, before the cap applies. Clamping
// k to 0..20 keeps the shift defined for negative or very large counts.
std::int64_t backoff_ms(std::int64_t k) {
  k = std::clamp<std::int64_t>(k, 0, 20);
  return std::min<std::int64_t>(std::int64_t{1000} << k, MAX_BACKOFF_MS);
}

// A row is due when it has no wait set (0 or less) or its time has come. A time further ahead than
// the longest backoff also counts as due: it can arise when the clock is set back, and the row
// would otherwise wait far too long.
bool is_due(std::int64_t next_at, std::int64_t now) {
  return next_at <= 0 || next_at <= now || next_at > now + MAX_BACKOFF_MS;
}

// Accepts 1 to 64 ASCII letters, digits, underscores and hyphens. Dots and slashes are refused, so
// an accepted name stays a single entry inside its folder; build_photo_file relies on this when it
// uses a row key as a file name.
bool safe_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::string sha256_hex(std::string_view bytes) {
  return sha256_hex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Describes bytes to upload under an id derived from owner and content: the same bytes for the
// same owner always give the same uid. build_chat uses that to see whether a file has changed.
cache::Upload upload_descriptor(std::string owner, std::string role, std::optional<std::uint32_t> part_index,
                                std::string content_type, std::string bytes) {
  cache::Upload up;
  up.sha256 = sha256_hex(bytes);
  // Both hashes are taken before owner and bytes are moved from below; moving earlier would hash
  // emptied strings.
  up.uid = sha256_hex(owner + ":" + up.sha256);
  up.owner = std::move(owner);
  up.role = std::move(role);
  up.part_index = part_index;
  up.content_type = std::move(content_type);
  up.bytes = std::move(bytes);
  return up;
}

namespace {

// A copy of one outbox row. The key column holds either an integer or a text, and integer_key
// tells which of int_key and text_key is filled.
struct Row {
  std::int64_t id = 0;
  std::string kind;
  bool integer_key = false;
  std::int64_t int_key = 0;
  std::string text_key;
  std::string payload;
  std::int64_t base_seq = 0;
  std::int64_t rev = 0;
  std::int64_t attempts = 0;
  std::int64_t next_at = 0;

  std::string key_text() const { return integer_key ? std::to_string(int_key) : text_key; }
};

// A job, nothing to send (the row is dropped), or the reason none could be built.
struct Built {
  std::optional<cache::OutboxJob> job;
};

// Parses without exceptions: bad JSON comes back as a discarded value and is turned into an error.
// Any JSON type passes, so callers that need an object check for it.
Result<json::Ordered> parse_payload(std::string_view text) {
  auto v = json::Ordered::parse(text, nullptr, false);
  if (v.is_discarded()) return fail("the outbox payload is not JSON");
  return v;
}

// Keeps three outcomes apart: the bytes, an empty optional for a file that does not exist, and an
// error for one that could not be read. Callers treat a missing file differently from an
// unreadable one.
Result<std::optional<std::string>> read_file(const std::filesystem::path& path) {
  std::error_code ec;
  // When the existence check itself fails, ec is set and the read is still tried, so the trouble
  // is not mistaken for a missing file.
  if (!std::filesystem::exists(path, ec) && !ec) return std::optional<std::string>();
  auto bytes = files::read_file(path);
  if (!bytes) return fail(std::move(bytes).error().context(fmt::format("reading {}", path.string())));
  return std::optional<std::string>(std::move(*bytes));
}

// Gives an index only for a whole number in 0..UINT32_MAX; a missing, negative, fractional or
// larger value gives nullopt. The library stores signed and unsigned integers as separate types,
// hence the two checks.
std::optional<std::uint32_t> small_index(const json::Ordered& v) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= UINT32_MAX) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= UINT32_MAX)
    return static_cast<std::uint32_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// Returns a reference into obj, or to one shared null value when obj is not an object or lacks the
// key. The result is valid only as long as obj lives, and callers cannot tell a missing key from
// an explicit null.
const json::Ordered& member(const json::Ordered& obj, const char* key) {
  static const json::Ordered NONE;
  if (!obj.is_object()) return NONE;
  auto it = obj.find(key);
  return it == obj.end() ? NONE : *it;
}

// True only when the recording exists and its column holds 1. NULL, an unknown uid and a uid that
// is not a string all count as no. build_sermon_part then drops its row, while build_sermon_end
// still sends the end, without audio.
Result<bool> upload_audio(Connection& db, const json::Ordered& uid) {
  if (!uid.is_string()) return false;
  auto stmt = TRY(db.cached("SELECT upload_audio FROM recordings WHERE uid = ?1"));
  stmt.bind(1, uid.get<std::string>());
  if (!TRY(stmt.step())) return false;
  return !stmt.is_null(0) && stmt.integer(0) == 1;
}

// Carries the row's id, rev, attempts and next_at into the job, so the result can later be booked
// against the same version of the row. The narrowing of int_key relies on the range check in
// build().
cache::OutboxJob job_of(const Row& row, Kind kind, std::optional<std::string> name, json::Ordered args) {
  cache::OutboxJob job;
  if (row.integer_key)
    job.key = static_cast<std::uint32_t>(row.int_key);
  else
    job.key = row.text_key;
  job.args = std::move(args);
  job.id = row.id;
  job.name = std::move(name);
  job.rev = row.rev;
  job.attempts = row.attempts;
  job.next_at = row.next_at;
  job.kind = kind;
  return job;
}

// Order counts: the same anchors in another sequence are not equal.
bool same_anchors(const std::vector<records::Anchor>& a, const std::vector<records::Anchor>& b) { return a == b; }

// The payload itself becomes the arguments. baseSeq is taken from the row and replaces any value
// in the payload, and an integer createdAt is shifted from local to server milliseconds.
Result<Built> build_verse(const Row& row, Kind kind, std::int64_t offset) {
  json::Ordered args = TRY(parse_payload(row.payload));
  if (!args.is_object()) return fail("the outbox payload is not an object");
  args["baseSeq"] = row.base_seq;
  auto created = args.find("createdAt");
  if (created != args.end() && created->is_number_integer())
    *created = server_ms(created->get<std::int64_t>(), offset);
  return Built{job_of(row, kind,
                      std::string(kind == Kind::Highlight ? "library/highlights:set" : "library/bookmarks:set"),
                      std::move(args))};
}

// Has three successful outcomes: an empty optional when the outbox row has already been deleted
// here, a Built without a job when the item is gone and drain_outbox should delete the row, and a
// Built with a job to send. Content is read from the stored item, not from the row's payload.
Result<std::optional<Built>> build_note(Connection& db, const Row& row, std::int64_t offset) {
  std::int64_t deleted = 0, created = 0, seq = 0;
  {
    auto stmt = TRY(db.cached("SELECT deleted, created, seq FROM items WHERE uid = ?1"));
    stmt.bind(1, row.text_key);
    if (!TRY(stmt.step())) return Built{};
    deleted = stmt.integer(0);
    created = stmt.integer(1);
    seq = stmt.integer(2);
  }
  auto stored = TRY(item_record(db, row.text_key));
  if (!stored) return Built{};
  const auto& item = stored->item;
  const bool note = item.kind == records::ItemKind::Note;
  json::Ordered args = json::Ordered::object();
  args["uid"] = row.text_key;
  // Deletion is tested first, so a note deleted before it was ever sent still produces a remove
  // call and never reaches the twin check.
  if (deleted) {
    if (note) args["baseSeq"] = row.base_seq;
    return Built{job_of(row, Kind::Note, "library/notes:remove", std::move(args))};
  }
  if (note) {
    // Both sequence numbers at 0 mean the note has not been synced yet. If a synced note has the
    // same text and anchors, this copy is redundant and is removed locally instead of being sent.
    // The outbox row must go as well: the empty optional makes drain_outbox read again without
    // deleting, so a row left behind would come back forever.
    if (seq == 0 && row.base_seq == 0 && TRY(has_synced_twin(db, item))) {
      TRY(in_immediate(db, [&]() -> Result<void> {
        TRY(TRY(db.cached("DELETE FROM items WHERE uid = ?1")).run(row.text_key));
        TRY(TRY(db.cached("DELETE FROM item_anchors WHERE uid = ?1")).run(row.text_key));
        return delete_outbox_row(db, row.id);
      }));
      return std::optional<Built>();  // settled: take the next row
    }
    args["text"] = item.text.value_or("");
    args["anchors"] = records::anchors_to_value(item.anchors);
    args["baseSeq"] = row.base_seq;
    // The capture time is sent only while the note has no server sequence. created is in seconds,
    // hence the factor 1000.
    if (seq == 0) args["capturedAt"] = server_ms(created * 1000, offset);
    return Built{job_of(row, Kind::Note, "library/notes:upsert", std::move(args))};
  }
  // Items of other kinds send only their title, details and position. Absent optional values go
  // out as explicit nulls, not as missing keys.
  args["title"] = item.title;
  args["details"] = item.details ? item.details->to_value() : json::Ordered();
  args["sermonUid"] = item.sermon_uid ? json::Ordered(*item.sermon_uid) : json::Ordered();
  args["offsetMs"] = item.offset_ms ? json::Ordered(*item.offset_ms) : json::Ordered();
  args["baseSeq"] = row.base_seq;
  return Built{job_of(row, Kind::Note, "library/items:updateDetails", std::move(args))};
}

// The messages travel as an uploaded JSON file, and the arguments refer to it by uid. A chat that
// no longer exists gives no job, so its row is dropped; a deleted one gives a remove call without
// reading the messages.
Result<Built> build_chat(Connection& db, const Row& row, std::int64_t offset) {
  auto stmt = TRY(db.cached("SELECT deleted, created, seq, title, messages, api, file_uid FROM chats WHERE uid = ?1"));
  stmt.bind(1, row.text_key);
  if (!TRY(stmt.step())) return Built{};
  json::Ordered args = json::Ordered::object();
  args["uid"] = row.text_key;
  if (stmt.integer(0)) {
    args["baseSeq"] = row.base_seq;
    return Built{job_of(row, Kind::Chat, "library/chats:remove", std::move(args))};
  }
  std::int64_t created = stmt.integer(1), seq = stmt.integer(2);
  std::string title(stmt.text(3));
  auto messages = json::Ordered::parse(stmt.text(4), nullptr, false);
  if (messages.is_discarded()) return fail("the messages of chat {} are not JSON", row.text_key);
  // The key order here is part of the hashed bytes. Changing it, or adding a key, changes the uid
  // of every chat file and makes unchanged chats upload again.
  json::Ordered file = json::Ordered::object();
  file["messages"] = std::move(messages);
  file["api"] = std::string(stmt.text(5));
  auto file_uid = stmt.optional_text(6);
  auto upload = upload_descriptor(row.text_key, "chat", std::nullopt, "application/json", json::dump(file));
  args["title"] = title;
  args["fileUid"] = upload.uid;
  args["baseSeq"] = row.base_seq;
  if (seq == 0) args["createdAt"] = server_ms(created * 1000, offset);
  auto job = job_of(row, Kind::Chat, "library/chats:save", std::move(args));
  // An upload is attached only when the stored file uid differs from the new one or is NULL. A
  // change of title alone therefore sends the new title with the same fileUid and no bytes.
  if (file_uid != upload.uid) job.uploads.push_back(std::move(upload));
  return Built{std::move(job)};
}

// Sends the values now in the table and ignores the row's payload. A reading value that is NULL or
// does not parse is left out, and the rest is still sent.
Result<Built> build_preferences(Connection& db, const Row& row) {
  auto stmt = TRY(db.cached("SELECT scheme, theme, reading FROM preferences WHERE uid = ?1"));
  stmt.bind(1, row.text_key);
  if (!TRY(stmt.step())) return Built{};
  json::Ordered args = json::Ordered::object();
  args["scheme"] = std::string(stmt.text(0));
  args["theme"] = std::string(stmt.text(1));
  if (!stmt.is_null(2)) {
    auto reading = json::Ordered::parse(stmt.text(2), nullptr, false);
    if (!reading.is_discarded()) args["reading"] = std::move(reading);
  }
  return Built{job_of(row, Kind::Preferences, "library/preferences:set", std::move(args))};
}

// Moves a top-level startedAt in local seconds to details.startedAt in server milliseconds. With
// 1700 and an offset of 250 the result is 1700250.
Result<Built> build_sermon(const Row& row, std::int64_t offset) {
  json::Ordered args = TRY(parse_payload(row.payload));
  if (!args.is_object()) return fail("the outbox payload is not an object");
  auto started = args.find("startedAt");
  if (started != args.end()) {
    // The value is copied out before the erase, which invalidates the iterator. Anything but an
    // integer counts as 0.
    std::int64_t s = started->is_number_integer() ? started->get<std::int64_t>() : 0;
    args.erase("startedAt");
    // Indexing creates a null entry when details is absent; the next step turns that, or any other
    // non-object, into an empty object.
    auto& details = args["details"];
    if (!details.is_object()) details = json::Ordered::object();
    details["startedAt"] = server_ms(s * 1000, offset);
  }
  return Built{job_of(row, Kind::SermonBegin, "library/sermons:begin", std::move(args))};
}

// The job has neither a name nor arguments, only the one upload. The row is dropped when audio
// upload is off for the recording or the file is gone; a read error is returned instead, so the
// row stays in the outbox.
Result<Built> build_sermon_part(Connection& db, const Row& row) {
  json::Ordered payload = TRY(parse_payload(row.payload));
  const auto& uid = member(payload, "uid");
  if (!TRY(upload_audio(db, uid))) return Built{};
  const auto& path = member(payload, "path");
  if (!path.is_string()) return fail("the sermon part {} names no file", row.text_key);
  auto bytes = TRY(read_file(path.get<std::string>()));
  if (!bytes) return Built{};  // only a file that is gone is dropped
  auto job = job_of(row, Kind::SermonPart, std::nullopt, json::Ordered());
  job.uploads.push_back(upload_descriptor(uid.get<std::string>(), "audioPart", small_index(member(payload, "index")),
                                          "audio/aac", std::move(*bytes)));
  return Built{std::move(job)};
}

// 8 MiB, the largest piece build_sermon_end cuts. A file of 20 MiB becomes pieces of 8, 8 and 4
// MiB with the indexes 0, 1 and 2.
constexpr std::size_t PIECE = 8 * 1024 * 1024;

// Closes a recording. If audio upload is on, the parts in its folder are assembled into one file
// and attached in pieces; without an assembled file the call goes out with no audioFileUid.
Result<Built> build_sermon_end(Connection& db, const Row& row) {
  json::Ordered payload = TRY(parse_payload(row.payload));
  const auto& uid = member(payload, "uid");
  if (!uid.is_string()) return fail("the end of a recording names no recording");
  json::Ordered args = json::Ordered::object();
  args["uid"] = uid;
  args["durationMs"] = member(payload, "durationMs");
  std::vector<cache::Upload> uploads;
  if (TRY(upload_audio(db, uid))) {
    const auto& dir = member(payload, "dir");
    if (!dir.is_string()) return fail("the end of recording {} names no folder", uid.get<std::string>());
    if (auto file = TRY(assemble_m4a(dir.get<std::string>()))) {
      // This is the hash of the whole file alone, unlike the uid of each piece, which also mixes
      // in the owner.
      args["audioFileUid"] = sha256_hex(*file);
      std::uint32_t index = 0;
      for (std::size_t at = 0; at < file->size(); at += PIECE)
        uploads.push_back(upload_descriptor(uid.get<std::string>(), "uploadPart", index++, "application/octet-stream",
                                            file->substr(at, PIECE)));
    }
  }
  // The job is keyed by the recording's uid from the payload, not by the row's own key, because
  // delete_sent_row finds the recording through the job's uid. The id and rev stay those of the
  // real row, so the outbox entry is still matched.
  Row keyed = row;
  keyed.integer_key = false;
  keyed.text_key = uid.get<std::string>();
  auto job = job_of(keyed, Kind::SermonEnd, "library/sermons:finish", std::move(args));
  job.uploads = std::move(uploads);
  return Built{std::move(job)};
}

// Builds everything from the folder named in the payload. If the folder is not named, or its
// manifest or transcript cannot be read, there is no job and the row is dropped. The transcript
// goes out twice, as an upload and in the arguments, from the same string.
Result<Built> build_sermon_import(const Row& row, std::int64_t offset) {
  json::Ordered payload = TRY(parse_payload(row.payload));
  const auto& dir = member(payload, "dir");
  if (!dir.is_string()) return Built{};
  std::filesystem::path folder = dir.get<std::string>();
  auto manifest = recording::read(folder);
  auto transcript = transcribe::read(folder);
  if (!manifest || !transcript) return Built{};
  std::string text = transcript->to_json();
  auto upload = upload_descriptor(row.text_key, "text", std::nullopt, "application/json", text);
  records::ItemDetails details;
  details.title = manifest->details.title;
  details.speaker = manifest->details.speaker;
  details.from = manifest->details.from;
  details.started_at = static_cast<std::uint64_t>(server_ms(manifest->started_at * 1000, offset));
  json::Ordered args = json::Ordered::object();
  args["uid"] = row.text_key;
  args["details"] = details.to_value();
  // Without a recorded date, the first ten characters of the RFC 3339 start time serve as the
  // date, in the form YYYY-MM-DD.
  args["recordedOn"] = manifest->recorded_on ? *manifest->recorded_on
                                             : time::rfc3339(manifest->started_at).substr(0, 10);
  // Samples at 16000 per second become milliseconds. Multiplying first keeps fractions of a
  // second: 24000 samples give 1500, whereas dividing first would give 1000.
  args["durationMs"] = manifest->samples * 1000 / 16000;
  args["textFileUid"] = upload.uid;
  args["text"] = text;
  auto job = job_of(row, Kind::SermonImport, "library/sermons:import", std::move(args));
  job.uploads.push_back(std::move(upload));
  return Built{std::move(job)};
}

// The upload's uid is the row key, which is also the file's name on disk. That is why the
// descriptor is filled by hand: upload_descriptor would derive a uid from the content.
Result<Built> build_photo_file(Connection& db, const Row& row) {
  json::Ordered payload = TRY(parse_payload(row.payload));
  const auto& owner = member(payload, "uid");
  if (!owner.is_string()) return fail("Photo owner missing");
  const auto& role = member(payload, "role");
  static constexpr std::string_view ROLES[] = {"photo", "photoMarked", "original", "thumbnail"};
  if (!role.is_string() || std::find(std::begin(ROLES), std::end(ROLES), role.get<std::string>()) == std::end(ROLES))
    return fail("Invalid photo role");
  const auto& type = member(payload, "contentType");
  // Every type other than image/png, including a missing one, is sent as image/jpeg.
  std::string content_type = type.is_string() && type.get<std::string>() == "image/png" ? "image/png" : "image/jpeg";
  auto folder = data_folder(db);
  if (!folder) return fail("No photo directory");
  if (!safe_name(row.text_key)) return fail("Invalid file id");
  auto bytes = TRY(read_file(*folder / "files" / row.text_key));
  // A missing photo file is an error, unlike a missing sermon part, so the row is kept and the
  // failure reported.
  if (!bytes) return fail("reading {}: the file is missing", (*folder / "files" / row.text_key).string());
  cache::Upload up;
  up.uid = row.text_key;
  up.owner = owner.get<std::string>();
  up.sha256 = sha256_hex(*bytes);
  up.bytes = std::move(*bytes);
  up.page = small_index(member(payload, "page"));
  up.role = role.get<std::string>();
  up.content_type = std::move(content_type);
  auto job = job_of(row, Kind::PhotoFile, std::nullopt, json::Ordered());
  job.uploads.push_back(std::move(up));
  return Built{std::move(job)};
}

// The payload is passed on unchanged, without baseSeq or any time conversion; only the function
// name depends on the kind.
Result<Built> build_forwarded(const Row& row, Kind kind) {
  json::Ordered args = TRY(parse_payload(row.payload));
  const char* name = "";
  switch (kind) {
    case Kind::Source: name = "library/sources:upsert"; break;
    case Kind::PhotoBegin: name = "library/photos:begin"; break;
    case Kind::PhotoSubmit: name = "library/photos:submit"; break;
    case Kind::PhotoApprove: name = "library/photos:approve"; break;
    // Every kind without its own case, here and in build(), ends up at this name, so a new kind
    // needs a case in one of the two.
    default: name = "library/photos:setAnchors"; break;
  }
  return Built{job_of(row, kind, std::string(name), std::move(args))};
}

// Nothing (settled without a job: read the next row), a built outcome, or the reason.
Result<std::optional<Built>> build(Connection& db, const Row& row) {
  auto kind = kind_from_text(row.kind);
  if (!kind) return fail("unknown outbox kind {}", row.kind);
  std::int64_t offset = TRY(clock_offset(db));
  // Highlights and bookmarks must have an integer key that fits in 32 bits unsigned, and all other
  // kinds a text key. A note with key 7 or a highlight with key 4294967296 is refused, which makes
  // the cast in job_of lossless.
  const bool verse_kind = *kind == Kind::Highlight || *kind == Kind::Bookmark;
  if (verse_kind != row.integer_key ||
      (row.integer_key && (row.int_key < 0 || row.int_key > std::int64_t{UINT32_MAX})))
    return fail("outbox entry {} for a {} has the key {}", row.id, kind_text(*kind), row.key_text());
  switch (*kind) {
    case Kind::Highlight:
    case Kind::Bookmark: return TRY(build_verse(row, *kind, offset));
    case Kind::Note: return build_note(db, row, offset);
    case Kind::Chat: return TRY(build_chat(db, row, offset));
    case Kind::Preferences: return TRY(build_preferences(db, row));
    case Kind::SermonBegin: return TRY(build_sermon(row, offset));
    case Kind::SermonPart: return TRY(build_sermon_part(db, row));
    case Kind::SermonEnd: return TRY(build_sermon_end(db, row));
    case Kind::SermonImport: return TRY(build_sermon_import(row, offset));
    case Kind::PhotoFile: return TRY(build_photo_file(db, row));
    default: return TRY(build_forwarded(row, *kind));
  }
}

}  // namespace

// Takes rows in id order until one yields a job or an error, or the outbox is empty. Rows with
// nothing to send are removed on the way. Waiting times are not checked: next_at is handed back
// with the result. The returned row stays in the table, so another call returns it again until
// delete_sent_row or an edit changes that.
Result<Drained> drain_outbox(Connection& db) {
  for (;;) {
    Row row;
    {
      auto stmt = TRY(db.cached("SELECT id, kind, key, payload, base_seq, rev, attempts, next_at FROM outbox "
                                "ORDER BY id LIMIT 1"));
      if (!TRY(stmt.step())) return Drained{};
      row.id = stmt.integer(0);
      row.kind = std::string(stmt.text(1));
      // The storage type of the key column, not the kind, decides how the key is read; build()
      // then checks that the two agree.
      row.integer_key = stmt.type(2) == SQLITE_INTEGER;
      if (row.integer_key)
        row.int_key = stmt.integer(2);
      else
        row.text_key = std::string(stmt.text(2));
      row.payload = std::string(stmt.text(3));
      row.base_seq = stmt.integer(4);
      row.rev = stmt.integer(5);
      row.attempts = stmt.integer(6);
      row.next_at = stmt.integer(7);
    }
    auto built = build(db, row);
    if (!built) {
      // The row is not deleted. Its id and rev go along so that the failure can be stored with
      // record_outbox_failure.
      return Drained{cache::Unbuildable{row.id, row.rev, row.attempts, row.next_at, std::move(built).error()}};
    }
    if (!*built) continue;  // settled by the rule itself
    if (!(*built)->job) {
      // Every pass that continues must have removed its row, either here or in build_note;
      // otherwise the query would return the same row endlessly.
      TRY(delete_outbox_row(db, row.id));
      continue;
    }
    return Drained{std::move(*(*built)->job)};
  }
}

// Looks for another live note with a server sequence and the same text and anchors. A note without
// text never matches, so notes that have only anchors are not merged. Stored records that do not
// parse are skipped. Each call may read through all synced notes.
Result<bool> has_synced_twin(Connection& db, const records::Item& note) {
  if (!note.text || note.text->empty()) return false;
  auto stmt = TRY(db.cached("SELECT record FROM items WHERE kind = 'note' AND deleted = 0 AND seq > 0 AND uid != ?1"));
  stmt.bind(1, note.uid);
  while (TRY(stmt.step())) {
    auto other = records::Item::from_json(stmt.text(0));
    if (!other) continue;
    if (other->text == note.text && same_anchors(other->anchors, note.anchors)) return true;
  }
  return false;
}

// The update applies only while rev is unchanged. If the row was edited after the job was built,
// nothing is written, and the new version does not inherit the old one's failure or wait.
Result<void> record_outbox_failure(Connection& db, std::int64_t id, std::int64_t rev, std::string_view message,
                                   std::int64_t next_at) {
  auto stmt = TRY(db.cached(
      "UPDATE outbox SET attempts = attempts + 1, last_error = ?2, next_at = ?3 WHERE id = ?1 AND rev = ?4"));
  return stmt.run(id, message, next_at, rev);
}

// Finds the earliest next_at strictly after the given time. Rows with 0 are never counted, as they
// are due already: with 0, 500 and 900 and an argument of 500 the answer is 900. With no match MIN
// still returns one row holding NULL, which becomes nullopt.
Result<std::optional<std::int64_t>> next_outbox_wakeup(Connection& db, std::int64_t after_ms) {
  auto stmt = TRY(db.cached("SELECT MIN(next_at) FROM outbox WHERE next_at > MAX(?1, 0)"));
  stmt.bind(1, after_ms);
  if (!TRY(stmt.step())) return std::nullopt;
  return stmt.optional_integer(0);
}

// Makes every row due at once, since is_due accepts 0, and clears the errors that
// first_outbox_error reports. The attempts counts are kept.
Result<void> retry_all_outbox(Connection& db) {
  auto stmt = TRY(db.cached("UPDATE outbox SET next_at = 0, last_error = NULL"));
  return stmt.run();
}

// Reports the error of the lowest id, which is the row drain_outbox reaches first among those that
// have failed.
Result<std::optional<std::string>> first_outbox_error(Connection& db) {
  auto stmt = TRY(db.cached("SELECT last_error FROM outbox WHERE last_error IS NOT NULL ORDER BY id LIMIT 1"));
  if (!TRY(stmt.step())) return std::nullopt;
  return stmt.optional_text(0);
}

// Deletes the row only if it still has the rev that was sent; an edit made meanwhile stays queued.
// A given audio answer is stored whether or not a row was deleted, and upload_audio reads it when
// later part and end rows are built. Verse jobs have an integer key and so no recording to update.
Result<void> delete_sent_row(Connection& db, const cache::OutboxJob& job, std::optional<bool> audio) {
  TRY(TRY(db.cached("DELETE FROM outbox WHERE id = ?1 AND rev = ?2")).run(job.id, job.rev));
  if (audio && !job.verse_key())
    TRY(TRY(db.cached("UPDATE recordings SET upload_audio = ?2 WHERE uid = ?1")).run(job.uid(), *audio ? 1 : 0));
  return {};
}

// Deletes whatever the rev, for rows that are settled without being sent.
Result<void> delete_outbox_row(Connection& db, std::int64_t id) {
  return TRY(db.cached("DELETE FROM outbox WHERE id = ?1")).run(id);
}

}  // namespace tolvane::study
