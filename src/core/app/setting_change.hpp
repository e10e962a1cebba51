#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app/context.hpp"
#include "core/error.hpp"

namespace hourloom {

// The one way a setting changes while the program runs: the table's writer
// checks the value and gives its stored text, the store takes it, and then
// everyone the table names as a listener is told, in the table's order.
[[nodiscard]] Result<void> change_setting(AppContext& app, std::string_view key, const nlohmann::json& value);

}  // namespace hourloom
