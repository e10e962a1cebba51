#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
  bool optional = false;  // may be left out; an absent argument is not bound
};

// The type's name in `hourloom-cli commands` and the page's contract check.
std::string_view arg_type_name(ArgType type);

using ArgValue = std::variant<std::int64_t, std::int32_t, bool, std::string, std::vector<std::int64_t>>;

struct BoundArg {
  std::string_view name;
  ArgValue value;
};

// A command's bound arguments, read by the names its definition declares.
// Asking for a name it does not declare, or as another type, is a programming
// error and throws.
class Args {
 public:
  explicit Args(std::vector<BoundArg> bound) : bound_(std::move(bound)) {}
  std::int64_t integer(std::string_view name) const { return std::get<std::int64_t>(at(name)); }
  std::int32_t integer32(std::string_view name) const { return std::get<std::int32_t>(at(name)); }
  bool boolean(std::string_view name) const { return std::get<bool>(at(name)); }
  const std::string& string(std::string_view name) const { return std::get<std::string>(at(name)); }
  const std::vector<std::int64_t>& integers(std::string_view name) const {
    return std::get<std::vector<std::int64_t>>(at(name));
  }
  // An optional string argument, or null when the caller left it out.
  const std::string* optional_string(std::string_view name) const;
  // An optional integer argument, or nothing when the caller left it out.
  std::optional<std::int64_t> optional_integer(std::string_view name) const;

 private:
  const ArgValue& at(std::string_view name) const;

  std::vector<BoundArg> bound_;
};

using CommandResult = Result<nlohmann::ordered_json>;
using CommandHandler = CommandResult (*)(AppContext& app, const Args& args);

struct CommandDef {
  std::string_view name;
  std::vector<ArgSpec> args;
  CommandHandler handler;
  bool background = false;  // runs on a worker thread, not the main thread
};

// The fixed registry of every command the pages may call, built from the areas below.
const std::vector<CommandDef>& command_registry();
const CommandDef* find_command(std::string_view name);

// Reads each declared argument from `args` in order; members it does not
// declare are ignored. The error names the argument and the command.
[[nodiscard]] Result<Args> bind_arguments(const CommandDef& command, const nlohmann::json& args);

// Looks up, binds and runs one command. Commands that return nothing answer null.
[[nodiscard]] CommandResult dispatch_command(AppContext& app, std::string_view name, const nlohmann::json& args);

// The registry's areas, one file each (<area>_commands.cpp), in the order build_registry lists them.
void add_tracking_commands(std::vector<CommandDef>& registry);     // the tracker's state, consent and pause
void add_settings_commands(std::vector<CommandDef>& registry);     // settings, theme, idle threshold, autostart, version
void add_window_commands(std::vector<CommandDef>& registry);       // the widget and the main window
void add_stats_commands(std::vector<CommandDef>& registry);        // day and range summaries and totals
void add_application_commands(std::vector<CommandDef>& registry);  // recorded applications: list, icons, category, exclusion
void add_deletion_commands(std::vector<CommandDef>& registry);     // deleting a range or everything
void add_export_commands(std::vector<CommandDef>& registry);       // sessions written to a file the user chooses
void add_sync_commands(std::vector<CommandDef>& registry);         // the sync folder and the other computers in it
void add_project_commands(std::vector<CommandDef>& registry);      // projects, giving time to them, rules, the current project
void add_away_commands(std::vector<CommandDef>& registry);         // stretches not counted and what they were

// The registry as data: one object per command with its name, its arguments
// (name, type, optional) and whether it runs in the background.
nlohmann::ordered_json describe_commands();

// What a command that returns nothing answers.
[[nodiscard]] inline CommandResult null_result() { return nlohmann::ordered_json(nullptr); }

}  // namespace hourloom
