// The POSIX half of write_replacing: mkstemp picks a name no one else uses.
#include <fcntl.h>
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

bool sync_to_disk(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
}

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
  // On disk before it takes the old file's name: after a power cut the name
  // holds the old file or the new one, never a new one cut short.
  if (written && !sync_to_disk(temporary)) written = fail("cannot write " + target.string() + ": " + system_error_text(errno));
  if (written && std::rename(temporary.c_str(), target.c_str()) != 0)
    written = fail("cannot write " + target.string() + ": " + system_error_text(errno));
  if (!written) std::remove(temporary.c_str());
  return written;
}

}  // namespace hourloom
