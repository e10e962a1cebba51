#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace hourloom {

struct ForegroundApp {
  std::string exe_key;          // full Unicode lower-case of executable_path, or kProtectedExeKey
  std::string executable_path;  // as the system reports it; empty for the protected application
  std::string display_name;
  bool operator==(const ForegroundApp&) const = default;
};

inline constexpr const char* kProtectedExeKey = "::protected";
inline constexpr const char* kProtectedDisplayName = "Protected application";

// Used whenever the foreground process exists but its image path cannot be read.
inline ForegroundApp protected_application() { return {kProtectedExeKey, "", kProtectedDisplayName}; }

struct ForegroundSample {
  std::optional<ForegroundApp> app;
  std::int64_t now_ms = 0;
  std::int64_t idle_ms = 0;
  bool locked = false;
};

// exe_key -> display name; lives as long as the tracker thread so that a
// probe reads an executable's metadata at most once per run.
using DisplayNameCache = std::unordered_map<std::string, std::string>;

// Which way into the desktop a probe uses, chosen once at start, for the user
// to see. All empty for a probe that needs no choosing (Windows, tests).
struct ProbeChoice {
  std::string name;    // "x11", "wlroots", ... or "none" when no way in exists
  std::string reason;  // why it was chosen, one line
  std::string remedy;  // with "none": what would let this desktop tell us the application in front
  bool operator==(const ProbeChoice&) const = default;
};

// The four questions the tracker asks the desktop once a second. Called only
// from the tracker thread; never fails outwards: every failure maps to a fallback.
class ForegroundProbe {
 public:
  virtual ~ForegroundProbe() = default;
  virtual std::optional<ForegroundApp> read_foreground_app(DisplayNameCache& names) = 0;
  virtual std::uint32_t idle_milliseconds() = 0;
  virtual bool input_desktop_locked() = 0;
  virtual bool foreground_covers_monitor() = 0;
  // Fixed when the probe is made, so any thread may read it.
  virtual ProbeChoice choice() const { return {}; }
};

// The identity of an application: its path under full Unicode lower-casing.
std::string exe_key_for_path(const std::string& executable_path);

}  // namespace hourloom
