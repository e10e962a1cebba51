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

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

// Passes a failed result's error on to the caller in one expression:
//   auto db = open_database(dir);
//   if (!db) return pass_on(db);
// (There is no TRY: the project has no macros, so the check stays visible.)
template <class T>
[[nodiscard]] std::unexpected<Error> pass_on(const Result<T>& failed) {
  return std::unexpected(failed.error());
}

}  // namespace hourloom
