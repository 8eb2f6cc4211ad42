// Only TRULY host-independent code: the memory of directories searched and
// resolved, kept as texts.
#include "platform/disk/remembered_paths.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "platform/dos/dos_name.h"

namespace kaplor::platform {
namespace {

// A run names a handful of directories; a program that names many more only
// starts over with an empty memory now and then.
constexpr std::size_t kRememberedDirectoryLimit = 256;
// Listings are kept of directories on the way only, a few names each in a
// board; a directory of many thousands is read each time rather than held.
constexpr std::size_t kRememberedListingLimit = 64;
constexpr std::size_t kListingNameLimit = 16384;

bool IsUpperCased(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

void RememberedNames::Reserve(std::size_t count, std::size_t text_bytes) {
  entries_.reserve(count);
  text_.reserve(text_bytes);
}

void RememberedNames::Add(std::string_view dos_name, std::string_view host_name) {
  // A host name is at most 255 bytes, a DOS name made of it no longer; a
  // block past 4 GB would take a directory of tens of millions.
  entries_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint16_t>(dos_name.size()),
                      static_cast<std::uint16_t>(host_name.size())});
  text_ += dos_name;
  text_ += host_name;
}

std::string_view RememberedNames::DosName(std::size_t at) const {
  const Entry& entry = entries_[at];
  return std::string_view(text_).substr(entry.start, entry.dos_size);
}

std::string_view RememberedNames::HostName(std::size_t at) const {
  const Entry& entry = entries_[at];
  return std::string_view(text_).substr(entry.start + entry.dos_size, entry.host_size);
}

void RememberedNames::Sort() {
  const std::string_view text = text_;
  const auto before = [text](const Entry& a, const Entry& b) {
    return text.substr(a.start, a.dos_size) < text.substr(b.start, b.dos_size);
  };
  // A directory search hands its names over in this order already.
  if (std::is_sorted(entries_.begin(), entries_.end(), before)) return;
  std::sort(entries_.begin(), entries_.end(), before);
}

void PathMemory::RememberSearch(SearchedDirectory searched) {
  RememberDirectory(searched.dos_directory, searched.host_directory);
  searched.names.Sort();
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

std::optional<std::string_view> PathMemory::RememberedHostName(std::string_view host_directory, std::string_view name) {
  if (!last_search_ || last_search_->host_directory != host_directory) return std::nullopt;
  const RememberedNames& names = last_search_->names;
  const auto is_at = [&](std::size_t at) { return at < names.size() && names.DosName(at) == name; };
  // The names kept are upper case, so a name found by the cursor is too.
  std::size_t at = next_names_[0];
  if (!is_at(at)) at = next_names_[1];
  if (!is_at(at)) {
    // DOS names are upper case: another spelling is left to a fresh look.
    if (!IsUpperCased(name)) return std::nullopt;
    // The first name not before the one wanted, by halving.
    std::size_t low = 0;
    std::size_t high = names.size();
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      if (names.DosName(mid) < name) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    at = low;
    if (!is_at(at)) return std::nullopt;
  }
  next_names_ = {next_names_[1], at + 1};
  return names.HostName(at);
}

std::shared_ptr<const DosNameTable> PathMemory::RememberedListing(std::string_view host_directory,
                                                                  const DirectoryStamp& stamp) const {
  const auto found = listings_.find(host_directory);
  if (found == listings_.end() || !(found->second.stamp == stamp)) return nullptr;
  return found->second.names;
}

void PathMemory::RememberListing(std::string host_directory, const DirectoryStamp& stamp,
                                 std::shared_ptr<const DosNameTable> names) {
  if (names == nullptr || names->size() > kListingNameLimit) return;
  if (listings_.size() >= kRememberedListingLimit) listings_.clear();
  listings_.insert_or_assign(std::move(host_directory), Listing{stamp, std::move(names)});
}

std::optional<bool> PathMemory::StampsTrusted(std::uint64_t device) const {
  const auto found = trusted_devices_.find(device);
  if (found == trusted_devices_.end()) return std::nullopt;
  return found->second;
}

void PathMemory::TrustStamps(std::uint64_t device, bool trusted) { trusted_devices_[device] = trusted; }

}  // namespace kaplor::platform
