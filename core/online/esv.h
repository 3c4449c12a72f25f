#pragma once
// The English Standard Version from the ESV API, always with the user's own
// key. The service's plain-text rendering of a chapter is read line by line,
// by indentation and bracketed verse numbers.

#include <string>
#include <string_view>

#include "core/online/http.h"
#include "core/online/source.h"

namespace tolvane::online::esv {

inline constexpr std::string_view DEFAULT_BASE = "https://api.esv.org";
inline constexpr const char* BASE_ENV = "TOLVANE_ESV_URL";
extern const std::string_view NOTICE;

class Esv final : public Source {
 public:
  explicit Esv(std::string base, Agent agent = http_agent());

  Policy policy() const override;
  Result<Fetched> fetch(std::string_view key, books::ChapterIdx chapter, std::stop_token stop) const override;
  bool own_key() const override { return true; }
  // The base address requests go to, an override from the environment included.
  const std::string& base() const { return base_; }

  // The request's address (it holds no key).
  std::string url(books::ChapterIdx chapter) const;

 private:
  std::string base_;
  Agent agent_;
};

// The passage text of one chapter as a translation, control bytes other
// than tab and line ends dropped; never fails.
model::Translation parse_text(books::ChapterIdx chapter, std::string_view text);
// The first passage of a reply.
Result<std::string> read_reply(std::string_view body);

}  // namespace tolvane::online::esv
