#pragma once
// The NET Bible from its web service: one chapter per request, no key. The
// reply is a JSON list of verses whose text carries light HTML markup.

#include <string>
#include <string_view>

#include "core/online/http.h"
#include "core/online/source.h"

namespace tolvane::online::net {

inline constexpr std::string_view DEFAULT_BASE = "https://labs.bible.org/api/";
inline constexpr const char* BASE_ENV = "TOLVANE_NET_URL";
extern const std::string_view NOTICE;

class Net final : public Source {
 public:
  // The base keeps its final "/" (the service's path is "/api/").
  explicit Net(std::string base, Agent agent = http_agent());

  Policy policy() const override;
  Result<Fetched> fetch(std::string_view key, books::ChapterIdx chapter, std::stop_token stop) const override;
  // The base address requests go to, an override from the environment included.
  const std::string& base() const { return base_; }

 private:
  std::string base_;
  Agent agent_;
};

// The verses of one reply as a one-chapter translation; fails on a reply
// that is not a list of verses, or one without a verse of the chapter.
Result<model::Translation> parse_reply(books::ChapterIdx chapter, std::string_view body);

}  // namespace tolvane::online::net
