#pragma once
// One Bible of API.Bible, chapter by chapter: directly with the user's own
// key, or through the program's own server for a signed-in user. The JSON
// content tree of a chapter becomes a one-chapter translation; its
// copyright line and usage token come along.

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/auth/token_source.h"
#include "core/json.h"
#include "core/online/http.h"
#include "core/online/source.h"

namespace tolvane::online::apibible {

inline constexpr std::string_view DEFAULT_BASE = "https://api.scripture.api.bible/v1";
inline constexpr const char* BASE_ENV = "TOLVANE_API_BIBLE_URL";
inline constexpr std::string_view DEFAULT_REPORT = "https://fums.api.bible/f3";
inline constexpr const char* REPORT_ENV = "TOLVANE_API_BIBLE_REPORT_URL";

// What the provider takes of the signed-in client of the program's own
// API: its base address and its token source.
struct Account {
  std::string base;
  auth::SharedTokenSource tokens;
};

// The signed-in account used through the program's server, shared with the
// library, which replaces it on sign-in and sign-out.
struct AccountSlot {
  mutable std::shared_mutex mutex;
  std::optional<Account> account;
};

class ApiBible final : public Source {
 public:
  // Direct mode: trailing "/" leave the base.
  static std::shared_ptr<ApiBible> with_base(std::string base, std::string report_url, std::string bible_id,
                                             std::string device_id, Agent agent = http_agent());
  // Through the program's server: requests go to the account's base.
  static std::shared_ptr<ApiBible> via_account(std::shared_ptr<AccountSlot> account, std::string report_url,
                                               std::string bible_id, std::string device_id,
                                               Agent agent = http_agent());

  Policy policy() const override;
  Result<Fetched> fetch(std::string_view key, books::ChapterIdx chapter, std::stop_token stop) const override;
  bool own_key() const override { return !account_; }
  void report_view(std::string_view usage_token, std::stop_token stop) const override;
  bool via_backend() const override { return account_ != nullptr; }
  bool is_missing(const Error& error) const override;

  const std::string& base() const { return base_; }
  const std::string& run_id() const { return run_id_; }
  // "/bibles/{id}/chapters/{USFM}.{n}?…".
  std::string path(books::ChapterIdx chapter) const;

 private:
  ApiBible() = default;
  Result<std::string> fetch_via_account(books::ChapterIdx chapter, std::stop_token stop) const;

  std::string base_;
  std::string report_url_;
  std::string bible_id_;
  std::string device_id_;
  std::string run_id_;
  Agent agent_;
  std::shared_ptr<AccountSlot> account_;
};

// A chapter reply: the translation, its copyright and its usage token.
Result<Fetched> read_reply(books::ChapterIdx chapter, std::string_view body);
// The content nodes of a chapter as a translation; never fails.
model::Translation parse_json_content(books::ChapterIdx chapter, const json::Value& nodes);

}  // namespace tolvane::online::apibible
