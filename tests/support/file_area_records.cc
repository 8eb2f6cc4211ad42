/*
 * Builds catalogue bytes from plain field values. A record is one name field followed by four path
 * fields, each a length byte and then text padded to a fixed width; a catalogue is its records
 * joined with nothing between. A wrong size or a fifth path is reported as a test failure, but the
 * bytes are still returned.
 */
#include "support/file_area_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace test_support {

namespace {

// One name field and four path fields, length bytes included: (1 + 30) + 4 * (1 + 67) = 303.
constexpr std::size_t kAreaRecordSize = 303;
constexpr std::size_t kNameWidth = 30;
constexpr std::size_t kPathWidth = 67;
// Stands in the unused part of a field, where a board leaves what it likes.
constexpr char kFieldJunk = '~';

// Without a given length the byte is the text's length capped at the width, so 70 characters in a
// 67 wide field store 67.
std::string Field(std::string_view text, std::optional<unsigned char> length, std::size_t width) {
  std::string field(1, static_cast<char>(length.value_or(static_cast<unsigned char>(std::min(text.size(), width)))));
  field += text.substr(0, width);
  field.resize(width + 1, kFieldJunk);
  return field;
}

}  // namespace

std::string FileAreaRecord(const FileArea& area) {
  if (area.paths.size() > 4) ADD_FAILURE() << "an area has at most four directories";
  std::string record = Field(area.name, area.name_length, kNameWidth);
  for (std::size_t k = 0; k < 4; ++k) {
    const std::string path = k < area.paths.size() ? area.paths[k] : "";
    record += Field(path, area.path_lengths[k], kPathWidth);
  }
  if (record.size() != kAreaRecordSize) ADD_FAILURE() << "area record of " << record.size() << " bytes";
  return record;
}

std::string FileAreaCatalogue(const std::vector<FileArea>& areas) {
  std::string catalogue;
  for (const FileArea& area : areas) catalogue += FileAreaRecord(area);
  return catalogue;
}

}  // namespace test_support
