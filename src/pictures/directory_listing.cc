#include "pictures/directory_listing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos_name.h"

namespace kaplor::pictures {

bool NameGreater(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // char may be signed; names with bytes past 127 must sort after ASCII.
    const auto byte_a = static_cast<unsigned char>(a[i]);
    const auto byte_b = static_cast<unsigned char>(b[i]);
    if (byte_a != byte_b) return byte_a > byte_b;
  }
  return a.size() > b.size();
}

void SortFileList(FileList& names) {
  // std::string's order is NameGreater's; the order is worked out on
  // numbers made of the names, and the names are then moved once each,
  // along the cycles of that order.
  std::vector<std::uint32_t> order =
      platform::OrderByBytes(names.size(), [&names](std::size_t at) { return std::string_view(names[at]); });
  constexpr auto kPlaced = std::numeric_limits<std::uint32_t>::max();
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == kPlaced) continue;
    std::string held = std::move(names[start]);
    std::size_t to = start;
    while (order[to] != start) {
      const std::size_t from = order[to];
      names[to] = std::move(names[from]);
      order[to] = kPlaced;
      to = from;
    }
    names[to] = std::move(held);
    order[to] = kPlaced;
  }
}

FileList CollectFiles(platform::DosFileServices& files, std::string_view file_spec) {
  FileList names = files.SearchFiles(file_spec);
  SortFileList(names);
  return names;
}

}  // namespace kaplor::pictures
