#pragma once

#include <expected>
#include <string>
#include <utility>

namespace hourloom {

// The text is shown to the user unchanged: SQLite's message, a system message
// or one of the program's fixed texts.
struct Error {
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace hourloom
