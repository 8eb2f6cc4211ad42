// Any DOS path, pattern and name: the path is taken apart faithfully, names
// are refused by DOS's rules, wildcards match as DOS matches, and a path
// resolved on a real tree never leads outside its drive's directory.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/disk/drives.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_name.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_wildcard.h"

namespace {

using kaplor::fuzz::Require;
namespace fs = std::filesystem;
namespace platform = kaplor::platform;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Two drives and a working directory outside both, over a small tree with
// names differing only in case, a link within the drive and one to nowhere.
struct Tree {
  // Must stay the first member: members are initialized in the order they are declared, and the
  // three roots below are built from its path.
  kaplor::fuzz::TempTree temp;
  std::string c_root = (temp.path() / "c").string();
  std::string d_root = (temp.path() / "d").string();
  std::string outside = (temp.path() / "outside").string();
  platform::DriveMap drives;

  Tree() {
    for (const char* directory : {"c/WC/GIFS/sub", "c/wc2", "c/A B", "d/PICS", "outside/x"}) {
      fs::create_directories(temp.path() / directory);
    }
    const std::uint8_t byte = 0;
    for (const char* file : {"c/WC/GIFS/pic.gif", "c/WC/GIFS/PIC.GIF", "c/WC/Readme.TXT", "d/PICS/X.GIF"}) {
      temp.Write(file, {&byte, 1});
    }
    // Both link targets are relative, so they are looked up from the link's own directory: LINK
    // leads to c/WC, and DANGLE.GIF to c/WC/nowhere, which is never created. The outside directory
    // is left unmapped below, so that a working directory can lie on no drive.
    fs::create_directory_symlink("WC", temp.path() / "c/LINK");
    fs::create_symlink("nowhere", temp.path() / "c/WC/DANGLE.GIF");
    drives.Map('C', c_root);
    drives.Map('D', d_root);
  }
};

// Built on the first call and shared by every later input of the process, so a check that changed
// the tree on disk would alter what the following inputs see.
const Tree& TheTree() {
  static const Tree tree;
  return tree;
}

// Checks a parse against the text itself. "c:\WC\\x.gif" gives drive C, an absolute path and the
// components "WC" and "x.gif"; joined they read "WCx.gif", the same as the rest of the text
// without its separators.
void CheckParse(std::string_view text) {
  const platform::DosPath path = platform::ParseDosPath(text);
  std::string_view rest = text;
  if (path.drive) {
    Require(*path.drive >= 'A' && *path.drive <= 'Z', "a drive is an upper-case letter");
    // Clearing bit 0x20 turns a lower-case letter into its capital: 'c' is 0x63 and becomes 0x43,
    // 'C'.
    Require(text.size() >= 2 && text[1] == ':' && (text[0] & ~0x20) == *path.drive, "the drive is the one named");
    rest.remove_prefix(2);
  }
  Require(path.absolute == (!rest.empty() && IsSeparator(rest.front())), "absolute means a leading separator");
  // For a lone "\" the first and last character are the same, so the path is absolute and also
  // ends with a separator.
  Require(path.ends_with_separator == (!rest.empty() && IsSeparator(rest.back())), "a trailing separator is seen");
  std::string joined;
  for (const std::string& component : path.components) {
    Require(!component.empty(), "no component is empty");
    Require(std::none_of(component.begin(), component.end(), IsSeparator), "no component holds a separator");
    joined += component;
  }
  std::string unseparated(rest);
  std::erase_if(unseparated, IsSeparator);
  Require(joined == unseparated, "the components are the path's text, in order");
}

bool RefusedByRule(std::string_view name, platform::Wildcards wildcards) {
  if (name.empty()) return true;
  return std::any_of(name.begin(), name.end(), [wildcards](char c) {
    // Without the cast, bytes from 128 up would be negative where char is signed and would be
    // refused as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return true;
    if (c == '*' || c == '?') return wildcards == platform::Wildcards::kRefused;
    return std::string_view("\"+,:;<=>[]|\\/").find(c) != std::string_view::npos;
  });
}

// DOS's own way, from the days of fixed name fields: "*" fills the rest of
// its part with "?", a "?" matches any character or the end of the name, and
// anything else must equal the name's character, letters without case.
bool MatchesPartByFields(std::string_view pattern, std::string_view name) {
  const std::size_t star = pattern.find('*');
  const std::size_t width = std::max(pattern.size(), name.size());
  for (std::size_t i = 0; i < width; ++i) {
    // Everything from the star on is wild, even pattern text behind it: "A*B" matches "AXC".
    const bool wild = (star != std::string_view::npos && i >= star) || (i < pattern.size() && pattern[i] == '?');
    if (wild) continue;
    // Only a wild position may lie past the end of either text. "PIC?" matches "PIC", but "PI"
    // does not.
    if (i >= pattern.size() || i >= name.size()) return false;
    if (!platform::EqualIgnoringAsciiCase(pattern.substr(i, 1), name.substr(i, 1))) return false;
  }
  return true;
}

// "A.B.GIF" splits into "A.B" and "GIF". "README" and "README." both have an empty extension, so
// the two match each other. The parts are views into the caller's text.
std::pair<std::string_view, std::string_view> SplitAtLastDot(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return {text, {}};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

void CheckMatch(std::string_view pattern, std::string_view name) {
  const bool matches = platform::MatchesDosPattern(pattern, name);
  const auto [pattern_name, pattern_extension] = SplitAtLastDot(pattern);
  const auto [entry_name, entry_extension] = SplitAtLastDot(name);
  Require(matches == (MatchesPartByFields(pattern_name, entry_name) &&
                      MatchesPartByFields(pattern_extension, entry_extension)),
          "a pattern matches as DOS's name fields match");
  Require(matches == platform::MatchesDosPattern(platform::UpperAscii(pattern), name), "letters match without case");
  Require(platform::MatchesDosPattern(name, name), "a name matches itself");
  // A name without a dot must match as well: its extension is empty, and the star accepts the end
  // of the name.
  Require(platform::MatchesDosPattern("*.*", name), "*.* matches every name");
}

// The test for a slash right after the root keeps a sibling such as "/t/c2" from passing as part
// of "/t/c". The size is compared first so that the index stays inside the path.
bool IsUnder(std::string_view path, std::string_view root) {
  return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

// Where a resolution may lead: the drive's directory, or the working
// directory itself when the path is relative and the working directory lies
// on no drive.
std::string FloorOf(const platform::DosPath& path, const Tree& tree, const std::string& cwd) {
  if (path.drive == 'D') return tree.d_root;
  // From the outside directory "X" must stay under outside, while "\X" and "C:X" must land under
  // drive C's directory.
  if (!path.drive && !path.absolute && cwd == tree.outside) return tree.outside;
  return tree.c_root;
}

void CheckResolved(const platform::HostPath& host, const platform::DosPath& path, const std::string& floor,
                   platform::Wildcards wildcards) {
  Require(IsUnder(host.path, floor), "a resolved path never leaves its drive's directory");
  // Only the part below the floor is examined. The cut is in range because the path was just
  // required to start with the floor.
  for (const auto& part : fs::path(host.path.substr(floor.size()))) {
    Require(part != "." && part != "..", "a resolved path holds no . or ..");
  }
  if (host.exists) {
    // symlink_status looks at the entry itself and does not follow it, so DANGLE.GIF counts as
    // existing though its target is missing.
    Require(fs::symlink_status(host.path).type() != fs::file_type::not_found, "a path found exists");
    return;
  }
  // Relies on a path without components, such as "\", having been reported as found above, since
  // back() needs an element.
  const std::string& last = path.components.back();
  const fs::path spelt(host.path);
  Require(fs::is_directory(spelt.parent_path()), "a missing name lies in a directory that is there");
  const bool pattern = wildcards == platform::Wildcards::kAllowed && platform::HasWildcard(last);
  // A missing "new.gif" must come back as "NEW.GIF", but with wildcards allowed "new*.gif" stays
  // as typed.
  Require(spelt.filename() == (pattern ? last : platform::UpperAscii(last)), "a missing name is spelt for creation");
}

bool AnyRefused(const platform::DosPath& path, platform::Wildcards wildcards) {
  for (std::size_t i = 0; i < path.components.size(); ++i) {
    const std::string& component = path.components[i];
    if (component == "." || component == "..") continue;
    // Wildcards can be allowed in the final name only: "GIFS\*.GIF" may pass, while "*\X.GIF" and
    // "*.GIF\" count as refused, the latter because its trailing separator makes the name a
    // directory.
    const bool last = i + 1 == path.components.size() && !path.ends_with_separator;
    if (RefusedByRule(component, last ? wildcards : platform::Wildcards::kRefused)) return true;
  }
  return false;
}

// Works out from the text alone whether a name must be refused, then holds either outcome of the
// resolution against that. Only DosFailure is caught, so any other exception leaves the fuzz
// target.
void CheckResolve(std::string_view text, const std::string& cwd, platform::Wildcards wildcards) {
  const Tree& tree = TheTree();
  const platform::DosPath path = platform::ParseDosPath(text);
  const bool refused = AnyRefused(path, wildcards);
  try {
    const platform::HostPath host = platform::ResolveDosPath(tree.drives, cwd, text, wildcards);
    Require(!refused, "a name DOS refuses is never resolved");
    Require(!path.drive || path.drive == 'C' || path.drive == 'D', "an unmapped drive is never resolved");
    CheckResolved(host, path, FloorOf(path, tree, cwd), wildcards);
  } catch (const platform::DosFailure& failure) {
    const platform::DosError error = failure.error();
    // A refused name outranks the other errors: "E:\A+B" must give Bad file name even though E is
    // not mapped. The reverse is not demanded, so Bad file name may also come from a path this
    // rule accepts.
    Require(!refused || error == platform::DosError::kBadFileName, "a refused name is Bad file name");
    Require(error == platform::DosError::kBadFileName || error == platform::DosError::kPathNotFound ||
                error == platform::DosError::kDeviceUnavailable,
            "resolution fails only with Bad file name, Path not found or Device unavailable");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = kaplor::fuzz::AsText({data, size});
  const std::size_t newline = text.find('\n');
  // Without a newline this is the whole text and the name is empty. Only the first newline splits,
  // so the name may hold more of them.
  const std::string_view pattern = text.substr(0, newline);
  const std::string_view name = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);

  // The unsplit text is checked as well, which takes the newline itself through the parser and the
  // refusal rule.
  for (std::string_view part : {text, pattern, name}) {
    CheckParse(part);
    for (auto wildcards : {platform::Wildcards::kRefused, platform::Wildcards::kAllowed}) {
      Require(platform::IsRefusedDosName(part, wildcards) == RefusedByRule(part, wildcards),
              "a name is refused by DOS's rules");
    }
  }
  CheckMatch(pattern, name);
  Require(platform::HasWildcard(pattern) == (pattern.find_first_of("*?") != std::string_view::npos),
          "a wildcard is * or ?");

  const Tree& tree = TheTree();
  // One working directory lies on drive C and the other on no drive, so a relative pattern is
  // resolved against both kinds of floor.
  for (const std::string& cwd : {tree.c_root + "/WC", tree.outside}) {
    CheckResolve(pattern, cwd, platform::Wildcards::kRefused);
    CheckResolve(pattern, cwd, platform::Wildcards::kAllowed);
  }
  return 0;
}
