#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app/context.hpp"
#include "core/error.hpp"

namespace hourloom {

enum class ArgType { integer, integer32, boolean, string, integer_array };

struct ArgSpec {
  std::string_view name;
  ArgType type;
};

using ArgValue = std::variant<std::int64_t, std::int32_t, bool, std::string, std::vector<std::int64_t>>;

// Bound arguments, in declaration order.
class Args {
 public:
  explicit Args(std::vector<ArgValue> values) : values_(std::move(values)) {}
  std::int64_t integer(std::size_t i) const { return std::get<std::int64_t>(values_.at(i)); }
  std::int32_t integer32(std::size_t i) const { return std::get<std::int32_t>(values_.at(i)); }
  bool boolean(std::size_t i) const { return std::get<bool>(values_.at(i)); }
  const std::string& string(std::size_t i) const { return std::get<std::string>(values_.at(i)); }
  const std::vector<std::int64_t>& integers(std::size_t i) const { return std::get<std::vector<std::int64_t>>(values_.at(i)); }

 private:
  std::vector<ArgValue> values_;
};

using CommandResult = Result<nlohmann::ordered_json>;
using CommandHandler = CommandResult (*)(AppContext& app, const Args& args);

struct CommandDef {
  std::string_view name;
  std::vector<ArgSpec> args;
  CommandHandler handler;
  bool background = false;  // runs on a worker thread, not the main thread
};

// The fixed registry of every command the pages may call.
const std::vector<CommandDef>& command_registry();
const CommandDef* find_command(std::string_view name);

// Reads each declared argument from `args` in order; members it does not
// declare are ignored. The error names the argument and the command.
Result<Args> bind_arguments(const CommandDef& command, const nlohmann::json& args);

// Looks up, binds and runs one command. Commands that return nothing answer null.
CommandResult dispatch_command(AppContext& app, std::string_view name, const nlohmann::json& args);

// The registry's parts, one per file.
void add_tracking_commands(std::vector<CommandDef>& registry);
void add_data_commands(std::vector<CommandDef>& registry);
void add_export_commands(std::vector<CommandDef>& registry);

}  // namespace hourloom
