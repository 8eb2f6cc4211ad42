// Only TRULY host-independent code: the memory of directories searched and
// resolved, kept as texts.
#include "platform/remembered_paths.h"

#include <map>
#include <optional>
#include <utility>

namespace kaplor::platform {
namespace {

// A run names a handful of directories; a program that names many more only
// starts over with an empty memory now and then.
constexpr std::size_t kRememberedDirectoryLimit = 256;

struct Memory {
  std::map<std::string, std::string, std::less<>> directories;  // DOS text -> host directory
  std::optional<SearchedDirectory> last_search;
};

Memory& TheMemory() {
  static Memory memory;
  return memory;
}

}  // namespace

void RememberSearch(SearchedDirectory searched) {
  Memory& memory = TheMemory();
  RememberDirectory(searched.dos_directory, searched.host_directory);
  memory.last_search = std::move(searched);
}

void ForgetPaths() {
  Memory& memory = TheMemory();
  memory.directories.clear();
  memory.last_search.reset();
}

const std::string* RememberedDirectory(std::string_view dos_directory) {
  const Memory& memory = TheMemory();
  const auto found = memory.directories.find(dos_directory);
  return found == memory.directories.end() ? nullptr : &found->second;
}

void RememberDirectory(std::string_view dos_directory, std::string host_directory) {
  Memory& memory = TheMemory();
  if (memory.directories.size() >= kRememberedDirectoryLimit) memory.directories.clear();
  memory.directories.insert_or_assign(std::string(dos_directory), std::move(host_directory));
}

void ForgetDirectory(std::string_view dos_directory) {
  Memory& memory = TheMemory();
  const auto found = memory.directories.find(dos_directory);
  if (found != memory.directories.end()) memory.directories.erase(found);
  if (memory.last_search && memory.last_search->dos_directory == dos_directory) memory.last_search.reset();
}

const std::string* RememberedHostName(std::string_view host_directory, std::string_view name) {
  const Memory& memory = TheMemory();
  if (!memory.last_search || memory.last_search->host_directory != host_directory) return nullptr;
  const auto found = memory.last_search->host_names.find(std::string(name));
  return found == memory.last_search->host_names.end() ? nullptr : &found->second;
}

}  // namespace kaplor::platform
