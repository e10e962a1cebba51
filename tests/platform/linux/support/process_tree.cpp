#include "process_tree.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace hourloom::testing {

std::vector<std::string> descendant_names(pid_t root) {
  // /proc/PID/stat: "pid (comm) state ppid ...", where comm may itself hold spaces and parentheses.
  std::multimap<pid_t, std::pair<pid_t, std::string>> children;  // parent -> (pid, comm)
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::ifstream file(entry.path() / "stat");
    std::string line;
    if (!std::getline(file, line)) continue;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    children.emplace(parent, std::pair{static_cast<pid_t>(std::stol(name)), line.substr(open + 1, close - open - 1)});
  }
  std::vector<std::string> names;
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
      names.push_back(it->second.second);
      pending.push_back(it->second.first);
    }
  }
  return names;
}

int web_engine_processes(pid_t root) {
  const auto names = descendant_names(root);
  return static_cast<int>(std::ranges::count_if(names, [](const std::string& name) { return name.starts_with("WebKit"); }));
}

}  // namespace hourloom::testing
