/*
 * Finds the processes below a given one by reading /proc once and following parent links in
 * memory. The public functions reduce that one list to names, matching ids or a count; the root
 * itself is not in it. Since processes come and go during the scan, the result is a snapshot.
 */
#include "process_tree.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

namespace hourloom::testing {

namespace {

std::vector<std::pair<pid_t, std::string>> descendants(pid_t root) {
  // /proc/PID/stat: "pid (comm) state ppid ...", where comm may itself hold spaces and parentheses.
  std::multimap<pid_t, std::pair<pid_t, std::string>> children;  // parent -> (pid, comm)
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::ifstream file(entry.path() / "stat");
    std::string line;
    // A process can end between the directory listing and this read, so an unreadable entry is
    // skipped.
    if (!std::getline(file, line)) continue;
    const auto open = line.find('(');
    // The last parenthesis ends the name: "42 (a) b) S 7" gives the name "a) b", state S and
    // parent 7.
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    children.emplace(parent, std::pair{static_cast<pid_t>(std::stol(name)), line.substr(open + 1, close - open - 1)});
  }
  std::vector<std::pair<pid_t, std::string>> found;
  // Each process found is queued as a parent in turn, which reaches grandchildren and deeper.
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
      found.push_back(it->second);
      pending.push_back(it->second.first);
    }
  }
  return found;
}

}  // namespace

std::vector<std::string> descendant_names(pid_t root) {
  std::vector<std::string> names;
  for (auto& [pid, name] : descendants(root)) names.push_back(std::move(name));
  return names;
}

std::vector<pid_t> descendants_named(pid_t root, std::string_view prefix) {
  std::vector<pid_t> pids;
  for (const auto& [pid, comm] : descendants(root)) {
    if (comm.starts_with(prefix)) pids.push_back(pid);
  }
  return pids;
}

int web_engine_processes(pid_t root) {
  const auto names = descendant_names(root);
  // The prefix still matches names the kernel has cut, such as "WebKitNetworkPr".
  return static_cast<int>(std::ranges::count_if(names, [](const std::string& name) { return name.starts_with("WebKit"); }));
}

}  // namespace hourloom::testing
