#pragma once
// The one error vocabulary of the code base: an operation returns Result<T>, whose error is
// one message with an optional hidden cause. Only the outermost message is ever shown to the
// user; the cause is kept for debugging and never turned into text by the program.

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace qv {

struct Error {
  std::string message;
  std::shared_ptr<const Error> cause;

  Error() = default;
  explicit Error(std::string text) : message(std::move(text)) {}
  Error(std::string text, Error hidden_cause)
      : message(std::move(text)), cause(std::make_shared<const Error>(std::move(hidden_cause))) {}
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(std::string message, Error cause) {
  return std::unexpected(Error(std::move(message), std::move(cause)));
}

}  // namespace qv
