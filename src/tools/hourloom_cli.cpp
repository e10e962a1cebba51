// hourloom-cli: the program without windows. It opens a data directory exactly
// as the application does and runs commands, scripted tracker ticks, demo data
// or a JSON-lines server against it.
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_options.hpp"
#include "export_verb.hpp"
#include "core/utf8_path.hpp"
#include "core/app/application.hpp"
#include "core/app/command_line.hpp"
#include "core/app/page_channel.hpp"
#include "core/commands/registry.hpp"
#include "core/storage/database.hpp"
#include "core/tracker/tracker.hpp"
#include "headless/demo_data.hpp"
#include "headless/given_clock.hpp"
#include "headless/given_probe.hpp"
#include "headless/windowless_desktop.hpp"

namespace hourloom::cli {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kUsage =
    "usage: hourloom-cli [--data-dir DIR] invoke COMMAND [ARGS_JSON]\n"
    "       hourloom-cli [--data-dir DIR] simulate [FILE]\n"
    "       hourloom-cli [--data-dir DIR] seed [--days N] [--seed S]\n"
    "       hourloom-cli [--data-dir DIR] serve\n"
    "       hourloom-cli [--data-dir DIR] export --format csv|json --from YYYY-MM-DD --to YYYY-MM-DD [--output FILE]\n"
    "       hourloom-cli [--data-dir DIR] sync [--folder PATH] [--name NAME]\n"
    "       hourloom-cli commands\n"
    "       hourloom-cli --help | --version\n";

// For a wrongly formed call: the message is followed by the usage. `input_error` gives the same
// status without it, for calls whose form is right but whose content or data is not.
int usage_error(const std::string& message) {
  std::cerr << "hourloom-cli: " << message << "\n" << kUsage;
  return 2;
}

int input_error(const std::string& message) {
  std::cerr << "hourloom-cli: " << message << "\n";
  return 2;
}

// Lines go out whole even when the tracker thread emits while a reply is written.
class Output {
 public:
  // Takes no lock itself: `text` does, and the mutex is not recursive, so locking here too would
  // hang.
  void line(const ordered_json& value) { text(page_json_text(value)); }
  void text(const std::string& line) {
    std::lock_guard lock(mutex_);
    // Flushed per line, so that a program reading through a pipe gets an answer before it sends
    // its next request.
    std::cout << line << '\n' << std::flush;
  }

 private:
  std::mutex mutex_;
};

struct Headless {
  explicit Headless(const std::filesystem::path& dir, Clock& clock) : desktop(dir), app({desktop, probe, clock, icons}) {}

  struct NoIcons final : IconSource {
    std::vector<std::uint8_t> icon_png_for_path(const std::string&) override { return {}; }
  };

