#pragma once

#include <cstdint>
#include <filesystem>

#include "core/sync/sync_file.hpp"

namespace hourloom {

// Copies another computer's file to `scratch` (replacing it) from one open
// handle: a link is refused rather than followed, so is anything but a plain
// file, and no more than `cap` bytes are ever read, however the file grows
// while it is copied.
[[nodiscard]] ReadResult<void> copy_untrusted(const std::filesystem::path& file, const std::filesystem::path& scratch,
                                              std::uintmax_t cap);

inline constexpr const char* kTooLarge = "the file is larger than any Hourloom sync file";
inline constexpr const char* kNotAFile = "not an Hourloom sync file: it is a link or not a plain file";

}  // namespace hourloom
