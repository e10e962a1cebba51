/*
 * Turns a command name and a JSON object into a call of the right handler. dispatch_command finds
 * the definition in a list built once, bind_arguments checks and converts each declared argument,
 * and the handler then reads the typed values by name from Args. Bad input from the caller comes
 * back as an error result, while a handler asking for something it did not declare throws. The
 * same list feeds describe_commands, so the description follows what can be dispatched.
 */
#include "core/commands/registry.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace hourloom {

namespace {

// The JSON library counts unsigned numbers as integers too, so they are tested first. Without the
// upper check 9223372036854775808, one above the largest signed value, would turn negative; here
// it is refused. 1.0 is refused as well, because it is stored as a fraction.
std::optional<std::int64_t> as_int64(const nlohmann::json& value) {
  if (value.is_number_integer() && value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;  // fractions, strings, booleans, null
}

// The alternative stored in ArgValue must be the one the matching Args getter asks for, or
// std::get throws later in the handler.
std::optional<ArgValue> convert(const nlohmann::json& value, ArgType type) {
  switch (type) {
    case ArgType::integer:
      if (auto v = as_int64(value)) return ArgValue{*v};
      return std::nullopt;
    case ArgType::integer32: {
      auto v = as_int64(value);
      // Checked in 64 bits before narrowing, so 3,000,000,000 is refused instead of wrapping to a
      // negative number.
      if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
      return ArgValue{static_cast<std::int32_t>(*v)};
    }
    case ArgType::boolean:
      if (value.is_boolean()) return ArgValue{value.get<bool>()};
      return std::nullopt;
    case ArgType::string:
      if (value.is_string()) return ArgValue{value.get<std::string>()};
      return std::nullopt;
    // One unsuitable item refuses the whole array; an empty array is accepted.
    case ArgType::integer_array: {
      if (!value.is_array()) return std::nullopt;
      std::vector<std::int64_t> items;
      items.reserve(value.size());
      for (const auto& item : value) {
        auto v = as_int64(item);
        if (!v) return std::nullopt;
        items.push_back(*v);
      }
      return ArgValue{std::move(items)};
    }
  }
  return std::nullopt;
}

// Wording for error messages, with its article; arg_type_name gives the bare names used in the
// description. A new ArgType needs a case in both and in convert.
std::string_view type_name(ArgType type) {
  switch (type) {
    case ArgType::integer: return "a 64-bit integer";
    case ArgType::integer32: return "a 32-bit integer";
    case ArgType::boolean: return "a boolean";
    case ArgType::string: return "a string";
    case ArgType::integer_array: return "an array of 64-bit integers";
  }
  return "";
}

// find_command takes the first match, so if two areas added the same name, the later one could not
// be reached.
std::vector<CommandDef> build_registry() {
  std::vector<CommandDef> registry;
  add_tracking_commands(registry);
  add_settings_commands(registry);
  add_window_commands(registry);
  add_stats_commands(registry);
  add_application_commands(registry);
  add_deletion_commands(registry);
  add_export_commands(registry);
  add_sync_commands(registry);
  add_project_commands(registry);
  add_away_commands(registry);
  return registry;
}

}  // namespace

std::string_view arg_type_name(ArgType type) {
  switch (type) {
    case ArgType::integer: return "integer";
    case ArgType::integer32: return "integer32";
    case ArgType::boolean: return "boolean";
    case ArgType::string: return "string";
    case ArgType::integer_array: return "integer_array";
  }
  return "";
}

nlohmann::ordered_json describe_commands() {
  auto list = nlohmann::ordered_json::array();
  for (const auto& command : command_registry()) {
    auto args = nlohmann::ordered_json::array();
    for (const auto& arg : command.args) {
      args.push_back({{"name", arg.name}, {"type", arg_type_name(arg.type)}, {"optional", arg.optional}});
    }
    list.push_back({{"name", command.name}, {"args", std::move(args)}, {"background", command.background}});
  }
  return list;
}

// Built on the first call, which the language makes safe between threads, and const afterwards, so
// pointers from find_command stay valid until the program's statics are destroyed.
const std::vector<CommandDef>& command_registry() {
  static const std::vector<CommandDef> registry = build_registry();
  return registry;
}

const CommandDef* find_command(std::string_view name) {
  const auto& registry = command_registry();
  auto it = std::ranges::find(registry, name, &CommandDef::name);
  return it == registry.end() ? nullptr : &*it;
}

// An optional argument the caller left out is not bound either and also throws here, so handlers
// must read those through the optional_ getters.
const ArgValue& Args::at(std::string_view name) const {
  const auto found = std::ranges::find(bound_, name, &BoundArg::name);
  if (found == bound_.end()) throw std::logic_error("the command declares no argument " + std::string(name));
  return found->value;
}

// The pointer leads into this Args and must not be kept beyond it. A value bound as another type
// throws from std::get.
const std::string* Args::optional_string(std::string_view name) const {
  const auto found = std::ranges::find(bound_, name, &BoundArg::name);
  return found == bound_.end() ? nullptr : &std::get<std::string>(found->value);
}

std::optional<std::int64_t> Args::optional_integer(std::string_view name) const {
  const auto found = std::ranges::find(bound_, name, &BoundArg::name);
  if (found == bound_.end()) return std::nullopt;
  return std::get<std::int64_t>(found->value);
}

Result<Args> bind_arguments(const CommandDef& command, const nlohmann::json& args) {
  std::vector<BoundArg> bound;
  bound.reserve(command.args.size());
  for (const auto& spec : command.args) {
    const std::string name(spec.name);
    const std::string where = "invalid args `" + name + "` for command `" + std::string(command.name) + "`: ";
    // Arguments that are not an object, such as null, count as empty, so a command without
    // required arguments still runs. A key sent as null counts as present and fails conversion,
    // even for an optional argument.
    const bool present = args.is_object() && args.contains(name);
    if (!present && spec.optional) continue;
    if (!present) return fail(where + "missing required key " + name);
    auto value = convert(args.at(name), spec.type);
    if (!value) return fail(where + "expected " + std::string(type_name(spec.type)));
    // Keeps the view from the spec, not the local string, which is gone after this pass of the
    // loop.
    bound.push_back({spec.name, std::move(*value)});
  }
  return Args(std::move(bound));
}

// Runs the handler on the calling thread and does not look at the background flag; choosing a
// thread is up to the caller.
CommandResult dispatch_command(AppContext& app, std::string_view name, const nlohmann::json& args) {
  const CommandDef* command = find_command(name);
  if (command == nullptr) return fail("command " + std::string(name) + " not found");
  auto bound = bind_arguments(*command, args);
  if (!bound) return pass_on(bound);
  return command->handler(app, *bound);
}

}  // namespace hourloom
