// The POSIX half of write_replacing: mkstemp picks a name no one else uses.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/export/export_file.hpp"

namespace hourloom {

namespace {

std::string system_error_text(int number) { return std::strerror(number); }

}  // namespace

Result<void> write_replacing(const std::filesystem::path& target,
                             const std::function<Result<void>(std::ostream&)>& write) {
  const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
  std::string temporary = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return fail("cannot write " + target.string() + ": " + system_error_text(errno));
  // mkstemp creates the file for its owner only; the export gets the permissions of any new file.
  const mode_t mask = umask(0);
  umask(mask);
  (void)fchmod(fd, 0666 & ~mask);
  close(fd);

  Result<void> written;
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    written = file ? write(file) : fail("cannot write " + target.string());
    file.close();
    if (written && !file) written = fail("cannot write " + target.string());
  }
  if (written && std::rename(temporary.c_str(), target.c_str()) != 0)
    written = fail("cannot write " + target.string() + ": " + system_error_text(errno));
  if (!written) std::remove(temporary.c_str());
  return written;
}

}  // namespace hourloom
