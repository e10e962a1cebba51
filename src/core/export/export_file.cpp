#include "core/export/export_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace hourloom {

namespace {

Error cannot_write(const std::filesystem::path& target, const std::string& reason = {}) {
  return Error{"cannot write " + target.string() + (reason.empty() ? "" : ": " + reason)};
}

// A new, empty file beside the target under a name no one else uses: "x" mode
// fails instead of opening a file that already exists.
Result<std::filesystem::path> create_temporary(const std::filesystem::path& target) {
  const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
  std::random_device entropy;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto suffix = std::to_string(entropy()) + std::to_string(entropy() % 1000);
    const std::filesystem::path candidate = directory / ("." + target.filename().string() + "." + suffix);
    errno = 0;
    std::FILE* file = std::fopen(candidate.string().c_str(), "wbx");
    // Older C runtimes (Windows' msvcrt) refuse the "x" mode itself; there a
    // name checked as free just before is as good, with this many random digits.
    if (file == nullptr && errno == EINVAL) {
      std::error_code ignored;
      errno = EEXIST;
      if (!std::filesystem::exists(candidate, ignored)) file = std::fopen(candidate.string().c_str(), "wb");
    }
    if (file != nullptr) {
      std::fclose(file);
      return candidate;
    }
    if (errno != EEXIST) return std::unexpected(cannot_write(target, std::strerror(errno)));
  }
  return std::unexpected(cannot_write(target, std::strerror(EEXIST)));
}

}  // namespace

Result<void> write_replacing(const std::filesystem::path& target,
                             const std::function<Result<void>(std::ostream&)>& write) {
  auto temporary = create_temporary(target);
  if (!temporary) return pass_on(temporary);

  Result<void> written;
  {
    std::ofstream file(*temporary, std::ios::binary | std::ios::trunc);
    written = file ? write(file) : std::unexpected(cannot_write(target));
    file.close();
    if (written && !file) written = std::unexpected(cannot_write(target));
  }
  std::error_code renamed;
  if (written) std::filesystem::rename(*temporary, target, renamed);
  if (renamed) written = std::unexpected(cannot_write(target, renamed.message()));
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove(*temporary, ignored);
  }
  return written;
}

Result<void> export_to_file(Connection& db, std::chrono::year_month_day first, std::chrono::year_month_day last,
                            ExportFormat format, const std::filesystem::path& target) {
  return write_replacing(target, [&](std::ostream& out) { return export_sessions(db, first, last, format, out); });
}

}  // namespace hourloom
