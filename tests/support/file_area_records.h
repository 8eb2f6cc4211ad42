// Records of the board's FILEAREA.DAT built from their fields, for the
// tests of both suites. The layout is written out here on its own, not taken
// from the program, so that a test of the reader checks the format itself.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// One area of FILEAREA.DAT. Each text is cut to its field's width; the rest
// of the field is filled with a junk byte, which the program must never read.
struct FileArea {
  std::string name;                  // "" gives an inactive area
  std::vector<std::string> paths{};  // slots 1 to 4 in order; "" leaves a slot empty
  // Length bytes that differ from the texts' lengths, for broken or odd
  // records (a name length 0 with a name, a length beyond the field).
  std::optional<unsigned char> name_length{};
  std::array<std::optional<unsigned char>, 4> path_lengths{};
};

// The 303 bytes of the area's record, and a whole catalogue of records.
std::string FileAreaRecord(const FileArea& area);
std::string FileAreaCatalogue(const std::vector<FileArea>& areas);

}  // namespace test_support
