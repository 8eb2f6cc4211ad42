// Any FILEAREA.DAT content: the areas are counted, every record is read,
// announced and searched by its directory as the bytes say, and the 16-bit
// count either holds or the reading is "Overflow".
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bbs/file_area_catalogue.h"
#include "fuzz_support.h"
#include "platform/disk/dos_file_services.h"
#include "platform/disk/drives.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_name.h"
#include "platform/dos/file_slots.h"
#include "platform/read_ahead/host_file_services.h"

namespace {

using kaplor::fuzz::Require;
namespace bbs = kaplor::bbs;
namespace platform = kaplor::platform;

// Directories searched for per input; each search reads every record.
constexpr std::size_t kSearchedDirectories = 8;

// Record n as the bytes hold it, zeros past their end.
bbs::FileAreaRecord RecordOf(std::span<const std::uint8_t> bytes, std::int64_t n) {
  bbs::FileAreaRecord record{};
  const auto start = static_cast<std::size_t>(n - 1) * bbs::kRecordSize;
  // This return must come before the subtraction below, which is unsigned and would wrap for a
  // record starting past the end. With 400 bytes, record 2 starts at 303 and gets 97 bytes, while
  // record 3 stays all zeros.
  if (start >= bytes.size()) return record;
  const std::size_t present = std::min(bbs::kRecordSize, bytes.size() - start);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(start), present, record.begin());
  return record;
}

// Decodes a field apart from AreaName and AreaPath, so that CheckRecord compares two separate
// readings.
std::string FieldOf(const bbs::FileAreaRecord& record, std::size_t offset, std::size_t width) {
  const std::size_t length = std::min<std::size_t>(record[offset], width);
  return std::string(reinterpret_cast<const char*>(record.data()) + offset + 1, length);
}

// The count a length must give, or -1 where it is past 16 bits.
void CheckCount(std::int64_t length) {
  // Rounds length / 303 to the nearest whole number by another formula than AreaCountFor's: 151
  // gives 605 / 606 = 0, and 152 gives 607 / 606 = 1.
  const std::int64_t expected = (length * 2 + 303) / 606;
  try {
    const std::int16_t count = bbs::AreaCountFor(length);
    Require(expected <= 32767 && count == expected, "the count is the length over 303, rounded");
  } catch (const platform::DosFailure& failure) {
    // The longest length that still counts is 9,928,552, giving 32767; one byte more must land
    // here. An exception of another type is not caught and ends the run.
    Require(expected > 32767 && failure.error() == platform::DosError::kOverflow,
            "only a count past 16 bits is refused, as Overflow");
  }
}

void CheckRecord(const bbs::FileAreaRecord& read, const bbs::FileAreaRecord& expected, std::int16_t n) {
  Require(read == expected, "a record reads as the file's bytes, zeros past its end");
  Require(bbs::IsActive(read) == (read[0] != 0), "an area is active by its name's length byte alone");
  const std::string name = FieldOf(read, bbs::kNameOffset, bbs::kNameWidth);
  Require(bbs::AreaName(read) == name, "the name is its first L bytes, at most 30");
  for (int k = 1; k <= 4; ++k) {
    const std::string path = FieldOf(read, bbs::kPathOffsets[static_cast<std::size_t>(k - 1)], bbs::kPathWidth);
    Require(bbs::AreaPath(read, k) == path, "a directory is its first L bytes, at most 67");
  }
  // The spelling "Proccessing" is part of the text compared, so it can change only together with
  // AreaHeading.
  Require(bbs::AreaHeading(n, read) == "Proccessing Area #" + std::to_string(n) + ": " + name,
          "the heading names the area's number and name");
}

// The first area whose first directory, upper-cased, is the directory.
std::int16_t FirstAreaWith(std::span<const std::uint8_t> bytes, std::int16_t count, const std::string& directory) {
  for (std::int16_t n = 1; n <= count; ++n) {
    if (platform::UpperAscii(bbs::AreaPath(RecordOf(bytes, n), 1)) == directory) return n;
  }
  return 0;
}

void CheckSearches(const bbs::FileAreaCatalogue& catalogue, std::span<const std::uint8_t> bytes) {
  const std::int16_t count = catalogue.AreaCount();
  // Neither entry has to be absent from the file, since the expected answer comes from the bytes.
  // The empty text matches the first area whose first directory has a length byte of 0.
  std::vector<std::string> directories = {"C:\\NO SUCH AREA\\", ""};
  for (std::int16_t n = 1; n <= count && directories.size() < kSearchedDirectories; ++n) {
    // Upper-cased because FindAreaByDirectory compares its argument as it stands. Areas may share
    // a directory, and then the lowest number must come back.
    directories.push_back(platform::UpperAscii(bbs::AreaPath(RecordOf(bytes, n), 1)));
  }
  for (const std::string& directory : directories) {
    Require(catalogue.FindAreaByDirectory(directory) == FirstAreaWith(bytes, count, directory),
            "the search finds the first area whose first directory matches");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (size >= sizeof(std::int64_t)) {
    std::uint64_t length = 0;
    // Copied with memcpy because data need not be aligned for a 64-bit read. The value is
    // unsigned, so the shift below brings in zeros and the length is never negative.
    std::memcpy(&length, data, sizeof length);
    // Lengths a file can have: up to 2^61 bytes, far beyond any 16-bit count.
    CheckCount(static_cast<std::int64_t>(length >> 3));
  }
  CheckCount(static_cast<std::int64_t>(size));

  auto& board = kaplor::fuzz::DriveC();
  board.tree.Write("FILEAREA.DAT", bytes);
  // Counted before the services open, to compare once the inner scope has closed them. The
  // listing's own descriptor is in both counts and cancels out.
  const std::size_t descriptors = kaplor::fuzz::OpenDescriptorCount();
  {
    const std::unique_ptr<platform::DosFileServices> files = platform::read_ahead::OpenHostFileServices(board.disk);
    bbs::FileAreaCatalogue catalogue(*files);
    catalogue.Open("C:\\FILEAREA.DAT");
    Require(files->LowestFreeSlot() == platform::kCatalogueSlot + 1, "the catalogue holds slot 1");
    const std::int16_t count = catalogue.AreaCount();
    for (std::int16_t n = 1; n <= count; ++n) CheckRecord(catalogue.ReadAreaRecord(n), RecordOf(bytes, n), n);
    // The record after the last counted one may still hold a short tail: 400 bytes count as 1
    // record, yet record 2 has 97 bytes. At 32767 the next number would not fit in 16 bits.
    if (count < INT16_MAX) {
      const auto beyond = static_cast<std::int16_t>(count + 1);
      CheckRecord(catalogue.ReadAreaRecord(beyond), RecordOf(bytes, beyond), beyond);
    }
    CheckSearches(catalogue, bytes);
  }
  Require(kaplor::fuzz::OpenDescriptorCount() == descriptors, "the catalogue's descriptor is closed with its table");
  return 0;
}
