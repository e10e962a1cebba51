// libFuzzer's custom mutator for the command-channel target. Byte flips alone
// rarely turn `{"minutes":120}` into a 15-digit number or build 94 increasing
// bounds, so most mutations here work on the lines as calls: a new well-formed
// call of a registered command, one argument replaced by an edge value or a value
// of another type, a member dropped or added, a command renamed, a tick inserted,
// lines dropped, repeated or swapped. The rest are libFuzzer's own byte-level
// mutations, which keep odd names, broken JSON and non-UTF-8 text covered.
// Linked into the libFuzzer build only.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands_input.hpp"
#include "core/commands/registry.hpp"
#include "core/storage/settings.hpp"
#include "core/tracker/categories.hpp"

// Supplied by libFuzzer's runtime: it changes the bytes in place and returns the new size, at most
// max_size. mutate() hands it one input in four, and also any input whose line-level result would
// not fit.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace hourloom::fuzz {
namespace {

using nlohmann::json;
using Random = std::mt19937_64;
using namespace std::string_view_literals;

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Gives a value from 0 to bound - 1. A bound of 0 gives 0 instead of dividing by zero, so a caller
// that indexes with the result must know its container is not empty.
std::uint64_t below(Random& random, std::uint64_t bound) { return bound == 0 ? 0 : random() % bound; }
bool one_in(Random& random, std::uint64_t n) { return below(random, n) == 0; }

template <class T, std::size_t N>
const T& pick(Random& random, const T (&items)[N]) {
  return items[below(random, N)];
}

// Limits of the argument checks and of the types, their neighbours, and instants
// near the recorded data.
std::int64_t edge_integer(Random& random) {
  // Static, because pick() returns a reference into the array.
  static constexpr std::int64_t kEdges[] = {
      0, 1, -1, 2, 59, 60, kMaxIdleThresholdMinutes - 1, kMaxIdleThresholdMinutes, kMaxIdleThresholdMinutes + 1, 7200, kInt32Min, kInt32Min + 1, kInt32Max, kInt32Max - 1,
      kInt32Max + std::int64_t{1}, kInt32Min - std::int64_t{1}, kInt64Min, kInt64Min + 1, kInt64Max, kInt64Max - 1,
      93'600'000, 93'600'001, 23 * kHourMs, 25 * kHourMs, 27 * kHourMs, std::int64_t{1} << 53, 153'722'867'280'912,
      kStartMs, kLocalMidnightMs, kLocalMidnightMs + kDayMs, 0x7fffffffffff, -0x7fffffffffff};
  switch (below(random, 5)) {
    case 0: return pick(random, kEdges);
    // Small integers from -5 to 134, around counts and minute values.
    case 1: return static_cast<std::int64_t>(below(random, 140)) - 5;
    // An instant from ten days before the clock's start to just under two days after it, so some
    // ranges reach past the end of the demo data.
    case 2: return kStartMs + static_cast<std::int64_t>(below(random, 12 * kDayMs)) - 10 * kDayMs;
    // Whole 24-hour steps from local midnight, from -10 to +5 days. Beyond the 23-hour day they no
    // longer fall on midnight: +1 day is 01:00 local time.
    case 3: return kLocalMidnightMs + (static_cast<std::int64_t>(below(random, 16)) - 10) * kDayMs;
    default: return static_cast<std::int64_t>(random());
  }
}

std::string some_text(Random& random) {
  // The sv suffix keeps the length of each literal, so "dark\0" stays five characters long instead
  // of ending at its zero byte.
  static constexpr std::string_view kTexts[] = {
      "dark"sv, "light"sv, "system"sv, "Dark"sv, ""sv, " dark"sv, "dark\0"sv, "browsing"sv, "Other "sv, "\u03a9mega"sv,
      "\xF0\x9F\x98\x80"sv, "a\"b\\c"sv, "\u2013"sv, "null"sv, "1"sv, "true"sv};
  if (one_in(random, 3)) return std::string(CATEGORY_NAMES[below(random, CATEGORY_NAMES.size())]);
  return std::string(pick(random, kTexts));
}

// Increasing bounds most of the time, with runs of local days, the counts the
// checks stop at and now and then a step that breaks a rule.
json some_bounds(Random& random) {
  static constexpr std::size_t kCounts[] = {0, 1, 2, 3, 8, 15, 31, 92, 93, 94, 399, 400, 401};
  // Half the arrays have 0 to 9 bounds; the others take a length from kCounts.
  const std::size_t count = one_in(random, 2) ? below(random, 10) : pick(random, kCounts);
  // From the usual starting midnights, 24-hour steps follow local days until the clock change,
  // where 23 hours is the step that lands on the next midnight.
  static constexpr std::int64_t kSteps[] = {kDayMs, kDayMs, 23 * kHourMs, 25 * kHourMs, 93'600'000, 93'600'001,
                                            kHourMs, 1, 0, -1, kInt64Max / 2};
  json bounds = json::array();
  std::int64_t at = one_in(random, 4) ? edge_integer(random) : kLocalMidnightMs - 7 * kDayMs;
  const std::int64_t usual_step = pick(random, kSteps);
  for (std::size_t i = 0; i < count; ++i) {
    bounds.push_back(at);
    // About one step in twenty is drawn afresh, so a long regular run can hold a single odd gap, a
    // repeated bound or a step back.
    const std::int64_t step = one_in(random, 20) ? pick(random, kSteps) : usual_step;
    // Stops before the addition could overflow, which is undefined for signed integers, so the
    // array may be shorter than count. With a step of kInt64Max / 2 from the usual start, the
    // second bound already exceeds kInt64Max - step and the array ends at two.
    if (step > 0 && at > kInt64Max - step) break;
    if (step < 0 && at < kInt64Min - step) break;
    at += step;
  }
  return bounds;
}

// Both integer types draw from the same edge values, so a 32-bit argument also receives numbers
// that do not fit it.
json value_of_type(Random& random, ArgType type) {
  switch (type) {
    case ArgType::integer:
    case ArgType::integer32: return edge_integer(random);
    case ArgType::boolean: return one_in(random, 2);
    case ArgType::string: return some_text(random);
    case ArgType::integer_array: return some_bounds(random);
  }
  return nullptr;
}

// A value the binder must refuse for most types: JSON's other kinds.
json value_of_any_kind(Random& random) {
  switch (below(random, 9)) {
    case 0: return nullptr;
    case 1: return 1.5;
    case 2: return 1e300;
    case 3: return std::numeric_limits<std::uint64_t>::max();
    case 4: return json::array({1, "2", 3.0});
    case 5: return json::object({{"from", 1}});
    case 6: return "120";
    case 7: return json::array({true});
    default: return value_of_type(random, static_cast<ArgType>(below(random, 5)));
  }
}

// The registry must not be empty, since below() would still give index 0.
const CommandDef& some_command(Random& random) {
  const auto& registry = command_registry();
  return registry[below(random, registry.size())];
}

// The name must not be empty: the first case writes its first character and the third removes its
// last.
std::string mangled_name(Random& random, std::string name) {
  switch (below(random, 4)) {
    case 0: name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))); break;
    case 1: name += one_in(random, 2) ? "_" : "\u00e9"; break;
    case 2: name.pop_back(); break;
    default: name = " " + name; break;
  }
  return name;
}