  WindowlessDesktop desktop;
  GivenProbe probe;
  NoIcons icons;
  Application app;
};

// Every event any part of the program emits becomes one output line.
void print_events(WindowlessDesktop& desktop, Output& out) {
  // The handler keeps a reference to `out`, so callers declare their Output before the Headless;
  // it is then destroyed after the desktop that calls it.
  desktop.on_event([&out](const WindowlessDesktop::Event& e) {
    ordered_json line;
    line["event"] = e.name;
    line["payload"] = e.payload;
    out.line(line);
  });
}

// Gives 0 once the application runs, else the exit status, so callers can write `if (int failed =
// ...) return failed`. Only `serve` asks for the tracker to be started with it.
int start_or_report(Application& app, bool with_tracker) {
  if (auto started = app.start({kMinimizedArgument}, with_tracker); !started) {
    std::cerr << "hourloom-cli: Failed to setup app: " << started.error().message << "\n";
    return 1;
  }
  return 0;
}

int run_invoke(const Options& options) {
  if (options.operands.empty() || options.operands.size() > 2) return usage_error("invoke takes COMMAND [ARGS_JSON]");
  // A command named without arguments gets an empty object, not null.
  json args = json::object();
  if (options.operands.size() == 2) {
    // Parsing with exceptions off yields a discarded value for bad text, which is checked before
    // the data directory is opened.
    args = json::parse(options.operands[1], nullptr, false);
    if (args.is_discarded()) return input_error("ARGS_JSON is not valid JSON");
  }
  // The call is wrapped in a page message and read back by the reader that `serve` uses too, so
  // both verbs interpret a command and its arguments alike.
  const PageMessage message = read_parsed_page_message(json{{"cmd", options.operands[0]}, {"args", std::move(args)}});
  GivenClock clock;
  Headless headless(options.data_dir, clock);
  if (int failed = start_or_report(headless.app, false)) return failed;
  // One command and no main thread to keep free: even a background command runs here.
  auto result = headless.app.invoke(message.command, message.args);
  // Standard output gets one JSON line either way: the result, or the error message as a JSON
  // string. The exit status tells them apart.
  std::cout << (result ? page_json_text(*result) : ordered_json(result.error().message).dump()) << '\n';
  return result ? 0 : 1;
}

// Sets the probe from {"path", "name"}, {"protected": true} or null.
bool set_foreground(GivenProbe& probe, const json& app) {
  // The cases are tried in order, so `protected: true` wins over a path given beside it, while
  // `protected: false` with a path sets that path. An object with neither is refused and leaves
  // the probe as it was.
  if (app.is_null()) {
    probe.set_no_foreground();
  } else if (app.is_object() && app.value("protected", false) == true) {
    probe.set_protected_foreground();
  } else if (app.is_object() && app.contains("path") && app["path"].is_string()) {
    // The name is optional; one that is not a string is treated as absent.
    std::optional<std::string> name;
    if (app.contains("name") && app["name"].is_string()) name = app["name"].get<std::string>();
    probe.set_foreground(app["path"].get<std::string>(), name);
  } else {
    return false;
  }
  return true;
}

// One scripted tick. The defaults match what an absent field means; `now` alone must be present in
// the line.
struct Sample {
  std::int64_t now = 0;
  json app;
  std::uint32_t idle = 0;
  bool locked = false;
  bool fullscreen = false;
};

// Idle milliseconds as the system reports them: 0 to 2^32 - 1, absent meaning 0.
std::optional<std::uint32_t> read_idle(const json& holder) {
  const json idle = holder.value("idle", json(0));
  // Tested as a signed 64-bit number before narrowing, so 4294967295 passes and 4294967296 is
  // refused instead of wrapping to 0. A fraction such as 1.5 is refused too.
  if (!idle.is_number_integer() || idle.get<std::int64_t>() < 0 || idle.get<std::int64_t>() > UINT32_MAX)
    return std::nullopt;
  return static_cast<std::uint32_t>(idle.get<std::int64_t>());
}

// Checks the fields without touching the probe or the clock. What an `app` object contains is left
// to `set_foreground`.
std::optional<Sample> read_sample(const json& line) {
  if (!line.contains("now") || !line["now"].is_number_integer()) return std::nullopt;
  Sample sample;
  sample.now = line["now"].get<std::int64_t>();
  sample.app = line.value("app", json(nullptr));
  if (!sample.app.is_null() && !sample.app.is_object()) return std::nullopt;
  const auto idle = read_idle(line);
  if (!idle) return std::nullopt;
  sample.idle = *idle;
  const json locked = line.value("locked", json(false));
  const json fullscreen = line.value("fullscreen", json(false));
  if (!locked.is_boolean() || !fullscreen.is_boolean()) return std::nullopt;
  sample.locked = locked.get<bool>();
  sample.fullscreen = fullscreen.get<bool>();
  return sample;
}

int run_simulate(const Options& options) {
  if (options.operands.size() > 1) return usage_error("simulate takes at most one FILE");
  std::ifstream file;
  std::istream* in = &std::cin;
  // No operand and "-" both read standard input.
  if (!options.operands.empty() && options.operands[0] != "-") {
    file.open(path_from_utf8(options.operands[0]));
    if (!file) return input_error("cannot read " + options.operands[0]);
    in = &file;
  }

  Output out;
  GivenClock clock;
  Headless headless(options.data_dir, clock);
  print_events(headless.desktop, out);
  if (int failed = start_or_report(headless.app, false)) return failed;
  Tracker& tracker = *headless.app.tracker();
  // Done before the first line is read, so the first tick already runs with the stored settings.
  tracker.load_initial_settings();

  std::string text;
  // Blank lines are skipped but still counted, so the number in an error matches the line an
  // editor shows.
  for (int number = 1; std::getline(*in, text); ++number) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    const json line = json::parse(text, nullptr, false);
    if (line.is_discarded() || !line.is_object()) return input_error(where + "not a JSON object");

    // The keys are tested in this order: a line holding both `invoke` and `quit` is an invoke, and
    // a line with neither must be a sample. An invoke does not move the clock, even if it carries
    // `now`.
    if (line.contains("invoke")) {
      if (!line["invoke"].is_string()) return input_error(where + "invoke must name a command");
      const json args = line.value("args", json::object());
      const std::string name = line["invoke"].get<std::string>();
      out.text(keyed_answer_text("invoke", name, headless.app.invoke(name, args)));
    } else if (line.contains("quit")) {
      // The clock moves before the exit path runs, so that anything timed on the way out uses the
      // given instant.
      if (line.contains("now")) {
        if (!line["now"].is_number_integer()) return input_error(where + "now must be an integer");
        clock.set(line["now"].get<std::int64_t>());
      }
      headless.app.exit_path();
      return 0;
    } else {
      const auto sample = read_sample(line);
      if (!sample) return input_error(where + "expected a sample, an invoke or a quit line");
      if (!set_foreground(headless.probe, sample->app)) return input_error(where + "app must be {path, name}, {protected: true} or null");
      // The probe and the clock must all hold this line's values before the tick, which reads
      // them.
      headless.probe.set_idle_ms(sample->idle);
      headless.probe.set_locked(sample->locked);
      headless.probe.set_fullscreen(sample->fullscreen);
      clock.set(sample->now);
      tracker.tick();
    }
  }
  // The end of the input closes the application just as a quit line without `now` does.
  headless.app.exit_path();
  return 0;
}

