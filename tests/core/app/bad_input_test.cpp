// Every command called with arguments the page must never send: each wrong
// JSON type for each argument, each argument missing, numbers outside what the
// binding accepts, and values of the right type that the command itself refuses.
// Each call must fail with the exact error text and leave the database, the
// tracker's flags, the widget's flags and the desktop exactly as they were.
//
// The wrong values are derived from one description of every command's
// arguments below, which is written out here rather than read from the
// registry, so a registry that declares the wrong type is caught too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "core/storage/settings.hpp"
#include "core/commands/registry.hpp"
#include "core/storage/applications.hpp"
#include "core/storage/away.hpp"
#include "core/storage/projects.hpp"
#include "core/storage/sessions.hpp"
#include "core/sync/computers.hpp"
#include "core/tracker/tracker_shared.hpp"

namespace hourloom {
namespace {

using nlohmann::json;

// The types an argument can be declared with. The 32-bit integer is a kind of its own because it
// has a narrower range and its own error text.
enum class Kind { integer, integer32, boolean, string, integer_array };

// One argument as the table declares it. The kind selects the wrong values and the type named in
// the error; the valid value fills the argument in while another one is being tested.
struct ArgDescription {
  const char* name;
  Kind kind;
  json valid;  // a value with which the command succeeds on the seeded state
  // Leaving out an optional argument is no error, so bad_calls makes no missing-key call for it. A
  // value of the wrong type, null included, must still be refused.
  bool optional = false;
};

// A call with arguments of the right types that the command refuses with its own text.
struct Refusal {
  // Sent exactly as written, not merged with the valid values, so each required argument has to be
  // here; otherwise the missing-key error would come in place of the command's own text.
  json args;
  const char* text;
};

// The order of args matters: when several are bad, bad_calls expects the first one declared to be
// named. The name also becomes the suffix of a generated test name, which limits it to letters,
// digits and underscores.
struct CommandDescription {
  const char* name;
  std::vector<ArgDescription> args;
  std::vector<Refusal> refusals;
};

// Googletest finds this by argument-dependent lookup when it prints a test parameter, so it must
// stay in the namespace of CommandDescription. Without it the parameter would be printed as raw
// bytes.
void PrintTo(const CommandDescription& command, std::ostream* out) { *out << command.name; }

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kHour = 3'600'000;
// 26 times 3,600,000 is 93,600,000 milliseconds. The refusals go one past it, to 93,600,001, both
// forwards from 0 and backwards to 0.
constexpr std::int64_t kDayWindow = 26 * kHour;  // the longest window a day may have
// Taken from the program's own constant, so this text follows it. The texts written out below have
// to be changed by hand when the program's wording changes.
constexpr const char* kIdleText = kIdleThresholdError;
constexpr const char* kInvalidDevices = "invalid devices: expected \"this\" or \"all\"";
constexpr const char* kNoFolder = "the sync folder must be an existing folder";
constexpr const char* kNotFullPath = "the sync folder must be a full path";
// A full path that names nothing: a path from the root is not a full one on Windows, where it has no drive.
#ifdef _WIN32
constexpr const char* kMissingFullPath = "C:/no/such/folder/anywhere";
#else
constexpr const char* kMissingFullPath = "/no/such/folder/anywhere";
#endif
// This limit counts characters, while the project and label texts below count bytes. A string of
// 101 x's breaks either limit; the table also tries a computer name of 101 three-byte characters,
// which is 303 bytes.
constexpr const char* kNameText = "the computer's name must be 1\u2013100 characters";
// The seeded state has imported this other computer.
constexpr const char* kKnownComputer = "0123456789abcdef0123456789abcdef";

// The seeded state (see BadInput::SetUp) has one application with this id.
constexpr std::int64_t kAppId = 1;
// And two projects, "Seeded" and "Spare", a stretch away and an away entry, each id 1 but Spare.
constexpr std::int64_t kProjectId = 1;
// The second project inserted in SetUp. Only delete_project takes it as its valid value, so
// project 1 is still there for the commands that name it.
constexpr std::int64_t kSpareProjectId = 2;
constexpr const char* kProjectNameText = "a project's name must be 1\u2013100 bytes";
constexpr const char* kColorText = "a project's colour must be #rrggbb";
constexpr const char* kLabelText = "what you were doing must be 1\u2013100 bytes";
constexpr const char* kAwayText = "the away question's threshold must be off or 1\u2013240 minutes";

// Returns count bounds 0, step, 2 * step and so on. With a positive step they strictly ascend, so
// a refusal can only come from the number of bounds or the width of a step: ascending(401, 1000)
// ends at 400,000 and is meant to fail for its 401 entries alone.
json ascending(std::size_t count, std::int64_t step) {
  json bounds = json::array();
  for (std::size_t i = 0; i < count; ++i) bounds.push_back(static_cast<std::int64_t>(i) * step);
  return bounds;
}

// The order of the entries matters, because one test runs every valid call in this order on a
// single application. A command that removes a row must come after the commands that name that
// row, and forget_computer comes before remember_computer for the same identity.
const std::vector<CommandDescription>& commands() {
  // A braced list of pairs that each begin with a string becomes a JSON object, which is why
  // bounds are spelled with json::array. A std::string given an explicit length keeps its NUL:
  // "dark\0" with 5 is five bytes long and must not pass for the theme dark.
  static const std::vector<CommandDescription> table = {
      {"app_info", {}, {}},
      {"tracker_state", {}, {}},
      {"set_tracking_consent", {{"consented", Kind::boolean, false}}, {}},
      {"set_tracking_paused", {{"paused", Kind::boolean, true}}, {}},
      {"get_settings", {}, {}},
      {"set_theme",
       {{"theme", Kind::string, "dark"}},
       {{{{"theme", "Dark"}}, "invalid theme"},
        {{{"theme", ""}}, "invalid theme"},
        {{{"theme", "dark "}}, "invalid theme"},
        {{{"theme", std::string("dark\0", 5)}}, "invalid theme"}}},
      {"set_idle_threshold",
       {{"minutes", Kind::integer, 7}},
       {{{{"minutes", kMinIdleThresholdMinutes - 1}}, kIdleText},
        {{{"minutes", -5}}, kIdleText},
        {{{"minutes", kMaxIdleThresholdMinutes + 1}}, kIdleText},
        {{{"minutes", kInt64Min}}, kIdleText},
        // Past the largest threshold the product with 60,000 would overflow if it were computed first.
        {{{"minutes", kInt64Max}}, kIdleText},
        {{{"minutes", kInt64Max / 60'000 + 1}}, kIdleText}}},
      {"set_autostart", {{"enabled", Kind::boolean, true}}, {}},
      {"set_widget_enabled", {{"enabled", Kind::boolean, false}}, {}},
      {"set_widget_expanded", {{"expanded", Kind::boolean, true}}, {}},
      {"save_widget_position", {{"x", Kind::integer32, -1200}, {"y", Kind::integer32, 340}}, {}},
      {"open_dashboard", {}, {}},
      {"day_summary",
       {{"from", Kind::integer, 0}, {"to", Kind::integer, 24 * kHour}, {"devices", Kind::string, "all", true}},
       {{{{"from", 0}, {"to", 5}, {"devices", "All"}}, kInvalidDevices},
        {{{"from", 0}, {"to", 5}, {"devices", ""}}, kInvalidDevices},
        {{{"from", 5}, {"to", 5}}, "invalid day range"},
        {{{"from", 6}, {"to", 5}}, "invalid day range"},
        {{{"from", 0}, {"to", kDayWindow + 1}}, "invalid day range"},
        {{{"from", -kDayWindow - 1}, {"to", 0}}, "invalid day range"},
        // to - from does not fit in 64 bits.
        {{{"from", kInt64Min}, {"to", kInt64Max}}, "invalid day range"},
        {{{"from", kInt64Max}, {"to", kInt64Min}}, "invalid day range"}}},
      {"range_totals",
       {{"bounds", Kind::integer_array, json::array({0, 1000})}, {"devices", Kind::string, "this", true}},
       {{{{"bounds", json::array({0, 1000})}, {"devices", "both"}}, kInvalidDevices},
        {{{"bounds", ascending(401, 1000)}}, "invalid bounds"},
        {{{"bounds", json::array({1, 1})}}, "invalid bounds"},
        {{{"bounds", json::array({2, 1})}}, "invalid bounds"},
        {{{"bounds", json::array({0, 10, 5, 20})}}, "invalid bounds"},
        {{{"bounds", json::array({kInt64Max, kInt64Min})}}, "invalid bounds"}}},
      {"range_summary",
       {{"bounds", Kind::integer_array, json::array({0, 24 * kHour})}, {"devices", Kind::string, "all", true}},
       {{{{"bounds", json::array({0, 24 * kHour})}, {"devices", "none"}}, kInvalidDevices},
        {{{"bounds", json::array()}}, "invalid bounds"},
        {{{"bounds", json::array({0})}}, "invalid bounds"},
        {{{"bounds", ascending(94, 24 * kHour)}}, "invalid bounds"},
        {{{"bounds", json::array({0, 27 * kHour})}}, "invalid bounds"},
        {{{"bounds", json::array({0, kDayWindow + 1})}}, "invalid bounds"},
        {{{"bounds", json::array({0, 0})}}, "invalid bounds"},
        {{{"bounds", json::array({10, 5})}}, "invalid bounds"},
        {{{"bounds", json::array({kInt64Min, kInt64Max})}}, "invalid bounds"}}},
      {"app_icons", {}, {}},
      {"list_apps", {}, {}},
      {"set_app_category",
       {{"id", Kind::integer, kAppId}, {"category", Kind::string, "Browsing"}},
       {{{{"id", kAppId}, {"category", "browsing"}}, "unknown category"},
        {{{"id", kAppId}, {"category", "Other "}}, "unknown category"},
        {{{"id", kAppId}, {"category", ""}}, "unknown category"},
        {{{"id", kAppId}, {"category", std::string("Browsing\0", 9)}}, "unknown category"}}},
      {"set_app_excluded", {{"id", Kind::integer, kAppId}, {"excluded", Kind::boolean, true}}, {}},
      // Before the deletions below, which take the seeded application, stretch and entry with them.
      {"list_projects", {}, {}},
      {"create_project",
       {{"name", Kind::string, "New"}, {"color", Kind::string, "#abcdef"}},
       {{{{"name", ""}, {"color", "#abcdef"}}, kProjectNameText},
        {{{"name", " \t "}, {"color", "#abcdef"}}, kProjectNameText},
        {{{"name", std::string(101, 'x')}, {"color", "#abcdef"}}, kProjectNameText},
        {{{"name", "seeded"}, {"color", "#abcdef"}}, "a project named seeded already exists"},
        {{{"name", "New"}, {"color", "#abcde"}}, kColorText},
        {{{"name", "New"}, {"color", "abcdef"}}, kColorText},
        {{{"name", "New"}, {"color", "#abcdeg"}}, kColorText}}},
      {"rename_project",
       {{"id", Kind::integer, kProjectId}, {"name", Kind::string, "Renamed"}},
       {{{{"id", kProjectId}, {"name", ""}}, kProjectNameText},
        {{{"id", kProjectId}, {"name", "SPARE"}}, "a project named SPARE already exists"},
        {{{"id", 99}, {"name", "Other"}}, "unknown project"}}},
      {"recolor_project",
       {{"id", Kind::integer, kProjectId}, {"color", Kind::string, "#000000"}},
       {{{{"id", kProjectId}, {"color", "black"}}, kColorText}, {{{"id", 99}, {"color", "#000000"}}, "unknown project"}}},
      {"archive_project",
       {{"id", Kind::integer, kProjectId}, {"archived", Kind::boolean, false}},
       {{{{"id", 99}, {"archived", true}}, "unknown project"}}},
      {"assign_project",
       {{"from", Kind::integer, 0}, {"to", Kind::integer, 2000}, {"projectId", Kind::integer, kProjectId, true}},
       {{{{"from", 5}, {"to", 5}}, "the range is empty"},
        {{{"from", 6}, {"to", 5}, {"projectId", kProjectId}}, "the range ends before it starts"},
        {{{"from", kInt64Max}, {"to", kInt64Min}}, "the range ends before it starts"},
        {{{"from", 0}, {"to", 2000}, {"projectId", 99}}, "unknown project"}}},
      {"set_application_project",
       {{"applicationId", Kind::integer, kAppId}, {"projectId", Kind::integer, kProjectId, true}},
       {{{{"applicationId", 99}, {"projectId", kProjectId}}, "unknown application"},
        {{{"applicationId", kAppId}, {"projectId", 99}}, "unknown project"}}},
      {"set_category_project",
       {{"category", Kind::string, "Browsing"}, {"projectId", Kind::integer, kProjectId, true}},
       {{{{"category", "browsing"}, {"projectId", kProjectId}}, "unknown category"},
        {{{"category", "Browsing"}, {"projectId", 99}}, "unknown project"}}},
      {"project_rules", {}, {}},
      {"apply_project_rules",
       {{"from", Kind::integer, 0}, {"to", Kind::integer, 2000}},
       {{{{"from", 5}, {"to", 5}}, "the range is empty"}, {{{"from", 6}, {"to", 5}}, "the range ends before it starts"}}},
      {"set_current_project",
       {{"projectId", Kind::integer, kProjectId}},
       {{{{"projectId", 99}}, "unknown project"}, {{{"projectId", kInt64Min}}, "unknown project"}}},
      {"current_project", {}, {}},
      {"clear_current_project", {}, {}},
      {"project_totals",
       {{"from", Kind::integer, 0}, {"to", Kind::integer, 2000}, {"devices", Kind::string, "all", true}},
       {{{{"from", 5}, {"to", 5}}, "the range is empty"},
        {{{"from", 0}, {"to", 2000}, {"devices", "both"}}, kInvalidDevices},
        {{{"from", kInt64Max}, {"to", kInt64Min}}, "the range ends before it starts"},
        {{{"from", kInt64Min}, {"to", kInt64Max}}, "the range is longer than a year"}}},
      {"project_applications",
       {{"from", Kind::integer, 0}, {"to", Kind::integer, 2000}, {"projectId", Kind::integer, kProjectId, true}},
       {{{{"from", 6}, {"to", 5}}, "the range ends before it starts"},
        {{{"from", 0}, {"to", 2000}, {"projectId", 99}}, "unknown project"}}},
      {"project_timeline",
       {{"from", Kind::integer, 0}, {"to", Kind::integer, 2000}},
       {{{{"from", 0}, {"to", 0}}, "the range is empty"}, {{{"from", 0}, {"to", 368 * 24 * kHour}}, "the range is longer than a year"}}},
      // The seeded spare project goes; the one the other calls name stays.
      {"delete_project", {{"id", Kind::integer, kSpareProjectId}}, {{{{"id", 99}}, "unknown project"}}},
      {"away_gaps",
       {{"from", Kind::integer, 0}, {"to", Kind::integer, 2000}},
       {{{{"from", 6}, {"to", 5}}, "the range ends before it starts"}, {{{"from", 0}, {"to", 27 * kHour}}, "the range is longer than a day"}}},
      {"away_entries",
       {{"from", Kind::integer, 0}, {"to", Kind::integer, 2000}},
       {{{{"from", 5}, {"to", 5}}, "the range is empty"}, {{{"from", kInt64Min}, {"to", kInt64Max}}, "the range is longer than a day"}}},
      {"unanswered_away",
       {{"from", Kind::integer, 0}, {"to", Kind::integer, 2000}},
       {{{{"from", 6}, {"to", 5}}, "the range ends before it starts"}}},
      {"answer_away",
       {{"start", Kind::integer, 0}, {"end", Kind::integer, 1000}, {"label", Kind::string, "Call"},
        {"projectId", Kind::integer, kProjectId, true}},
       {{{{"start", 6}, {"end", 5}, {"label", "Call"}}, "the range ends before it starts"},
        {{{"start", 5}, {"end", 5}, {"label", "Call"}}, "the range is empty"},
        {{{"start", 0}, {"end", 1000}, {"label", ""}}, kLabelText},
        {{{"start", 0}, {"end", 1000}, {"label", std::string(101, 'x')}}, kLabelText},
        {{{"start", 0}, {"end", 1000}, {"label", "Call"}, {"projectId", 99}}, "unknown project"}}},
      {"dismiss_away", {{"id", Kind::integer, 1}}, {{{{"id", 99}}, "unknown stretch"}}},
      {"delete_away_entry", {{"id", Kind::integer, 1}}, {{{{"id", 99}}, "unknown away entry"}}},
      {"away_settings", {}, {}},
      {"set_away_question",
       {{"minutes", Kind::integer, 10}},
       {{{{"minutes", -1}}, kAwayText}, {{{"minutes", 241}}, kAwayText}, {{{"minutes", kInt64Min}}, kAwayText}}},
      {"delete_range",
       {{"from", Kind::integer, 0}, {"to", Kind::integer, 2000}},
       {{{{"from", 5}, {"to", 5}}, "invalid range"},
        {{{"from", 6}, {"to", 5}}, "invalid range"},
        {{{"from", kInt64Max}, {"to", kInt64Min}}, "invalid range"}}},
      {"delete_all_data", {}, {}},
      // The fake desktop's save dialog is cancelled: a good call answers null.
      {"export_sessions",
       {{"from", Kind::string, "2026-03-01"}, {"to", Kind::string, "2026-03-02"}, {"format", Kind::string, "csv"}},
       {{{{"from", "2026-03-03"}, {"to", "2026-03-02"}, {"format", "csv"}}, "invalid range"},
        {{{"from", "2026-02-30"}, {"to", "2026-03-02"}, {"format", "csv"}}, "invalid date: use YYYY-MM-DD"},
        {{{"from", "2026-03-01"}, {"to", "03/02/2026"}, {"format", "json"}}, "invalid date: use YYYY-MM-DD"},
        {{{"from", "2026-03-01"}, {"to", "2026-03-02"}, {"format", "CSV"}}, "unknown format: use csv or json"},
        {{{"from", "2026-03-01"}, {"to", "2026-03-02"}, {"format", "xml"}}, "unknown format: use csv or json"}}},
      {"sync_status", {}, {}},
      // The fake desktop's folder chooser is cancelled: a call answers null.
      {"choose_sync_folder", {}, {}},
      // "" turns sync off; a folder that is not there, or not absolute, is refused.
      {"set_sync_folder",
       {{"folder", Kind::string, ""}},
       {{{{"folder", "relative/folder"}}, kNotFullPath},
        {{{"folder", kMissingFullPath}}, kNoFolder},
        {{{"folder", "~/no/such/folder/anywhere"}}, kNoFolder},
        {{{"folder", std::string("/tmp\0", 5)}}, kNotFullPath}}},
      {"set_computer_name",
       {{"name", Kind::string, "Laptop"}},
       {{{{"name", ""}}, kNameText}, {{{"name", " \t "}}, kNameText}, {{{"name", std::string(101, 'x')}}, kNameText},
        // 101 characters of three bytes each: counted as characters, not bytes.
        {{{"name", [] { std::string n; for (int i = 0; i < 101; ++i) n += "\u540d"; return n; }()}}, kNameText}}},
      {"sync_now", {}, {}},
      {"dismiss_sync_notice", {}, {}},
      {"forget_computer",
       {{"identity", Kind::string, kKnownComputer}, {"forever", Kind::boolean, false}},
       {{{{"identity", "nobody"}, {"forever", false}}, "unknown computer"},
        {{{"identity", "ffffffffffffffffffffffffffffffff"}, {"forever", true}}, "unknown computer"},
        {{{"identity", "0123456789ABCDEF0123456789ABCDEF"}, {"forever", false}}, "unknown computer"}}},
      {"remember_computer",
       {{"identity", Kind::string, kKnownComputer}},
       {{{{"identity", "nobody"}}, "unknown computer"}, {{{"identity", "ffffffffffffffffffffffffffffffff"}}, "unknown computer"}}},
  };
  return table;
}

// The text names the case in the failure trace; the value replaces one argument of an otherwise
// valid call.
struct WrongValue {
  const char* what;
  json value;
};

// Lists values that must fail for their type or the width of their type, before the command looks
// at them. The first entry is null for every kind, and bad_calls relies on front() being a wrong
// value. A new kind needs a non-empty list here.
std::vector<WrongValue> wrong_values(Kind kind) {
  // Parsed from text, so each value has exactly the form it has on the wire
  // (9223372036854775808 arrives as an unsigned number, -9223372036854775809
  // and 7.0 as floating-point ones).
  auto wire = [](const char* text) { return json::parse(text); };
  // These four are wrong for numbers and for strings alike, so both cases start from them.
  // Booleans and arrays have lists of their own, since true or [7] would be the right type there.
  const std::vector<WrongValue> not_numbers = {
      {"null", nullptr}, {"bool", true}, {"array", wire("[7]")}, {"object", wire(R"({"value": 7})")}};
  std::vector<WrongValue> values;
  switch (kind) {
    // Both integer kinds share this list, since whatever does not fit 64 bits does not fit 32
    // either. The narrower kind gets its extra values at the end.
    case Kind::integer:
    case Kind::integer32:
      values = not_numbers;
      values.push_back({"string for number", "7"});
      values.push_back({"empty string", ""});
      values.push_back({"fraction", wire("1.5")});
      values.push_back({"negative fraction", wire("-0.5")});
      // A whole value is not enough: 7.0 and 7e0 are parsed as floating-point numbers and must be
      // refused, although both equal 7.
      values.push_back({"integer written as a fraction", wire("7.0")});
      values.push_back({"integer written with an exponent", wire("7e0")});
      // This is 2^63. It is parsed as an unsigned number, and a plain cast to a signed 64-bit
      // integer would turn it into the minimum, so the binding has to check the range before
      // converting.
      values.push_back({"one past the 64-bit maximum", wire("9223372036854775808")});
      values.push_back({"the unsigned 64-bit maximum", wire("18446744073709551615")});
      values.push_back({"one below the 64-bit minimum", wire("-9223372036854775809")});
      values.push_back({"far beyond 64 bits", wire("1e300")});
      // A script's number holds 2^63 exactly but prints it rounded to these digits. The printed
      // value is still below the unsigned maximum, so it too arrives as an unsigned number.
      values.push_back({"2^63 as a script's number prints it", wire("9223372036854776000")});
      // These fit in 64 bits, so only a 32-bit check refuses them. Cut to their low 32 bits they
      // would look like ordinary values: 2147483648 becomes -2147483648, -2147483649 becomes
      // 2147483647, the 64-bit maximum becomes -1 and the 64-bit minimum becomes 0.
      if (kind == Kind::integer32) {
        values.push_back({"one past the 32-bit maximum", wire("2147483648")});
        values.push_back({"one below the 32-bit minimum", wire("-2147483649")});
        values.push_back({"the 64-bit maximum", wire("9223372036854775807")});
        values.push_back({"the 64-bit minimum", wire("-9223372036854775808")});
      }
      break;
    case Kind::boolean:
      // The strings "true" and "false" and the numbers 1 and 0 are what a lenient conversion would
      // accept as booleans. Only a JSON true or false may bind.
      values = {{"null", nullptr},
                {"string", "true"},
                {"string false", "false"},
                {"number one", 1},
                {"number zero", 0},
                {"fraction", wire("1.5")},
                {"array", wire("[true]")},
                {"object", wire(R"({"value": true})")}};
      break;
    case Kind::string:
      values = not_numbers;
      values.push_back({"number for string", 7});
      values.push_back({"fraction", wire("1.5")});
      // The element is a valid theme, so this shows that an array of one string is not unwrapped
      // into the string.
      values.push_back({"array of a string", wire(R"(["dark"])")});
      break;
    case Kind::integer_array:
      // Either the whole value is no array, or one element of it is no 64-bit integer. A single
      // bad element refuses the whole argument, and the expected text is the same in both cases:
      // it names the argument, not the element.
      values = {{"null", nullptr},
                {"bool", true},
                {"number", 7},
                {"string", "[0, 1000]"},
                {"object", wire(R"({"0": 0, "1": 1000})")},
                {"fraction inside", wire("[0, 1.5]")},
                {"integer written as a fraction inside", wire("[0, 1000.0]")},
                {"string inside", wire(R"([0, "1000"])")},
                {"null inside", wire("[0, null]")},
                {"bool inside", wire("[0, true]")},
                {"array inside", wire("[[0, 1000]]")},
                {"object inside", wire(R"([0, {"v": 1000}])")},
                {"beyond 64 bits inside", wire("[0, 9223372036854775808]")},
                {"below 64 bits inside", wire("[-9223372036854775809, 0]")}};
      break;
  }
  return values;
}

// The type names as they stand in the binding's error texts, compared character for character.
// They are written out here so that a change of wording in the binding makes these tests fail.
std::string type_text(Kind kind) {
  switch (kind) {
    case Kind::integer: return "a 64-bit integer";
    case Kind::integer32: return "a 32-bit integer";
    case Kind::boolean: return "a boolean";
    case Kind::string: return "a string";
    case Kind::integer_array: return "an array of 64-bit integers";
  }
  // None of the five kinds gets here; the line gives the function a value on the path after the
  // switch.
  return "";
}

// For the theme argument of set_theme and the reason "expected a string" this gives: invalid args
// `theme` for command `set_theme`: expected a string.
std::string argument_error(const CommandDescription& command, const ArgDescription& arg, const std::string& reason) {
  return "invalid args `" + std::string(arg.name) + "` for command `" + command.name + "`: " + reason;
}

// Includes the optional arguments too, so a case that replaces one value differs from an accepted
// call in that value alone.
json valid_args(const CommandDescription& command) {
  json args = json::object();
  for (const auto& arg : command.args) args[arg.name] = arg.valid;
  return args;
}

// One call that must be refused, with the exact text it must be refused with.
struct BadCall {
  // Goes into the failure trace, to tell apart the many calls made for one command.
  std::string what;
  json args;
  std::string error;
};

// Derives every bad call of a command: first argument by argument, then for the arguments as a
// whole, and last the refusals from the table. For set_theme, with its one string argument, that
// is 1 call without it, 7 wrong values, 1 renamed key, 7 calls with no usable arguments and 4
// refusals, 20 in all.
std::vector<BadCall> bad_calls(const CommandDescription& command) {
  std::vector<BadCall> calls;
  for (const auto& arg : command.args) {
    json args = valid_args(command);
    args.erase(arg.name);
    if (!arg.optional)
      calls.push_back({"without `" + std::string(arg.name) + "`", args, argument_error(command, arg, "missing required key " + std::string(arg.name))});
    for (const auto& wrong : wrong_values(arg.kind)) {
      json with_wrong = valid_args(command);
      with_wrong[arg.name] = wrong.value;
      // Every other argument is valid, so the error must name this one, wherever it stands in the
      // declared order.
      calls.push_back({std::string(arg.name) + ": " + wrong.what, with_wrong, argument_error(command, arg, "expected " + type_text(arg.kind))});
    }
    // A member of the same name in another case is a different member.
    std::string upper = arg.name;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    json renamed = valid_args(command);
    // The value moves from, say, theme to THEME. The right key is then absent, so the expected
    // text is that of a missing key and says nothing about the extra one.
    renamed.erase(arg.name);
    renamed[upper] = arg.valid;
    if (!arg.optional) calls.push_back({"`" + upper + "` for `" + arg.name + "`", renamed, argument_error(command, arg, "missing required key " + std::string(arg.name))});
  }
  // Commands without arguments are left out, because an empty object is a valid call for them.
  if (!command.args.empty()) {
    // The first argument that fails is the one named, in the order they are declared.
    const auto& first = command.args.front();
    // Supposes that the first argument is required, as it is in every entry of the table. An entry
    // that began with an optional argument would make this expected text wrong.
    const std::string missing = argument_error(command, first, "missing required key " + std::string(first.name));
    calls.push_back({"no arguments", json::object(), missing});
    // Arguments that are no JSON object must be answered as if the object were empty: the first
    // required key is reported missing, not the shape of the whole value.
    for (const char* text : {"null", "[]", "[1, 2]", R"("text")", "7", "true"})
      calls.push_back({std::string("arguments as ") + text, json::parse(text), missing});
    // With a single argument the first and the last are the same one, so these two cases need at
    // least two.
    if (command.args.size() > 1) {
      json all_wrong = json::object();
      // Each argument is set to null, the first wrong value of every kind. The error must name the
      // first argument declared, whatever order the JSON object keeps its keys in.
      for (const auto& arg : command.args) all_wrong[arg.name] = wrong_values(arg.kind).front().value;
      calls.push_back({"every argument wrong", all_wrong, argument_error(command, first, "expected " + type_text(first.kind))});
      json later_wrong = valid_args(command);
      later_wrong[command.args.back().name] = wrong_values(command.args.back().kind).front().value;
      // The first argument is absent and the last one is null. Checking the values that are
      // present before looking for missing keys would name the last argument, and this call would
      // catch it.
      later_wrong.erase(first.name);
      calls.push_back({"first missing, last wrong", later_wrong, missing});
    }
  }
  // These pass the binding and fail in the command itself, so the expected text is the command's
  // own, without the prefix about invalid args.
  for (const auto& refusal : command.refusals) calls.push_back({"refused " + refusal.args.dump(), refusal.args, refusal.text});
  return calls;
}

// Writes a value so that its type shows: the integer 1 gives 1 and the text 1 gives '1', and the
// text 'NULL' cannot be taken for a real null. A command that changed only a column's type would
// therefore still change the dump.
std::string column_text(sqlite3_stmt* stmt, int column) {
  // The type is asked for first and each case reads the value as what it is stored as, so SQLite
  // converts nothing on the way.
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: return "NULL";
    case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: return std::to_string(sqlite3_column_double(stmt, column));
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      std::ostringstream hex;
      hex << "x'" << std::hex;
      // The cast to int makes the stream write a number; an unsigned char would be written as a
      // character. The bytes 0x89, P, N, G come out as x'89 50 4e 47 '.
      for (int i = 0; i < sqlite3_column_bytes(stmt, column); ++i) hex << static_cast<int>(bytes[i]) << ' ';
      hex << "'";
      return hex.str();
    }
    default: return "'" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column))) + "'";
  }
}

// Every row of every table, in rowid order, plus the schema version.
std::vector<std::string> dump_database(sqlite3* db) {
  // Lists the tables first and then reads each one, so a table that a command created or dropped
  // changes the dump as well. Two dumps are compared line by line, so every query with several
  // rows has a fixed order.
  std::vector<std::string> lines;
  auto each_row = [&](const std::string& sql, auto&& row) {
    sqlite3_stmt* stmt = nullptr;
    // A statement that cannot be prepared leaves a line with SQLite's message, so the table is not
    // silently missing from the dump.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      lines.push_back("cannot read: " + sql + ": " + sqlite3_errmsg(db));
      return;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) row(stmt);
    sqlite3_finalize(stmt);
  };
  std::vector<std::string> tables;
  each_row("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
           [&](sqlite3_stmt* stmt) { tables.push_back(column_text(stmt, 0)); });
  // The schema version is kept in the database header and not in a table, so it needs a query of
  // its own.
  each_row("PRAGMA user_version", [&](sqlite3_stmt* stmt) { lines.push_back("user_version " + column_text(stmt, 0)); });
  for (auto table : tables) {
    // Turns 'abc', five characters long, into abc by taking three characters from position 1. The
    // loop copies each name because it is changed here.
    table = table.substr(1, table.size() - 2);  // the quotes of column_text
    lines.push_back("table " + table);
    // Sorting by rowid needs tables that have one. The double quotes let a table name be a
    // reserved word.
    each_row("SELECT * FROM \"" + table + "\" ORDER BY rowid", [&](sqlite3_stmt* stmt) {
      std::string line = " ";
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) line += " " + std::string(sqlite3_column_name(stmt, c)) + "=" + column_text(stmt, c);
      lines.push_back(line);
    });
  }
  return lines;
}

