// Errors as values: every fallible routine returns Result<T>, and CV_TRY passes a failure up.
#pragma once

#include <string>
#include <tl/expected.hpp>
#include <utility>

namespace cv {

// A failure the caller can show: `code` 1 for an ordinary refusal, 401 for a lost login.
struct Error {
  int code = 1;
  std::string msg;
};

// tl::expected with a failure of type Error. [[nodiscard]], so that a result dropped without a
// look is a compile error (the build turns -Wunused-result into an error); CV_IGNORE marks the
// few that are dropped on purpose.
template <typename T = void> class [[nodiscard]] Result : public tl::expected<T, Error> {
public:
  using tl::expected<T, Error>::expected;
  Result() = default;
  Result(tl::expected<T, Error> e) : tl::expected<T, Error>(std::move(e)) {}
};

inline tl::unexpected<Error> failure(std::string msg, int code = 1) {
  return tl::unexpected(Error{code, std::move(msg)});
}

// Prepends a context text to a failure, keeping its code.
inline Error withPrefix(std::string_view prefix, Error e) {
  e.msg = std::string(prefix) + e.msg;
  return e;
}

namespace detail {
template <typename T> T releaseValue(Result<T>&& r) {
  return std::move(*r);
}
inline void releaseValue(Result<void>&&) {}
} // namespace detail

} // namespace cv

// Evaluates a Result; on failure returns its error from the enclosing function, otherwise
// yields the value (nothing for Result<void>).
#define CV_TRY(expr)                                                                               \
  ({                                                                                               \
    auto cvTryResult_ = (expr);                                                                    \
    if (!cvTryResult_) return tl::unexpected(std::move(cvTryResult_).error());                     \
    ::cv::detail::releaseValue(std::move(cvTryResult_));                                           \
  })

// Like CV_TRY, but a failure is returned with `prefix` in front of its text.
#define CV_TRY_PREFIX(prefix, expr)                                                                \
  ({                                                                                               \
    auto cvTryResult_ = (expr);                                                                    \
    if (!cvTryResult_)                                                                             \
      return tl::unexpected(::cv::withPrefix(prefix, std::move(cvTryResult_).error()));            \
    ::cv::detail::releaseValue(std::move(cvTryResult_));                                           \
  })

// Like CV_TRY, but a failure is returned with `text` in place of its own message.
#define CV_TRY_AS(text, expr)                                                                      \
  ({                                                                                               \
    auto cvTryResult_ = (expr);                                                                    \
    if (!cvTryResult_) return ::cv::failure(text);                                                 \
    ::cv::detail::releaseValue(std::move(cvTryResult_));                                           \
  })

// Marks a result that is deliberately not looked at.
#define CV_IGNORE(expr) static_cast<void>(expr)
