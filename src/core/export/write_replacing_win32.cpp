// The Windows half of write_replacing: MoveFileExW replaces a file that exists.
#include <windows.h>

#include <fstream>
#include <random>
#include <string>

#include "core/export/export_file.hpp"
#include "core/text_utf16.hpp"

namespace hourloom {

namespace {

std::string failure(const std::filesystem::path& target) { return "cannot write " + win32::utf16_to_utf8(target.wstring()); }

// CREATE_NEW fails when the name is taken, so a name another process chose
// in the meantime is passed over rather than overwritten.
Result<std::filesystem::path> create_unique_beside(const std::filesystem::path& target) {
  const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        directory / (L"." + target.filename().wstring() + L"." + std::to_wstring(random() % 1'000'000'000ull));
    const HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return candidate;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return fail(failure(target));
}

bool flush_to_disk(const std::filesystem::path& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(file) != 0;
  CloseHandle(file);
  return flushed;
}

}  // namespace

Result<void> write_replacing(const std::filesystem::path& target,
                             const std::function<Result<void>(std::ostream&)>& write) {
  auto temporary = create_unique_beside(target);
  if (!temporary) return pass_on(temporary);

  Result<void> written;
  {
    std::ofstream file(*temporary, std::ios::binary | std::ios::trunc);
    written = file ? write(file) : fail(failure(target));
    file.close();
    if (written && !file) written = fail(failure(target));
  }
  // On disk before it takes the old file's name: after a power cut the name
  // holds the old file or the new one, never a new one cut short.
  if (written && !flush_to_disk(*temporary)) written = fail(failure(target));
  if (written && !MoveFileExW(temporary->c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
    written = fail(failure(target));
  if (!written) DeleteFileW(temporary->c_str());
  return written;
}

}  // namespace hourloom
