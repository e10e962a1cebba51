#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/tracker/probe.hpp"

namespace hourloom {

// A probe that answers what it was last given, from any thread: hourloom-cli's,
// fed from the samples and probe lines of its input, and the tests'. Like a
// real probe it names an executable once per run: the name given for a path
// the first time it is read stays in the tracker's DisplayNameCache.
class GivenProbe final : public ForegroundProbe {
 public:
  // The foreground process's image path, as the system would report it, and
  // the description its version resource would give (the file stem if none).
  void set_foreground(std::string executable_path, std::optional<std::string> display_name = std::nullopt);
  // A foreground process whose image path cannot be read.
  void set_protected_foreground();
  void set_no_foreground();
  void set_idle_ms(std::uint32_t idle_ms);
  void set_locked(bool locked);
  void set_fullscreen(bool fullscreen);
  // Runs on the asking thread right after input_desktop_locked() has answered:
  // the last of the tracker's sample questions, before it decides and writes.
  void set_after_sample(std::function<void()> hook);

  std::optional<ForegroundApp> read_foreground_app(DisplayNameCache& names) override;
  std::uint32_t idle_milliseconds() override;
  bool input_desktop_locked() override;
  bool foreground_covers_monitor() override;

 private:
  enum class Foreground { none, protected_app, app };

  std::mutex mutex_;
  Foreground foreground_ = Foreground::none;
  std::string executable_path_;
  std::string display_name_;
  std::uint32_t idle_ms_ = 0;
  bool locked_ = false;
  bool fullscreen_ = false;
  std::function<void()> after_sample_;
};

// The name a probe falls back to without a version resource: the final path
// component without its last extension.
std::string file_stem(std::string_view path);

}  // namespace hourloom
