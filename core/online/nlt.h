#pragma once
// The New Living Translation from the NLT API, with the user's key or the
// service's public test key (smaller batches and a smaller daily budget).
// Each reply is an HTML fragment with one "verse_export" element a verse.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/online/http.h"
#include "core/online/source.h"
#include "core/scripture/builder.h"

namespace tolvane::online::nlt {

inline constexpr std::string_view DEFAULT_BASE = "https://api.nlt.to";
inline constexpr const char* BASE_ENV = "TOLVANE_NLT_URL";
// The service publishes this key for trying it out.
inline constexpr std::string_view TEST_KEY = "TEST";
extern const std::string_view NOTICE;

class Nlt final : public Source {
 public:
  static std::shared_ptr<Nlt> with_base(std::string base, std::optional<std::filesystem::path> budget_file,
                                        std::shared_ptr<const Clock> clock = system_clock(),
                                        Agent agent = http_agent());

  Policy policy() const override;
  Result<Fetched> fetch(std::string_view key, books::ChapterIdx chapter, std::stop_token stop) const override;
  // The base address requests go to, an override from the environment included.
  const std::string& base() const { return base_; }

 private:
  Nlt(std::string base, std::optional<std::filesystem::path> budget_file, std::shared_ptr<const Clock> clock,
      Agent agent);

  std::string base_;
  Agent agent_;
  std::shared_ptr<const Clock> clock_;
  mutable DailyBudget budget_;
  // The three workers' requests leave at least a second apart.
  mutable std::mutex pacing_;
  mutable std::optional<std::chrono::steady_clock::time_point> last_release_;
};

// The request token of a book ("Ps", "1Thes", "1Jn").
std::string_view book_token(books::BookId book);
// Adds the verses of one reply to a builder with a chapter begun; returns
// how many verses it began.
std::uint32_t parse_into(model::TranslationBuilder& builder, std::string_view reply);

}  // namespace tolvane::online::nlt
