#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace hourloom {

// The order of every ranked list the user sees: more seconds first, equal
// seconds by name in plain byte order of the UTF-8 text (case-sensitive, so
// "Zoom" comes before "calibre"). Names equal in both keys have no defined order.
inline bool ranks_before(std::int64_t seconds_a, std::string_view name_a, std::int64_t seconds_b,
                         std::string_view name_b) {
  if (seconds_a != seconds_b) return seconds_a > seconds_b;
  // char_traits<char> compares as unsigned char, which is UTF-8 byte order.
  return name_a < name_b;
}

// Comparator for records with `seconds` and `name` members.
struct RankOrder {
  template <class Record>
  bool operator()(const Record& a, const Record& b) const {
    return ranks_before(a.seconds, a.name, b.seconds, b.name);
  }
};

// Sorts records with `seconds` and `name` members by rank.
template <class Record>
void sort_ranked(std::vector<Record>& records) {
  std::ranges::sort(records, RankOrder{});
}

}  // namespace hourloom
