#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace hourloom {

// The platform's notifications for a sync folder and its Hourloom subfolder
// (which may appear later): `on_change` runs on the watch's own thread after
// anything there was created, written, renamed or removed, so a file that
// arrives is read within seconds rather than at the next minute's look. The
// watch never reads a file; a folder on a share that hangs holds up only its
// thread.
class FolderWatch {
 public:
  FolderWatch(std::filesystem::path folder, std::function<void()> on_change);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // False when the platform gave no notifications for the folder (a file
  // system without them, too many watches), and once the folder itself has
  // gone (an unplugged drive): the minute's look remains, and makes a new
  // watch when the folder is back.
  [[nodiscard]] bool watching() const;
  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

  struct Impl;

 private:
  std::filesystem::path folder_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hourloom
