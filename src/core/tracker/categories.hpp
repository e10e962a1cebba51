#pragma once

#include <array>
#include <span>
#include <string_view>

namespace hourloom {

inline constexpr std::array<std::string_view, 8> CATEGORY_NAMES = {
    "Development", "Browsing", "Communication", "Design", "Productivity", "Entertainment", "System", "Other",
};

struct CategoryGroup {
  std::string_view category;
  std::span<const std::string_view> stems;
};

namespace category_stems {
inline constexpr std::string_view kDevelopment[] = {
    "code", "devenv", "idea64", "pycharm64", "rider64", "webstorm64", "clion64", "goland64", "sublime_text",
    "notepad++", "windowsterminal", "wt", "cmd", "powershell", "pwsh", "githubdesktop", "cursor", "zed",
    "nvim-qt", "postman", "docker desktop"};
inline constexpr std::string_view kBrowsing[] = {"chrome", "msedge", "firefox", "brave", "opera", "vivaldi", "arc"};
inline constexpr std::string_view kCommunication[] = {"slack",    "teams",       "ms-teams", "discord",
                                                      "zoom",     "outlook",     "olk",      "thunderbird",
                                                      "telegram", "whatsapp",    "signal"};
inline constexpr std::string_view kDesign[] = {"figma",    "photoshop", "illustrator", "afterfx", "blender",
                                               "inkscape", "gimp-2.10", "affinity",    "xd"};
inline constexpr std::string_view kProductivity[] = {"winword",  "excel",   "powerpnt", "onenote", "notion",
                                                     "obsidian", "acrobat", "acrord32", "notepad"};
inline constexpr std::string_view kEntertainment[] = {"spotify", "vlc", "steam", "netflix", "epicgameslauncher"};
inline constexpr std::string_view kSystem[] = {"explorer", "taskmgr", "systemsettings", "mmc", "control"};
}  // namespace category_stems

// Executable stems (lower-case file name without ".exe"), matched byte for byte;
// the first match in this order wins.
inline constexpr std::array<CategoryGroup, 7> BUILTIN_CATEGORY_TABLE = {{
    {"Development", category_stems::kDevelopment},
    {"Browsing", category_stems::kBrowsing},
    {"Communication", category_stems::kCommunication},
    {"Design", category_stems::kDesign},
    {"Productivity", category_stems::kProductivity},
    {"Entertainment", category_stems::kEntertainment},
    {"System", category_stems::kSystem},
}};

std::string_view category_for_exe_key(std::string_view exe_key);

// Exactly one of CATEGORY_NAMES, byte for byte.
bool is_category_name(std::string_view name);

}  // namespace hourloom
