// Only TRULY host-independent code: the drive table and the DOS name of a
// host working directory, worked out from texts alone.
#include "platform/disk/drives.h"

#include <cstddef>
#include <utility>

namespace kaplor::platform {
namespace {

constexpr std::string_view kDriveVariable = "KAPLOR_DRIVE_";
constexpr char kDefaultDrive = 'C';

std::size_t DriveIndex(char drive) { return static_cast<std::size_t>(drive - 'A'); }

bool IsDriveLetter(char c) { return c >= 'A' && c <= 'Z'; }

// The host path with doubled slashes, "." components and a trailing slash
// taken out, so that roots and working directories compare component by
// component.
std::string TidyHostPath(std::string_view path) {
  std::string tidy;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") {
      if (!tidy.empty() || path.front() == '/') tidy += '/';
      tidy += component;
    }
    start = end + 1;
  }
  if (tidy.empty() && !path.empty() && path.front() == '/') tidy.push_back('/');
  return tidy;
}

// The rest of `path` below `root` when root is a leading run of whole
// components of it ("" for the root itself); nothing otherwise.
std::optional<std::string_view> BelowRoot(std::string_view root, std::string_view path) {
  if (root == "/") return path.substr(path.empty() ? 0 : 1);
  if (path.substr(0, root.size()) != root) return std::nullopt;
  if (path.size() == root.size()) return std::string_view{};
  if (path[root.size()] != '/') return std::nullopt;
  return path.substr(root.size() + 1);
}

std::string DosDirectoryText(char drive, std::string_view below_root) {
  std::string text{drive, ':', '\\'};
  for (char c : UpperAscii(below_root)) text += (c == '/') ? '\\' : c;
  return text;
}

}  // namespace

DriveMap DriveMap::FromEnvironment(const std::vector<std::string>& entries, DriveRules rules) {
  DriveMap drives;
  if (rules == DriveRules::kShell) drives.Map(kDefaultDrive, "/");
  for (const std::string& entry : entries) {
    const std::string_view text = entry;
    const std::size_t letter_at = kDriveVariable.size();
    if (text.size() < letter_at + 2 || text.substr(0, letter_at) != kDriveVariable) continue;
    if (!IsDriveLetter(text[letter_at]) || text[letter_at + 1] != '=') continue;
    const std::string_view root = text.substr(letter_at + 2);
    // An empty value maps nothing, as if the variable were not set.
    if (!root.empty()) drives.Map(text[letter_at], root);
  }
  return drives;
}

void DriveMap::Map(char drive, std::string_view host_root) {
  if (!IsDriveLetter(drive)) return;
  roots_[DriveIndex(drive)] = TidyHostPath(host_root);
}

void DriveMap::Unmap(char drive) {
  if (IsDriveLetter(drive)) roots_[DriveIndex(drive)].reset();
}

std::optional<std::string> DriveMap::HostRoot(char drive) const {
  if (!IsDriveLetter(drive)) return std::nullopt;
  return roots_[DriveIndex(drive)];
}

std::string CurrentDirectoryText(const DriveMap& drives, std::string_view host_cwd) {
  std::optional<std::string> text = FindCurrentDirectoryText(drives, host_cwd);
  if (!text) throw DosFailure(DosError::kPathNotFound, DosOperation::kCurrentDirectory);
  return std::move(*text);
}

std::optional<std::string> FindCurrentDirectoryText(const DriveMap& drives, std::string_view host_cwd) {
  const std::string cwd = TidyHostPath(host_cwd);
  std::optional<char> best_drive;
  std::size_t best_root_length = 0;
  std::string_view best_rest;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const std::optional<std::string> root = drives.HostRoot(drive);
    if (!root) continue;
    const std::optional<std::string_view> rest = BelowRoot(*root, cwd);
    if (!rest || (best_drive && root->size() <= best_root_length)) continue;
    best_drive = drive;
    best_root_length = root->size();
    best_rest = *rest;
  }
  if (!best_drive) return std::nullopt;
  return DosDirectoryText(*best_drive, best_rest);
}

}  // namespace kaplor::platform
