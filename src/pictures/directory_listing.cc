#include "pictures/directory_listing.h"

#include <algorithm>
#include <cstddef>
#include <string>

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
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return NameGreater(b, a); });
}

FileList CollectFiles(platform::DosFileServices& files, std::string_view file_spec) {
  FileList names = files.SearchFiles(file_spec);
  SortFileList(names);
  return names;
}

}  // namespace kaplor::pictures