int run_seed(const Options& options) {
  DemoDataOptions demo;
  // Read once for both limits, so the last day and the cut-off instant cannot fall on different
  // sides of midnight.
  const std::int64_t now = SystemClock().now_ms();
  demo.last_day = local_day_of(now);
  demo.not_after_ms = now;
  demo.sessions_per_day = kLightSessionsPerDay;
  for (std::size_t i = 0; i < options.operands.size(); i += 2) {
    const std::string& flag = options.operands[i];
    if (i + 1 >= options.operands.size()) return usage_error(flag + " needs a value");
    const auto value = parse_count(options.operands[i + 1]);
    if (!value) return usage_error(flag + " needs a whole number");
    // The range is part of the match, so `--days 0` or `--days 3661` ends in the error branch
    // below, as an unknown flag does.
    if (flag == "--days" && *value >= 1 && *value <= 3660) {
      demo.days = static_cast<int>(*value);
    } else if (flag == "--seed") {
      // The cast keeps the value, as `parse_count` refuses signed text.
      demo.seed = static_cast<std::uint64_t>(*value);
    } else {
      return usage_error("unknown or out-of-range seed option " + flag);
    }
  }
  auto db = open_database(options.data_dir);
  if (!db) return input_error("cannot open the database: " + db.error().message);
  if (auto seeded = generate_demo_data(*db, demo); !seeded) return input_error(seeded.error().message);
  return 0;
}

// A request's answer on this thread; serve has no windows, so a window request changes nothing.
[[nodiscard]] Result<ordered_json> answer_here(Application& app, const PageMessage& message) {
  if (message.route == PageRoute::window) return ordered_json(nullptr);
  return run_page_command([&app](std::string_view command, const json& args) { return app.invoke(command, args); }, message);
}

