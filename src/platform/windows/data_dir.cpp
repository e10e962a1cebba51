#include "platform/windows/data_dir.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "core/app/application.hpp"

namespace hourloom::win32 {

// The per-user roaming folder, where Windows keeps what follows a user from
// machine to machine; the path comes as UTF-16 and stays a wide path.
Result<std::filesystem::path> default_data_dir() {
  PWSTR folder = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  if (FAILED(found) || folder == nullptr) {
    CoTaskMemFree(folder);
    return fail("cannot determine the data directory: the roaming application data folder is unknown");
  }
  std::filesystem::path dir(folder);
  CoTaskMemFree(folder);
  return dir / kAppIdentifier;
}

}  // namespace hourloom::win32
