#pragma once

#include <optional>

#include "core/commands/registry.hpp"
#include "core/stats/all_computers.hpp"

namespace hourloom {

// Whose time a statistics command counts, from its optional `devices`
// argument: absent or "this" is this computer alone, as before there were
// other computers; "all" adds every imported computer. None when it is neither.
enum class Devices { this_computer, all_computers };
std::optional<Devices> read_devices(const Args& args);
inline constexpr const char* kInvalidDevices = "invalid devices: expected \"this\" or \"all\"";
inline constexpr ArgSpec kDevicesArg{"devices", ArgType::string, true};

// The computers a summary covers (this computer alone, or with every imported one).
[[nodiscard]] Result<AllComputers> computers_for(AppContext& app, Connection& db, Devices devices);

}  // namespace hourloom
