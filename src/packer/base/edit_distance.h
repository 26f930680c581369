// The edit distance (Levenshtein) of two texts: how the packer finds the name a user most
// likely meant, an option's or an archive entry's, after a slip.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace sfx::pack {

// The edit distance, or limit + 1 for any distance past limit: only the band of edits within
// limit is worked out, so a long list of long names costs little.
template <typename Char>
std::size_t EditDistance(std::basic_string_view<Char> a, std::basic_string_view<Char> b,
                         std::size_t limit) {
  const std::size_t over = limit + 1;
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return over;
  // row[j] is the distance of a's first i units to b's first j, capped at over.
  std::vector<std::size_t> row(b.size() + 1, over);
  for (std::size_t j = 0; j <= std::min(b.size(), limit); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    const std::size_t first = i > limit ? i - limit : 1;
    const std::size_t last = std::min(b.size(), i + limit);
    std::size_t diagonal = row[first - 1];
    row[first - 1] = first == 1 && i <= limit ? i : over;
    std::size_t best = row[first - 1];
    for (std::size_t j = first; j <= last; ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({up + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1), over});
      diagonal = up;
      best = std::min(best, row[j]);
    }
    if (last < b.size()) row[last + 1] = over;
    if (best == over) return over;
  }
  return row[b.size()];
}

template <typename Char>
std::size_t EditDistance(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  return EditDistance(a, b, std::max(a.size(), b.size()));
}

inline std::size_t EditDistance(std::string_view a, std::string_view b) {
  return EditDistance<char>(a, b);
}

}  // namespace sfx::pack
