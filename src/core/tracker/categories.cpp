#include "core/tracker/categories.hpp"

#include <algorithm>

namespace hourloom {

namespace {

std::string_view executable_stem(std::string_view exe_key) {
  const auto separator = exe_key.find_last_of("\\/");
  std::string_view name = separator == std::string_view::npos ? exe_key : exe_key.substr(separator + 1);
  if (name.ends_with(".exe")) name.remove_suffix(4);
  return name;
}

}  // namespace

std::string_view category_for_exe_key(std::string_view exe_key) {
  const std::string_view stem = executable_stem(exe_key);
  for (const auto& group : BUILTIN_CATEGORY_TABLE) {
    if (std::ranges::find(group.stems, stem) != group.stems.end()) return group.category;
  }
  return "Other";
}

bool is_category_name(std::string_view name) { return std::ranges::find(CATEGORY_NAMES, name) != CATEGORY_NAMES.end(); }

}  // namespace hourloom
