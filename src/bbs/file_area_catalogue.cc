/*
 * Reads area records from one slot of the DOS file services and decodes their length-prefixed
 * fields. Open has to come first: it takes the slot and sets the count, and until then a search
 * covers no areas. Records are not cached; ReadAreaRecord fetches a copy by offset, which the free
 * functions then decode.
 */
#include "bbs/file_area_catalogue.h"

#include <algorithm>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_name.h"
#include "platform/dos/file_slots.h"

namespace kaplor::bbs {

namespace {

std::string FieldText(const FileAreaRecord& record, std::size_t offset, std::size_t width) {
  // The limit keeps a large length byte from reaching into the next field, or past the array: the
  // fourth directory ends exactly at 235 + 1 + 67 = 303.
  const std::size_t length = std::min<std::size_t>(record[offset], width);
  const auto* text = reinterpret_cast<const char*>(record.data() + offset + 1);
  return std::string(text, length);
}

}  // namespace

std::string AreaName(const FileAreaRecord& record) { return FieldText(record, kNameOffset, kNameWidth); }

std::string AreaPath(const FileAreaRecord& record, int k) {
  // With k outside 1 to 4, at() throws std::out_of_range; k = 0 turns into a huge index.
  return FieldText(record, kPathOffsets.at(static_cast<std::size_t>(k - 1)), kPathWidth);
}

bool IsActive(const FileAreaRecord& record) { return record[kNameOffset] != 0; }

std::int16_t AreaCountFor(std::int64_t file_length) {
  const std::int64_t size = static_cast<std::int64_t>(kRecordSize);
  // 303 is odd, so the division never falls exactly halfway.
  const std::int64_t count = (file_length + size / 2) / size;
  if (count > INT16_MAX) throw platform::DosFailure(platform::DosError::kOverflow, platform::DosOperation::kArithmetic);
  return static_cast<std::int16_t>(count);
}

std::string AreaHeading(std::int16_t area_number, const FileAreaRecord& record) {
  return "Proccessing Area #" + std::to_string(area_number) + ": " + AreaName(record);
}

bool FileAreaCatalogue::IsPresent() const { return files_.FindFirstFile(kCatalogueName) == kCatalogueName; }

void FileAreaCatalogue::Open(std::string_view dos_path) {
  if (files_.OpenForReading(platform::kCatalogueSlot, dos_path) == platform::OpenOutcome::kMissing) {
    // It was there a moment ago.
    throw platform::DosFailure(platform::DosError::kFileNotFound, platform::DosOperation::kOpenRead);
  }
  // Taken once, so a file that grows later keeps this count.
  area_count_ = AreaCountFor(files_.Length(platform::kCatalogueSlot));
}

FileAreaRecord FileAreaCatalogue::ReadAreaRecord(std::int16_t n) const {
  FileAreaRecord record{};
  const std::int64_t offset = (static_cast<std::int64_t>(n) - 1) * static_cast<std::int64_t>(kRecordSize);
  files_.ReadAt(platform::kCatalogueSlot, offset, record);
  return record;
}

std::int16_t FileAreaCatalogue::FindAreaByDirectory(std::string_view directory) const {
  // An int counter can pass 32767, so the loop ends even with a full catalogue.
  for (int n = 1; n <= area_count_; ++n) {
    const auto area = static_cast<std::int16_t>(n);
    if (platform::UpperAscii(AreaPath(ReadAreaRecord(area), 1)) == directory) return area;
  }
  return 0;
}

}  // namespace kaplor::bbs
