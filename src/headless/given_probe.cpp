/*
 * Answers foreground, idle, lock and fullscreen questions from values stored beforehand by the
 * setters. Setters and questions share one mutex, so a script can run on another thread than the
 * asker. The values stay until they are set again; asking uses none of them up.
 */
#include "headless/given_probe.hpp"

#include <utility>

#include "core/tracker/probe_rules.hpp"

namespace hourloom {

// Accepts both kinds of slash. "C:\Tools\app.v2.exe" gives "app.v2"; ".profile" keeps its leading
// dot, and a path ending in a separator comes back whole.
std::string file_stem(std::string_view path) {
  const auto separator = path.find_last_of("\\/");
  const std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
  if (name.empty()) return std::string(path);
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

void GivenProbe::set_foreground(std::string executable_path, std::optional<std::string> display_name) {
  // Must come before the path is moved into its member below, because file_stem still reads it.
  std::string name = display_name ? std::move(*display_name) : file_stem(executable_path);
  std::lock_guard lock(mutex_);
  foreground_ = Foreground::app;
  executable_path_ = std::move(executable_path);
  display_name_ = std::move(name);
}

// The path and name from an earlier set_foreground stay stored but are not read in this state.
void GivenProbe::set_protected_foreground() {
  std::lock_guard lock(mutex_);
  foreground_ = Foreground::protected_app;
}

void GivenProbe::set_no_foreground() {
  std::lock_guard lock(mutex_);
  foreground_ = Foreground::none;
}

void GivenProbe::set_idle_ms(std::uint32_t idle_ms) {
  std::lock_guard lock(mutex_);
  idle_ms_ = idle_ms;
}

void GivenProbe::set_locked(bool locked) {
  std::lock_guard lock(mutex_);
  locked_ = locked;
}

void GivenProbe::set_fullscreen(bool fullscreen) {
  std::lock_guard lock(mutex_);
  fullscreen_ = fullscreen;
}

void GivenProbe::set_after_sample(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  after_sample_ = std::move(hook);
}

std::optional<ForegroundApp> GivenProbe::read_foreground_app(DisplayNameCache& names) {
  std::lock_guard lock(mutex_);
  switch (foreground_) {
    case Foreground::none: return std::nullopt;
    case Foreground::protected_app: return protected_application();
    case Foreground::app: break;
  }
  return foreground_app_for(executable_path_, names, [this] { return display_name_; });
}

std::uint32_t GivenProbe::idle_milliseconds() {
  std::lock_guard lock(mutex_);
  return idle_ms_;
}

bool GivenProbe::input_desktop_locked() {
  std::function<void()> hook;
  bool locked = false;
  {
    std::lock_guard lock(mutex_);
    hook = after_sample_;
    // Taken before the hook runs, so a hook that calls set_locked changes the next answer and not
    // this one.
    locked = locked_;
  }
  // Outside the lock: the hook may script the probe itself.
  if (hook) hook();
  return locked;
}

bool GivenProbe::foreground_covers_monitor() {
  std::lock_guard lock(mutex_);
  return fullscreen_;
}

}  // namespace hourloom