// An empty object is left out, which the target reads back as one. dump() escapes line breaks
// inside strings, so a call stays on one line whatever text its arguments hold.
std::string call_line(const std::string& name, const json& args) {
  if (args.is_object() && args.empty()) return name;
  return name + " " + args.dump();
}

std::string new_call(Random& random) {
  const CommandDef& command = some_command(random);
  json args = json::object();
  for (const ArgSpec& arg : command.args) {
    if (one_in(random, 12)) continue;  // missing
    args[std::string(arg.name)] = one_in(random, 6) ? value_of_any_kind(random) : value_of_type(random, arg.type);
  }
  if (one_in(random, 10)) args["extra"] = value_of_any_kind(random);
  // Replaces the whole argument object, so the binder also meets arrays, numbers and null where it
  // expects members.
  if (one_in(random, 30)) args = value_of_any_kind(random);
  const std::string name = one_in(random, 15) ? mangled_name(random, std::string(command.name)) : std::string(command.name);
  return call_line(name, args);
}

std::string tick_line(Random& random) {
  // "a" and "b" are listed twice to come up more often. After an empty entry the target takes the
  // next character as the foreground: "@15" leaves the foreground unchanged and advances 5
  // seconds.
  static constexpr std::string_view kForeground[] = {"a", "b", "c", "d", "e", "f", "-", "!", "", "a", "b"};
  static constexpr std::string_view kSeconds[] = {"", "", "1", "5", "15", "16", "30", "31", "59", "60", "300", "3600",
                                                  "7200", "86400", "-1", "-60", "-3600", "10000000"};
  static constexpr std::string_view kFlags[] = {"", "", "", "i", "l", "f", "il", "if"};
  std::string line = "@";
  line += pick(random, kForeground);
  line += pick(random, kSeconds);
  line += pick(random, kFlags);
  // The repeat count must come last, because the target ignores flags after the x. Counts are 1 to
  // 60, or up to 1000 in one case of four; the target's limit on ticks per input still applies.
  if (one_in(random, 3)) line += "x" + std::to_string(1 + below(random, one_in(random, 4) ? 1000 : 60));
  return line;
}

