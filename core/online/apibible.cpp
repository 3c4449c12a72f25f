/*
 * Turns one chapter of API.Bible into a Fetched. `fetch` gets the reply body either directly with
 * the caller's key or through the signed-in account, and `read_reply` passes its content to
 * `esv::parse_text` when it is a string or to `parse_json_content` when it is a node tree. Whether
 * `account_` is set picks the route and also decides the policy and what counts as missing. The
 * tree walk feeds the builder in document order, so a mark, style or verse start is issued before
 * the text it governs. The factories fill the object's fields, which are only read afterwards; the
 * account slot is shared and read under its lock.
 */
#include "core/online/apibible.h"

#include "core/api/error.h"
#include "core/online/esv.h"
#include "core/scripture/builder.h"
#include "core/unicode.h"
#include "core/usfm/usfm.h"

namespace tolvane::online::apibible {

namespace {

constexpr std::string_view SERVICE = "API.Bible";
constexpr std::string_view VIA_LABEL = "API.Bible via Tolvane";
constexpr std::string_view SIGN_IN = "Sign in to Tolvane to read this translation";

// Null for a non-object as well as for an absent key, so replies of any shape can be probed.
const json::Value* member(const json::Value& v, std::string_view key) {
  return v.is_object() ? v.find(key) : nullptr;
}

// The view points into the parsed document and must not outlive it.
std::string_view text_of(const json::Value* v) { return v && v->is_string() ? std::string_view(v->string) : ""; }

std::string_view attr_of(const json::Value& node, std::string_view key) {
  const json::Value* attrs = member(node, "attrs");
  return text_of(attrs ? member(*attrs, key) : nullptr);
}

// The node's text and its children's, notes left out.
void collect(const json::Value& node, std::string& out) {
  if (!node.is_object()) return;
  if (const json::Value* t = member(node, "text"); t && t->is_string()) out += strip_controls(t->string);
  if (text_of(member(node, "name")) == "note") return;
  // Depth-first in item order, so "The " followed by a nested node holding "LORD" comes out as
  // "The LORD".
  if (const json::Value* items = member(node, "items"); items && items->is_array())
    for (const json::Value& child : items->items) collect(child, out);
}

void walk(model::TranslationBuilder& b, const json::Value& node, int depth);

void walk_children(model::TranslationBuilder& b, const json::Value& node, int depth) {
  // Depth is counted here alone, one step for each level of nesting, known element or not.
  if (const json::Value* items = member(node, "items"); items && items->is_array())
    for (const json::Value& child : items->items) walk(b, child, depth + 1);
}

void walk(model::TranslationBuilder& b, const json::Value& node, int depth) {
  // The JSON reader limits nesting already; this keeps the walk bounded too.
  if (!node.is_object() || depth > 200) return;
  if (text_of(member(node, "type")) == "text") {
    if (const json::Value* t = member(node, "text"); t && t->is_string()) b.text(strip_controls(t->string));
    return;
  }
  const json::Value* name_v = member(node, "name");
  // A node without a name is taken as a bare wrapper, and its contents are kept.
  if (!name_v || !name_v->is_string()) return walk_children(b, node, depth);
  std::string_view name = name_v->string;
  if (name == "verse") {
    // A verse node only marks a position: its items are not walked, so a number printed inside it
    // never becomes text, and the words come from the nodes after it. When `first` is 0, no verse
    // is begun.
    auto [first, last] = usfm::verse_range(attr_of(node, "number"));
    if (first != 0) b.begin_verse(first, last);
  } else if (name == "para") {
    // A Mark is issued before the paragraph's text and a Plain style adds text without one. A
    // Heading is flattened by `collect`, because `heading` takes its text whole, so character
    // styles inside it are lost. A style of another class drops the paragraph with its contents.
    usfm::MarkerClass cls = usfm::split_level(attr_of(node, "style"));
    if (const auto* mark = std::get_if<usfm::MarkerClass::Mark>(&cls.value)) {
      b.mark(mark->kind, mark->extra);
      walk_children(b, node, depth);
    } else if (std::holds_alternative<usfm::MarkerClass::Plain>(cls.value)) {
      walk_children(b, node, depth);
    } else if (const auto* heading = std::get_if<usfm::MarkerClass::Heading>(&cls.value)) {
      std::string text;
      collect(node, text);
      b.heading(heading->kind, heading->extra, text);
    }
  } else if (name == "char") {
    // Push and pop enclose the children, so nested styles close in reverse order. An unknown style
    // loses its styling but keeps its words.
    if (auto style = usfm::char_style(attr_of(node, "style"))) {
      b.push_style(*style);
      walk_children(b, node, depth);
      b.pop_style(*style);
    } else {
      walk_children(b, node, depth);
    }
  } else if (name != "note") {
    // Unknown elements are transparent, while a note is dropped with everything beneath it.
    walk_children(b, node, depth);
  }
}

}  // namespace

std::shared_ptr<ApiBible> ApiBible::with_base(std::string base, std::string report_url, std::string bible_id,
                                              std::string device_id, Agent agent) {
  // The constructor is private, so `make_shared` cannot be used here.
  std::shared_ptr<ApiBible> p(new ApiBible());
  while (!base.empty() && base.back() == '/') base.pop_back();
  p->base_ = std::move(base);
  p->report_url_ = std::move(report_url);
  p->bible_id_ = std::move(bible_id);
  p->device_id_ = std::move(device_id);
  // Drawn once per object, so all its view reports carry the same `sId`.
  p->run_id_ = random_id();
  p->agent_ = std::move(agent);
  return p;
}

std::shared_ptr<ApiBible> ApiBible::via_account(std::shared_ptr<AccountSlot> account, std::string report_url,
                                                std::string bible_id, std::string device_id, Agent agent) {
  auto p = with_base("", std::move(report_url), std::move(bible_id), std::move(device_id), std::move(agent));
  // A null slot becomes an empty one: a null `account_` would turn the object into a direct one,
  // with an empty base.
  p->account_ = account ? std::move(account) : std::make_shared<AccountSlot>();
  return p;
}

Policy ApiBible::policy() const {
  // The modes differ only in the leading duration. Both keep at most 499 verses for 1,209,600
  // seconds, which is 14 days, and book rule 0 sets no limit per book.
  if (account_) return Policy{Duration{}, 499, 1'209'600, 0};
  return Policy{Duration{0, 500'000'000}, 499, 1'209'600, 0};
}

std::string ApiBible::path(books::ChapterIdx chapter) const {
  // The id is checked when the list is read; encoded anyway, as it names a
  // path on a server that sees the user's token.
  return fmt::format(
      "/bibles/{}/chapters/{}.{}?content-type=json&include-notes=false&include-titles=true"
      "&include-chapter-numbers=false&include-verse-numbers=true&include-verse-spans=false",
      http::percent_encode(bible_id_), chapter.book().info().usfm, chapter.chapter());
}

bool ApiBible::is_missing(const Error& error) const {
  // Compares with the context that `fetch_via_account` attaches, so the two format strings must
  // change together.
  return account_ && error.message() == fmt::format("{} (HTTP 404)", VIA_LABEL);
}

Result<std::string> ApiBible::fetch_via_account(books::ChapterIdx chapter, std::stop_token stop) const {
  std::optional<Account> account;
  {
    // The lock covers only the copy. The network calls then hold up no sign-in or sign-out, and
    // the request ends with the account it began with.
    std::shared_lock lock(account_->mutex);
    account = account_->account;
  }
  if (!account || !account->tokens || account->base.empty()) return fail(std::string(SIGN_IN));
  auto token = account->tokens->token();
  if (!token) return fail(std::string(SIGN_IN));
  const std::string url = account->base + "/v1" + path(chapter);
  auto send = [&](const std::string& bearer) {
    return agent_->send({.url = url, .headers = {{"authorization", "Bearer " + bearer}}, .stop = stop});
  };
  const std::string network = fmt::format("{}: network error", VIA_LABEL);
  auto reply = send(*token);
  if (!reply) return fail(std::move(reply).error().context(network));
  // One retry at most. If the refresh fails, or the new token is refused too, the 401 reply falls
  // through to the status check below.
  if (reply->status == 401) {
    if (auto fresh = account->tokens->refresh(*token)) {
      reply = send(*fresh);
      if (!reply) return fail(std::move(reply).error().context(network));
    }
  }
  // Tested before the status, so an oversized reply is named as such even when its status is an
  // error.
  if (reply->over_cap) return fail(Error("the reply is larger than 10 MiB").context(network));
  if (reply->status < 200 || reply->status > 299) {
    auto error = api::ApiError::from_response(static_cast<std::uint16_t>(reply->status), reply->body, std::nullopt);
    return fail(Error(error.message()).context(fmt::format("{} (HTTP {})", VIA_LABEL, reply->status)));
  }
  return std::move(reply->body);
}

Result<Fetched> ApiBible::fetch(std::string_view key, books::ChapterIdx chapter, std::stop_token stop) const {
  std::string body;
  if (account_) {
    // `key` is ignored on this route; the account's bearer token takes its place.
    body = TRY(fetch_via_account(chapter, stop));
  } else {
    http::Request request{.url = base_ + path(chapter), .headers = {{"api-key", std::string(key)}},
                          .stop = std::move(stop)};
    body = TRY(read_response(agent_->send(request), SERVICE));
  }
  return read_reply(chapter, body);
}

void ApiBible::report_view(std::string_view usage_token, std::stop_token stop) const {
  // Encoding keeps a "&" or "=" inside a value from splitting the query. The outcome is dropped,
  // so the caller never learns of a failed report.
  http::Request request{.url = fmt::format("{}?t={}&dId={}&sId={}", report_url_, http::percent_encode(usage_token),
                                           http::percent_encode(device_id_), http::percent_encode(run_id_)),
                        .stop = std::move(stop)};
  (void)agent_->send(request);
}

Result<Fetched> read_reply(books::ChapterIdx chapter, std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return std::unexpected(std::move(doc).error().context("unexpected API.Bible response"));
  const json::Value* data = member(*doc, "data");
  if (!data) return fail("API.Bible response has no data");
  const json::Value* content = member(*data, "content");
  if (!content || !(content->is_string() || content->is_array())) return fail("API.Bible response has no content");
  // A string is plain text with bracketed verse numbers, the layout the ESV parser reads.
  Fetched out{content->is_string() ? esv::parse_text(chapter, content->string)
                                   : parse_json_content(chapter, *content),
              std::nullopt, std::nullopt};
  if (const json::Value* c = member(*data, "copyright"); c && c->is_string())
    out.copyright = std::string(unicode::trim(strip_controls(c->string)));
  if (const json::Value* meta = member(*doc, "meta"); meta && meta->is_object()) {
    // `fumsId` is consulted only when `fumsToken` is absent. A reply with neither is still a
    // success, without a usage token.
    if (const json::Value* token = meta->find("fumsToken")) {
      if (token->is_string()) out.usage_token = token->string;
    } else if (const json::Value* id = meta->find("fumsId"); id && id->is_string()) {
      out.usage_token = id->string;
    }
  }
  return out;
}

model::Translation parse_json_content(books::ChapterIdx chapter, const json::Value& nodes) {
  model::TranslationBuilder b(model::TranslationMeta{});
  b.begin_book(chapter.book());
  b.begin_chapter(chapter.chapter());
  // Anything but an array gives a chapter without text instead of an error.
  if (nodes.is_array())
    for (const json::Value& node : nodes.items) walk(b, node, 0);
  return std::move(b).finish();
}

}  // namespace tolvane::online::apibible