// Answers JSON lines from standard input until it ends or a malformed line stops the loop. A line
// sets the probe, prepares a dialog's answer or is a page message, tested in that order.
// Background messages run on their own threads and may be answered out of order; their number
// pairs answer with request.
int run_serve(const Options& options) {
  if (!options.operands.empty()) return usage_error("serve takes no operands");
  Output out;
  SystemClock clock;
  Headless headless(options.data_dir, clock);
  print_events(headless.desktop, out);
  if (int failed = start_or_report(headless.app, true)) return failed;

  int status = 0;
  std::vector<std::future<void>> background;  // commands the page channel runs off the main thread
  std::string text;
  while (std::getline(std::cin, text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    const json line = json::parse(text, nullptr, false);
    if (line.is_discarded() || !line.is_object()) {
      // Only the first 80 bytes are echoed, which keeps the error short for a huge line.
      status = input_error("not a JSON object: " + text.substr(0, 80));
      break;
    }
    if (line.contains("probe")) {
      const json& probe = line["probe"];
      const auto idle = probe.is_object() ? read_idle(probe) : std::nullopt;
      const json locked = probe.is_object() ? probe.value("locked", json(false)) : json();
      const json fullscreen = probe.is_object() ? probe.value("fullscreen", json(false)) : json();
      // The order of the tests matters. A `probe` that is no object has no idle value and stops at
      // the first one, before `value` is called on it, which would throw. The foreground is set
      // last, so a bad idle or flag leaves the probe unchanged.
      if (!idle || !locked.is_boolean() || !fullscreen.is_boolean() ||
          !set_foreground(headless.probe, probe.value("app", json(nullptr)))) {
        status = input_error("probe must be {\"app\": ..., \"idle\": MS, \"locked\": BOOL}");
        break;
      }
      // No tick follows, unlike in `simulate`: here the tracker was started with the application.
      headless.probe.set_idle_ms(*idle);
      headless.probe.set_locked(locked.get<bool>());
      headless.probe.set_fullscreen(fullscreen.get<bool>());
      continue;
    }
    if (line.contains("save_path") || line.contains("folder_path")) {
      // What the next save dialogs or folder choosers answer: a path, or null for a cancel.
      const bool save = line.contains("save_path");
      const json& answer = line[save ? "save_path" : "folder_path"];
      if (!answer.is_null() && !answer.is_string()) {
        status = input_error(save ? "save_path must be a path or null" : "folder_path must be a path or null");
        break;
      }
      std::optional<std::filesystem::path> path;
      if (answer.is_string()) path = path_from_utf8(answer.get<std::string>());
      if (save) {
        headless.desktop.answer_save_dialog(path);
      } else {
        headless.desktop.answer_folder_dialog(path);
      }
      continue;
    }
    PageMessage message = read_parsed_page_message(line);
    if (message.route == PageRoute::background) {
      // The future has to be kept: one from `std::async` waits in its destructor, so dropping it
      // would block the loop until the command ended. The message is moved in because the loop's
      // own copy ends with this pass.
      background.push_back(std::async(std::launch::async, [&headless, &out, message = std::move(message)] {
        out.text(numbered_answer_text(message.id, answer_here(headless.app, message)));
      }));
      continue;
    }
    // Answered before the next line is read, so these replies keep the order of their requests.
    out.text(numbered_answer_text(message.id, answer_here(headless.app, message)));
  }
  // The tasks use the application and the output by reference, so they must finish before the exit
  // path. A malformed line breaks out to here as well, and the application is still closed in
  // order.
  for (auto& task : background) task.wait();
  headless.app.exit_path();
  return status;
}


// Sets the folder and the name when given, then publishes and imports once;
// prints the round's report as one JSON line. A folder of "" turns sync off.
int run_sync(const Options& options) {
  // Null means the flag was not given, which keeps it apart from an empty string: `--folder ""` is
  // a request and changes the setting.
  json folder, name;
  for (std::size_t i = 0; i < options.operands.size(); i += 2) {
    const std::string& flag = options.operands[i];
    if (i + 1 >= options.operands.size()) return usage_error(flag + " needs a value");
    if (flag == "--folder") {
      folder = options.operands[i + 1];
    } else if (flag == "--name") {
      name = options.operands[i + 1];
    } else {
      return usage_error("unknown sync option " + flag);
    }
  }
  GivenClock clock;
  Headless headless(options.data_dir, clock);
  if (int failed = start_or_report(headless.app, false)) return failed;
  const auto refused = [](const Result<ordered_json>& result) {
    std::cerr << "hourloom-cli: " << result.error().message << "\n";
    return 1;
  };
  // Folder and name are stored before the round starts, so it already uses both. If either is
  // refused, no round runs.
  if (folder.is_string()) {
    std::string path = folder.get<std::string>();
    // Stored absolute, so the setting means the same folder to the running program.
    if (!path.empty()) {
      std::error_code ec;
      const auto absolute = std::filesystem::absolute(path_from_utf8(path), ec);
      if (!ec) path = utf8_from_path(absolute);
    }
    if (auto set = headless.app.invoke("set_sync_folder", json{{"folder", path}}); !set) return refused(set);
  }
  if (name.is_string()) {
    if (auto set = headless.app.invoke("set_computer_name", json{{"name", name}}); !set) return refused(set);
  }
  auto report = headless.app.invoke("sync_now", json::object());
  if (!report) return refused(report);
  // Invalid UTF-8 in the report is written as replacement characters; the default handler would
  // throw.
  std::cout << report->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  // A round can run and still report a problem, so the status comes from the report's text, not
  // just from the command's success.
  return (*report)["problem"].get<std::string>().empty() ? 0 : 1;
}

// The page contract as data, one command a line, for scripts and the checks
// that keep the page, the fuzzer's dictionary and the host in step.
int run_commands(const Options& options) {
  // Works without opening the data directory, since the descriptions come from the command
  // registry.
  if (!options.operands.empty()) return usage_error("commands takes no operands");
  for (const auto& command : describe_commands()) std::cout << command.dump() << '\n';
  return 0;
}

}  // namespace

int run_cli(const std::vector<std::string>& args) {
  auto options = parse_options(args);
  if (!options) return usage_error(options.error().message);
  // The parser turns `--help` and `--version` into these verbs, so the bare words `help` and
  // `version` work as well.
  if (options->verb == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (options->verb == "version") {
    std::cout << version_line("hourloom-cli");
    return 0;
  }
  if (options->verb == "commands") return run_commands(*options);
  if (options->verb == "sync") return run_sync(*options);
  if (options->verb == "invoke") return run_invoke(*options);
  if (options->verb == "simulate") return run_simulate(*options);
  if (options->verb == "seed") return run_seed(*options);
  if (options->verb == "serve") return run_serve(*options);
  if (options->verb == "export") return run_export(*options);
  return usage_error("unknown verb " + options->verb);
}

}  // namespace hourloom::cli
