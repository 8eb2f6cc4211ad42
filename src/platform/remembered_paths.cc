// Only TRULY host-independent code: the memory of directories searched and
// resolved, kept as texts.
#include "platform/remembered_paths.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "platform/dos_name.h"

namespace kaplor::platform {
namespace {

// A run names a handful of directories; a program that names many more only
// starts over with an empty memory now and then.
constexpr std::size_t kRememberedDirectoryLimit = 256;

// a upper-cased against b upper-cased, bytes as unsigned values: <0, 0, >0.
int CompareUpper(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(UpperAsciiChar(a[i]));
    const auto y = static_cast<unsigned char>(UpperAsciiChar(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool IsUpperCased(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The first eight bytes of the name upper-cased, the first the highest, so
// that keys order as the names do wherever they differ.
std::uint64_t PrefixKey(std::string_view name) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const auto byte = i < name.size() ? static_cast<unsigned char>(UpperAsciiChar(name[i])) : 0U;
    key = (key << 8) | byte;
  }
  return key;
}

// Positions of the spellings, ordered by name upper-cased, then by
// directory order. Names are compared whole only where their first eight
// bytes agree.
std::vector<std::uint32_t> NameOrder(const std::vector<std::string>& spellings) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(spellings.size());
  for (std::size_t i = 0; i < spellings.size(); ++i)
    keyed[i] = {PrefixKey(spellings[i]), static_cast<std::uint32_t>(i)};
  std::sort(keyed.begin(), keyed.end(), [&spellings](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    const int compared = CompareUpper(spellings[a.second], spellings[b.second]);
    return compared != 0 ? compared < 0 : a.second < b.second;
  });
  std::vector<std::uint32_t> order(keyed.size());
  std::transform(keyed.begin(), keyed.end(), order.begin(), [](const auto& entry) { return entry.second; });
  return order;
}

}  // namespace

std::vector<std::string> ChooseSpellings(std::vector<std::string> spellings) {
  const std::vector<std::uint32_t> order = NameOrder(spellings);
  std::vector<std::string> chosen;
  for (std::size_t first = 0; first < order.size();) {
    std::size_t end = first + 1;
    while (end < order.size() && CompareUpper(spellings[order[first]], spellings[order[end]]) == 0) ++end;
    const auto exact = std::find_if(order.begin() + static_cast<std::ptrdiff_t>(first),
                                    order.begin() + static_cast<std::ptrdiff_t>(end),
                                    [&spellings](std::uint32_t at) { return IsUpperCased(spellings[at]); });
    const std::uint32_t pick = exact != order.begin() + static_cast<std::ptrdiff_t>(end) ? *exact : order[first];
    chosen.push_back(std::move(spellings[pick]));
    first = end;
  }
  return chosen;
}

void PathMemory::RememberSearch(SearchedDirectory searched) {
  RememberDirectory(searched.dos_directory, searched.host_directory);
  last_search_ = std::move(searched);
  next_names_ = {};
}

void PathMemory::ForgetSearch() { last_search_.reset(); }

const std::string* PathMemory::RememberedDirectory(std::string_view dos_directory) const {
  const auto found = directories_.find(dos_directory);
  return found == directories_.end() ? nullptr : &found->second;
}

void PathMemory::RememberDirectory(std::string_view dos_directory, std::string host_directory) {
  if (directories_.size() >= kRememberedDirectoryLimit) directories_.clear();
  directories_.insert_or_assign(std::string(dos_directory), std::move(host_directory));
}

void PathMemory::ForgetDirectory(std::string_view dos_directory) {
  const auto found = directories_.find(dos_directory);
  if (found != directories_.end()) directories_.erase(found);
  if (last_search_ && last_search_->dos_directory == dos_directory) last_search_.reset();
}

const std::string* PathMemory::RememberedHostName(std::string_view host_directory, std::string_view name) {
  if (!last_search_ || last_search_->host_directory != host_directory) return nullptr;
  // Only the name upper-cased was looked for: another spelling of it may
  // name another entry.
  if (!IsUpperCased(name)) return nullptr;
  const std::vector<std::string>& names = last_search_->host_names;
  const auto is_at = [&](std::size_t at) { return at < names.size() && CompareUpper(names[at], name) == 0; };
  std::size_t at = next_names_[0];
  if (!is_at(at)) at = next_names_[1];
  if (!is_at(at)) {
    at = static_cast<std::size_t>(std::lower_bound(names.begin(), names.end(), name,
                                                   [](const std::string& entry, std::string_view wanted) {
                                                     return CompareUpper(entry, wanted) < 0;
                                                   }) -
                                  names.begin());
    if (!is_at(at)) return nullptr;
  }
  next_names_ = {next_names_[1], at + 1};
  return &names[at];
}

}  // namespace kaplor::platform
