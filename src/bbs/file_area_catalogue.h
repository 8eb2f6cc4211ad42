// The board's file areas, as FILEAREA.DAT holds them: fixed 303-byte
// records, record n describing area n. The file is only ever read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/dos_file_services.h"

namespace kaplor::bbs {

constexpr std::string_view kCatalogueName = "FILEAREA.DAT";
constexpr std::size_t kRecordSize = 303;
// A length byte, then the name's 30 bytes; then four directories, each a
// length byte and 67 bytes.
constexpr std::size_t kNameOffset = 0;
constexpr std::size_t kNameWidth = 30;
constexpr std::array<std::size_t, 4> kPathOffsets = {31, 99, 167, 235};
constexpr std::size_t kPathWidth = 67;

using FileAreaRecord = std::array<std::uint8_t, kRecordSize>;

// The text of a length-prefixed field: the first L bytes, or the whole field
// when L is larger than it.
std::string AreaName(const FileAreaRecord& record);
// Directory k (1 to 4); the empty text when its length byte is 0.
std::string AreaPath(const FileAreaRecord& record, int k);
// An area is active when its name's length byte is not 0.
bool IsActive(const FileAreaRecord& record);

// The number of records in a file of this length, a trailing part-record of
// 152 bytes or more counting as one. Areas are numbered in 16 bits, so a
// catalogue of more than 32,767 records is "Overflow".
std::int16_t AreaCountFor(std::int64_t file_length);

// "Proccessing Area #7: Name".
std::string AreaHeading(std::int16_t area_number, const FileAreaRecord& record);

// FILEAREA.DAT open in slot 1 for reading, shared, for the rest of the run.
class FileAreaCatalogue {
 public:
  explicit FileAreaCatalogue(platform::DosFileServices& files) : files_(files) {}

  // Whether the current directory holds FILEAREA.DAT as an ordinary file.
  bool IsPresent() const;
  // Opens it in slot 1 and counts its records.
  void Open(std::string_view dos_path = kCatalogueName);
  std::int16_t AreaCount() const { return area_count_; }

  // Record n as the file holds it now; bytes past the end read as zeros.
  FileAreaRecord ReadAreaRecord(std::int16_t n) const;

  // The first area whose first directory, upper-cased, equals the directory
  // exactly, active or not; 0 when none does.
  std::int16_t FindAreaByDirectory(std::string_view directory) const;

 private:
  platform::DosFileServices& files_;
  std::int16_t area_count_ = 0;
};

}  // namespace kaplor::bbs