const CommandDef* command_named(std::string_view name) { return find_command(name); }

// One change to one call line; lines that are not calls with JSON object
// arguments are replaced by a new call.
std::string mutate_call(Random& random, const std::string& line) {
  if (line.empty() || line.front() == '@') return new_call(random);
  const auto space = line.find(' ');
  std::string name = line.substr(0, space);
  // Parsing with exceptions off marks bad JSON as discarded, which the next line turns into a new
  // call. A name without a space counts as a call with an empty object.
  json args = space == std::string::npos ? json::object() : json::parse(line.substr(space + 1), nullptr, false);
  if (args.is_discarded() || !args.is_object()) return new_call(random);
  // Null for a name that is not registered, such as a mangled one; only the default case needs the
  // command, and it checks.
  const CommandDef* command = command_named(name);

  // Cases 3 to 5 share the default, so half the changes aim at a declared argument.
  switch (below(random, 6)) {
    case 0: {  // another command, same arguments: each binder sees the others' members
      name = std::string(some_command(random).name);
      break;
    }
    case 1: {
      if (args.empty()) break;
      auto member = args.begin();
      std::advance(member, static_cast<std::ptrdiff_t>(below(random, args.size())));
      args.erase(member);
      break;
    }
    case 2: {
      if (args.empty()) break;
      auto member = args.begin();
      std::advance(member, static_cast<std::ptrdiff_t>(below(random, args.size())));
      // Two times in three a non-empty array keeps its length and gets one new element, so a long
      // run of bounds survives with a single value off; otherwise the whole member is replaced.
      if (member->is_array() && !member->empty() && !one_in(random, 3)) {
        (*member)[below(random, member->size())] = one_in(random, 8) ? value_of_any_kind(random) : json(edge_integer(random));
      } else {
        *member = value_of_any_kind(random);
      }
      break;
    }
    default: {  // a declared argument with an edge value of its type
      if (command == nullptr || command->args.empty()) return new_call(random);
      const ArgSpec& arg = command->args[below(random, command->args.size())];
      // Also adds the argument when the line lacks it, which can undo an earlier drop.
      args[std::string(arg.name)] = value_of_type(random, arg.type);
      break;
    }
  }
  return call_line(name, args);
}

// A final line break adds no empty line, but an empty line in the middle is kept: "a\n\nb" gives
// "a", "" and "b".
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

std::size_t mutate(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned seed) {
  Random random(seed);
  if (one_in(random, 4)) return LLVMFuzzerMutate(data, size, max_size);

  auto lines = split_lines(std::string_view(reinterpret_cast<const char*>(data), size));
  // May equal lines.size(), so an insertion can append and an empty input works. The cases that
  // read or erase a line must check for that value first.
  const std::size_t at = below(random, lines.size() + 1);
  switch (below(random, 10)) {
    case 0:
    case 1:
    case 2: lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), new_call(random)); break;
    case 3:
    case 4:
    case 5:
      if (at < lines.size()) {
        lines[at] = mutate_call(random, lines[at]);
      } else {
        lines.push_back(new_call(random));
      }
      break;
    case 6: lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), tick_line(random)); break;
    case 7:
      if (at < lines.size()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
      break;
    case 8:
      if (at < lines.size()) {
        std::string copy = lines[at];
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
      }
      break;
    default:
      if (lines.size() >= 2) std::swap(lines[at % lines.size()], lines[below(random, lines.size())]);
      break;
  }

  std::string text;
  for (const auto& line : lines) text += line + "\n";
  // data is still untouched here, so the fallback mutates the original input. The check must come
  // before the copy, as the buffer holds only max_size bytes.
  if (text.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, text.data(), text.size());
  return text.size();
}

}  // namespace
}  // namespace hourloom::fuzz

// libFuzzer finds this function by its unmangled name. It rewrites data in place and returns the
// new length.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  return hourloom::fuzz::mutate(data, size, max_size, seed);
}
