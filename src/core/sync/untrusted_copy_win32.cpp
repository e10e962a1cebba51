/*
 * Copies a file from the sync folder to a local scratch file through one Windows handle, checking
 * type and size on that handle and counting again as the bytes arrive. The source is opened with
 * full sharing, so that another program can go on writing, renaming or deleting it during the
 * copy.
 */
#include "core/sync/untrusted_copy.hpp"

#include <windows.h>

#include <string>
#include <vector>

namespace hourloom {

namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so that is the value that
    // must not be closed.
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::unexpected<ReadFailure> unreachable() {
  return std::unexpected(ReadFailure{"system error " + std::to_string(GetLastError()), false});
}

}  // namespace

ReadResult<void> copy_untrusted(const std::filesystem::path& file, const std::filesystem::path& scratch,
                                std::uintmax_t cap) {
  // The reparse point itself is opened, never what it points to.
  Handle in(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (in.get() == INVALID_HANDLE_VALUE) return unreachable();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(in.get(), &info)) return unreachable();
  // Because the link itself was opened, its reparse attribute shows up here. The file type test
  // also turns away pipes and devices.
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      GetFileType(in.get()) != FILE_TYPE_DISK)
    return std::unexpected(ReadFailure{kNotAFile});
  // The size comes in two 32-bit halves, so the high one is widened before the shift: high 1 and
  // low 5 give 4,294,967,301.
  const std::uintmax_t size = (std::uintmax_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > cap) return std::unexpected(ReadFailure{kTooLarge});

  // CREATE_ALWAYS empties a scratch file left from an earlier copy, and the zero share mode keeps
  // others from opening it until this handle closes.
  Handle out(CreateFileW(scratch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (out.get() == INVALID_HANDLE_VALUE) return unreachable();
  std::vector<char> buffer(1 << 16);
  std::uintmax_t copied = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return unreachable();
    // A read that succeeds with no bytes marks the end of the file.
    if (got == 0) return {};
    copied += got;
    // Tested before the write, so the block that passes the cap never reaches the scratch file.
    if (copied > cap) return std::unexpected(ReadFailure{kTooLarge});
    DWORD put = 0;
    if (!WriteFile(out.get(), buffer.data(), got, &put, nullptr) || put != got) return unreachable();
  }
}

}  // namespace hourloom
