#pragma once
// The one error type: a message and its causes, outermost first.
// "{}" formats the message alone, "{:#}" the message and every cause
// joined with ": ".

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tolvane {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  // Causes, outermost first (the one just below the message comes first).
  const std::vector<std::string>& causes() const { return causes_; }

  // A new error whose message is `outer`, with this error as its first cause.
  Error context(std::string outer) &&;
  Error context(std::string outer) const&;

  // "message: cause: cause".
  std::string full() const;
  // The innermost text: the last cause, or the message when there is none.
  const std::string& root() const;

  bool operator==(const Error&) const = default;

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

template <class T = void>
using Result = std::expected<T, Error>;

// The texts an error message is formatted with are nearly always what was
// read from a file, a reply or a person: each is quoted cut to this many
// characters, "…" marking the cut, so one huge value never makes a huge
// error. Message texts of their own (the format) and numbers are kept whole.
inline constexpr std::size_t QUOTE_CHARS = 200;
std::string quote_cut(std::string_view text);

namespace detail {

template <class T>
inline constexpr bool is_text_arg = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                                    std::is_same_v<std::decay_t<T>, const char*> ||
                                    std::is_same_v<std::decay_t<T>, char*>;

template <class T>
decltype(auto) error_arg(const T& arg) {
  if constexpr (is_text_arg<T>)
    return quote_cut(arg);
  else
    return (arg);
}

}  // namespace detail

// What `fail`, `context` and TRY_CTX format: fmt::format with every text
// argument cut by `quote_cut`.
template <class... Args>
std::string error_text(fmt::format_string<Args...> format, Args&&... args) {
  return [&](const auto&... cut) {
    return fmt::vformat(fmt::string_view(format), fmt::make_format_args(cut...));
  }(detail::error_arg(args)...);
}

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

template <class... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected<Error>(Error(error_text(format, std::forward<Args>(args)...)));
}

inline std::unexpected<Error> fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

// Wraps the error of `result`, if any, in a context ("opening {}").
template <class T, class... Args>
Result<T> context(Result<T>&& result, fmt::format_string<Args...> format, Args&&... args) {
  if (result) return std::move(result);
  return std::unexpected<Error>(
      std::move(result).error().context(error_text(format, std::forward<Args>(args)...)));
}

// Stops the program on a programming error.
[[noreturn]] void die(std::string_view message);

}  // namespace tolvane

// TRY(expr): on error returns it from the enclosing function (which must
// return a Result), else yields the value (void for Result<void>).
#define TRY(...)                                                              \
  ({                                                                          \
    auto&& tolvane_try_result_ = (__VA_ARGS__);                               \
    if (!tolvane_try_result_)                                                 \
      return ::std::unexpected<::tolvane::Error>(                             \
          ::std::move(tolvane_try_result_).error());                          \
    ::std::move(tolvane_try_result_).value();                                 \
  })

// TRY_CTX(expr, "doing {}", x): as TRY, wrapping the error in a context.
#define TRY_CTX(expr, ...)                                                    \
  ({                                                                          \
    auto&& tolvane_try_result_ = (expr);                                      \
    if (!tolvane_try_result_)                                                 \
      return ::std::unexpected<::tolvane::Error>(                             \
          ::std::move(tolvane_try_result_).error().context(                   \
              ::tolvane::error_text(__VA_ARGS__)));                           \
    ::std::move(tolvane_try_result_).value();                                 \
  })

#define TOLVANE_ASSERT(cond, msg)                  \
  do {                                             \
    if (!(cond)) ::tolvane::die(msg);              \
  } while (0)

template <>
struct fmt::formatter<tolvane::Error> {
  bool alternate = false;
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') {
      alternate = true;
      ++it;
    }
    if (it != ctx.end() && *it != '}') throw fmt::format_error("invalid format for Error");
    return it;
  }
  template <class Ctx>
  auto format(const tolvane::Error& e, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "{}", alternate ? e.full() : e.message());
  }
};
