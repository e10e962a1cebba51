/*
 * Splits the command line into leading options, a verb and the verb's operands. Options are read
 * up to the first word without "--"; everything after the verb is passed on unread for the verb to
 * check.
 */
#include "cli_options.hpp"

#include "core/storage/settings.hpp"
#include "core/utf8_path.hpp"

namespace hourloom::cli {

Result<Options> parse_options(const std::vector<std::string>& args) {
  Options options;
  std::size_t i = 0;
  std::optional<std::filesystem::path> data_dir;
  while (i < args.size() && args[i].starts_with("--")) {
    // As the last word, `--data-dir` has no value and falls through to the unknown option error.
    if (args[i] == "--data-dir" && i + 1 < args.size()) {
      data_dir = path_from_utf8(args[i + 1]);
      i += 2;
    } else if (args[i] == "--help" || args[i] == "--version") {
      // Asked for the usage or the version: nothing else on the line matters.
      options.verb = args[i].substr(2);
      return options;
    } else {
      return fail("unknown option " + args[i]);
    }
  }
  if (i == args.size()) return fail("missing verb: invoke, simulate, seed, serve, export, sync or commands");
  options.verb = args[i++];
  options.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  // The default is looked up just when needed, so its failure cannot stop a run that names a
  // directory.
  if (data_dir) {
    options.data_dir = *data_dir;
  } else {
    auto fallback = default_data_dir();
    if (!fallback) return pass_on(fallback);
    options.data_dir = *fallback;
  }
  return options;
}

std::optional<std::int64_t> parse_count(const std::string& text) {
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  return parse_int64(text);
}

}  // namespace hourloom::cli
