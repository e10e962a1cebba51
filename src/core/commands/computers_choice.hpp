#pragma once

#include <optional>

#include "core/commands/registry.hpp"
#include "core/stats/all_computers.hpp"

namespace hourloom {

// Whose time a statistics command counts, from its optional `devices`
// argument: absent or "this" is this computer alone, as before there were
// other computers; "all" adds every imported computer. None when it is neither.
enum class Computers { this_computer, all_computers };
std::optional<Computers> read_computers(const Args& args);
// The argument and its message keep the older word: the page and scripts send and read them.
inline constexpr const char* kInvalidComputers = "invalid devices: expected \"this\" or \"all\"";
inline constexpr ArgSpec kDevicesArg{"devices", ArgType::string, true};

// The computers a summary covers (this computer alone, or with every imported one).
[[nodiscard]] Result<AllComputers> computers_for(AppContext& app, Connection& db, Computers computers);

}  // namespace hourloom