// Seeds the database, starts the application and offers a check that compares the whole state
// around a refused call. Googletest makes a new object for each test, so tests do not see each
// other's changes, while the calls inside one test share one application.
class BadInput : public AppFixture {
 protected:
  void SetUp() override {
    // A state in which every command would leave a trace: consent given, a
    // theme, a threshold and a widget position stored, the widget open,
    // applications with sessions and an icon.
    {
      // The block closes this connection before start is called, so the application finds finished
      // data and no second connection on its database.
      auto db = seed_connection();
      // The first element is spelled as a std::pair so that the type of the list can be deduced;
      // the others are converted to it.
      for (auto [key, value] : {std::pair{"tracking_consented", "1"},
                                {"theme", "light"},
                                {"idle_threshold_ms", "600000"},
                                {"widget_enabled", "1"},
                                {"widget_position", "10,20"}})
        ASSERT_TRUE(set_setting(db, key, value));
      const auto editor = insert_application(db, exe_key_for_path("/opt/editor"), "Editor", "/opt/editor", "Development", 5).value();
      // The table names rows by fixed ids, so each id is checked as it is handed out. A failed
      // ASSERT in SetUp keeps the test body from running, and a changed seeding order shows up
      // here and not as a puzzling refusal later.
      ASSERT_EQ(editor, kAppId);
      const auto browser = insert_application(db, exe_key_for_path("/opt/browser"), "Browser", "/opt/browser", "Browsing", 6).value();
      ASSERT_TRUE(set_application_icon(db, browser, {0x89, 'P', 'N', 'G'}));
      // Gives the editor 0 to 900 and 2000 to 2900, and the browser 1000 to 1900 and 3000 to 3900.
      // The range from 0 to 2000 used by many valid calls therefore covers sessions of both
      // applications.
      for (std::int64_t i = 0; i < 4; ++i) {
        const auto session = insert_session(db, i % 2 == 0 ? editor : browser, i * 1000).value();
        ASSERT_TRUE(set_session_end(db, session, i * 1000 + 900));
      }
      ASSERT_EQ(create_project(db, "Seeded", "#112233", 1).value(), kProjectId);
      ASSERT_EQ(create_project(db, "Spare", "#445566", 2).value(), kSpareProjectId);
      // A stretch of 1,200,000 milliseconds whose id must be 1, the one dismiss_away takes as its
      // valid value.
      ASSERT_EQ(record_gap(db, 0, 20 * 60'000, "away").value(), 1);
      ASSERT_EQ(add_away_entry(db, 5000, 6000, "Lunch", std::nullopt).value(), 1);
      ASSERT_TRUE(attach_computers(db, data_dir()));
      // Gives the state a computer under kKnownComputer, which forget_computer and
      // remember_computer need for their valid calls.
      const SyncFileContent other{{kKnownComputer, "Desk", "windows", 3, 100}, {{1, "c:\\editor.exe", "editor", "C:\\Editor.exe", "Other", {}}}, {{1, 0, 500, std::nullopt}}, {}, {}, false, {}};
      ASSERT_EQ(import_computer(db, other, 7).value(), "");
    }
    start({"--minimized"});
    ASSERT_TRUE(desktop.window("widget").has_value()) << "the widget must be open so that resizing it would show";
  }

  // Everything a command may change, as lines of text.
  std::vector<std::string> observable_state() {
    std::vector<std::string> lines;
    {
      // The lock ends with the block. None is held when expect_refused goes on to invoke a
      // command, which may need the same database.
      auto db = app.state().db.lock();
      if (!db) throw std::runtime_error(db.error().message);
      lines = dump_database((*db)->handle());
    }
    auto& tracker = *app.state().tracker;
    // The tracker's thread does not run here, so nothing takes back a flag between two snapshots:
    // a reload or reset that a refused call asked for would still be set.
    lines.push_back("tracker flags consented=" + std::to_string(tracker.consented.load()) + " paused=" + std::to_string(tracker.paused.load()) +
                    " reload=" + std::to_string(tracker.reload_requested.load()) + " stop=" + std::to_string(tracker.stop_requested.load()) +
                    " reset=" + std::to_string(tracker.reset_requested.load()));
    {
      auto published = tracker.published.lock();
      // If the lock cannot be had, the word poisoned stands in for the state, so a call that
      // brought this about would make the two snapshots differ.
      lines.push_back("published " + (published ? to_json(**published).dump() : "poisoned"));
    }
    lines.push_back("widget enabled=" + std::to_string(app.widget().enabled.load()) +
                    " fullscreen=" + std::to_string(app.widget().fullscreen_foreground.load()));
    // Window operations, emitted events, tray texts and autostart changes all pass through here.
    for (const auto& call : desktop.calls()) lines.push_back("desktop " + call);
    // Each event is a line with its name and payload, so one sent by a refused call makes the
    // second snapshot differ from the first.
    for (const auto& event : desktop.events()) lines.push_back("event " + event.name + " " + event.payload.dump());
    // An error while reading the setting counts as off.
    lines.push_back("autostart " + std::to_string(desktop.autostart_enabled().value_or(false)));
    return lines;
  }

  // Runs the call and checks its error text and that it changed nothing.
  void expect_refused(std::string_view command, const json& args, const std::string& expected) {
    SCOPED_TRACE(std::string(command) + " " + args.dump());
    // Taken anew for each call, so a call that wrongly changed something is reported once and is
    // not held against the calls after it.
    const auto before = observable_state();
    auto result = app.invoke(command, args);
    // Must be an ASSERT: the next line reads the error, which exists only if the call failed. It
    // leaves just this function, so the caller's loop goes on with the next bad call.
    ASSERT_FALSE(result.has_value()) << "accepted, answering " << result->dump();
    EXPECT_EQ(result.error().message, expected);
    EXPECT_EQ(observable_state(), before) << "the refused call changed something";
  }
};

// Joins the seeded fixture with a parameter, so each command becomes a test of its own with a
// newly seeded application.
class BadArguments : public BadInput, public ::testing::WithParamInterface<CommandDescription> {};

// All bad calls of one command run on the same application. That works because a refused call must
// leave the state as it was, which expect_refused checks each time.
TEST_P(BadArguments, AreRefusedWithTheArgumentAndCommandNamedAndChangeNothing) {
  const auto& command = GetParam();
  for (const auto& call : bad_calls(command)) {
    SCOPED_TRACE(call.what);
    expect_refused(command.name, call.args, call.error);
  }
}

std::vector<CommandDescription> commands_with_arguments() {
  std::vector<CommandDescription> found;
  // A command without arguments has no bad calls and no refusals in the table, so its test would
  // check nothing.
  std::ranges::copy_if(commands(), std::back_inserter(found), [](const auto& command) { return !command.args.empty(); });
  return found;
}

// Names each test after its command, as in set_theme, where googletest would otherwise number
// them. Test names must be unique, so the table may hold a command only once.
INSTANTIATE_TEST_SUITE_P(EveryCommandWithArguments, BadArguments, ::testing::ValuesIn(commands_with_arguments()),
                         [](const ::testing::TestParamInfo<CommandDescription>& described) { return std::string(described.param.name); });

// Keeps the table and the registry in step. Both lists are sorted, so their orders may differ, and
// compared as vectors, so a command listed twice also fails.
TEST_F(BadInput, TheDescriptionCoversEveryCommandOfTheRegistry) {
  std::vector<std::string> described, registered;
  for (const auto& command : commands()) described.emplace_back(command.name);
  for (const auto& command : command_registry()) registered.emplace_back(command.name);
  std::ranges::sort(described);
  std::ranges::sort(registered);
  EXPECT_EQ(described, registered);
  // The comparison above would still hold if a command vanished from both lists, or if both were
  // empty. The fixed number catches that and has to be changed whenever a command is added or
  // removed.
  EXPECT_EQ(described.size(), 55u);
}

// The values the other cases pair with a wrong one must really be accepted,
// or a refusal could come from them rather than from the wrong value.
TEST_F(BadInput, TheValidArgumentsOfTheDescriptionAreAccepted) {
  // The calls run in the order of the table and really take effect, so each one meets the state
  // its predecessors left behind.
  for (const auto& command : commands()) {
    auto result = app.invoke(command.name, valid_args(command));
    EXPECT_TRUE(result.has_value()) << command.name << " " << valid_args(command).dump() << ": " << result.error().message;
  }
}

// The edges of each type's range bind; whatever the command then answers, it
// is not an argument error.
TEST_F(BadInput, TheBindingAcceptsTheWholeRangeOfEachType) {
  // The return type is spelled out because a braced list has no type of its own to deduce. The
  // negative zeros are parsed from text, since -0 in C++ is simply 0; on the wire it is still an
  // integer and must bind.
  auto edges = [](Kind kind) -> std::vector<json> {
    switch (kind) {
      case Kind::integer: return {kInt64Min, kInt64Max, json::parse("-0"), 0};
      case Kind::integer32: return {kInt32Min, kInt32Max, json::parse("-0")};
      case Kind::boolean: return {true, false};
      case Kind::string: return {"", std::string("\0", 1), "Zoë \u2028 </script>"};
      case Kind::integer_array: return {json::array(), json::array({kInt64Min, kInt64Max}), json::parse("[-0, 1]")};
    }
    return {};
  };
  for (const auto& command : commands()) {
    for (const auto& arg : command.args) {
      for (const auto& edge : edges(arg.kind)) {
        // Starts again from valid arguments each time, so one argument at a time sits at its edge.
        json args = valid_args(command);
        args[arg.name] = edge;
        auto result = app.invoke(command.name, args);
        // Either outcome is fine here: the 64-bit minimum as an id may be refused as unknown. Only
        // a text that begins like those of argument_error would mean that the binding turned the
        // edge away.
        if (!result) {
          EXPECT_FALSE(result.error().message.starts_with("invalid args")) << command.name << " " << args.dump() << ": " << result.error().message;
        }
      }
    }
  }
}

// Tries close variants of each name, so a lookup that ignored case, trimmed spaces or stopped at a
// NUL would be noticed.
TEST_F(BadInput, NamesAreMatchedExactlyAndAnUnknownNameChangesNothing) {
  for (const auto& command : commands()) {
    std::string capitalised = command.name;
    // For app_info the variants are App_info, app-info, the name with a space after or before it,
    // and the name followed by a NUL byte.
    capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
    std::string dashed = command.name;
    std::ranges::replace(dashed, '_', '-');
    for (const std::string& name : {capitalised, dashed, std::string(command.name) + " ", " " + std::string(command.name),
                                    std::string(command.name) + std::string("\0", 1)}) {
      if (name == command.name) continue;  // a name without an underscore stays itself when dashed
      // The arguments are valid ones for the real command, so a lookup that was too lenient would
      // run it and be caught. The name goes into the expected text in full, its NUL included.
      expect_refused(name, valid_args(command), "command " + name + " not found");
    }
  }
  expect_refused("", json::object(), "command  not found");
}

}  // namespace
}  // namespace hourloom
