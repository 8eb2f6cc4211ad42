#include "bbs/file_area_catalogue.h"

#include <gtest/gtest.h>

#include "platform/dos/dos_error.h"
#include "support/file_area_records.h"
#include "test_support/fake_dos_disk.h"

namespace kaplor::bbs {
namespace {

using test_support::FileArea;

std::string Record(const FileArea& area) { return test_support::FileAreaRecord(area); }

// The bytes must not outnumber the record's elements, as std::copy does not check the room in the
// target.
FileAreaRecord AsRecord(const std::string& bytes) {
  FileAreaRecord record{};
  std::copy(bytes.begin(), bytes.end(), record.begin());
  return record;
}

TEST(FileAreaRecord, FieldsFollowTheirLengthBytes) {
  std::string bytes = Record({"Pictures", {"C:\\GIFS\\", "", "d:\\more\\"}});
  EXPECT_EQ(AreaName(AsRecord(bytes)), "Pictures");
  EXPECT_EQ(AreaPath(AsRecord(bytes), 1), "C:\\GIFS\\");
  EXPECT_EQ(AreaPath(AsRecord(bytes), 2), "");
  EXPECT_EQ(AreaPath(AsRecord(bytes), 3), "d:\\more\\");
  EXPECT_TRUE(IsActive(AsRecord(bytes)));
  EXPECT_EQ(AreaHeading(7, AsRecord(bytes)), "Proccessing Area #7: Pictures");

  // Length bytes beyond their fields: the fields' widths are the most read.
  bytes = Record({std::string(30, 'N'), {std::string(67, 'P')}, 40, {70}});
  EXPECT_EQ(AreaName(AsRecord(bytes)), std::string(30, 'N'));
  EXPECT_EQ(AreaPath(AsRecord(bytes), 1), std::string(67, 'P'));

  // A name length of 0 makes the area inactive and its name empty, although the text still stands
  // in the field.
  bytes = Record({"Hidden", {"C:\\GIFS\\"}, 0});
  EXPECT_FALSE(IsActive(AsRecord(bytes)));
  EXPECT_EQ(AreaName(AsRecord(bytes)), "");
}

TEST(AreaCountFor, RoundsAPartRecordOfHalfOrMore) {
  // Half a record is 151.5 bytes, so 151 rounds down and 152 rounds up; the same holds behind
  // three whole records.
  const struct {
    std::int64_t length;
    std::int16_t expected;
  } cases[] = {{0, 0}, {151, 0}, {152, 1}, {303, 1}, {3 * 303 + 151, 3}, {3 * 303 + 152, 4}, {32767LL * 303, 32767}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(AreaCountFor(c.length), c.expected);
  }
  // One record more than std::int16_t can count must fail, not wrap to a negative number.
  EXPECT_THROW(AreaCountFor(32768LL * 303), platform::DosFailure);
}

// The catalogue on a disk in memory: nothing here depends on the host's
// files, only on what the reads at a slot give.
class CatalogueOnDisk : public ::testing::Test {
 protected:
  using Access = testing::FakeDosDisk::Access;

  void Put(const std::string& bytes) { disk_.Put("C:\\FILEAREA.DAT", bytes); }
  FileAreaCatalogue& OpenCatalogue() {
    catalogue_.Open("C:\\FILEAREA.DAT");
    return catalogue_;
  }
  // The reads of records, in order, by their numbers.
  std::vector<int> RecordsRead() const {
    std::vector<int> records;
    for (const Access& read : disk_.Logged(Access::Kind::kRead)) {
      EXPECT_EQ(read.path, "C:\\FILEAREA.DAT");
      EXPECT_EQ(read.size, static_cast<std::int64_t>(kRecordSize));
      records.push_back(static_cast<int>(read.offset / static_cast<std::int64_t>(kRecordSize)) + 1);
    }
    return records;
  }

  testing::FakeDosDisk disk_;
  FileAreaCatalogue catalogue_{disk_};
};

TEST_F(CatalogueOnDisk, ReadsRecordsWithZerosPastTheEnd) {
  const std::string second = Record({"Two", {"C:\\TWO\\"}});
  Put(Record({"One"}) + second.substr(0, 152));
  FileAreaCatalogue& catalogue = OpenCatalogue();
  EXPECT_EQ(catalogue.AreaCount(), 2);
  const FileAreaRecord partial = catalogue.ReadAreaRecord(2);
  EXPECT_EQ(AreaName(partial), "Two");
  EXPECT_TRUE(std::all_of(partial.begin() + 152, partial.end(), [](std::uint8_t b) { return b == 0; }));
  const FileAreaRecord beyond = catalogue.ReadAreaRecord(9);
  EXPECT_TRUE(std::all_of(beyond.begin(), beyond.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(RecordsRead(), (std::vector<int>{2, 9}));
}

TEST_F(CatalogueOnDisk, EmptyFileHasNoAreas) {
  Put("");
  EXPECT_EQ(OpenCatalogue().AreaCount(), 0);
  EXPECT_EQ(catalogue_.FindAreaByDirectory("C:\\GIFS\\"), 0);
}

TEST_F(CatalogueOnDisk, FindsTheFirstAreaByItsFirstDirectoryOnly) {
  Put(Record({"Other", {"C:\\OTHER\\", "C:\\GIFS\\"}}) + Record({"Off", {"c:\\gifs\\"}, 0}) +
      Record({"Same", {"C:\\GIFS\\"}}) + Record({"Bare", {"C:\\BARE"}}) + Record({"Umlaut", {"C:\\\xe4\\"}}));
  FileAreaCatalogue& catalogue = OpenCatalogue();
  const struct {
    const char* directory;
    std::int16_t expected;
  } cases[] = {
      {"C:\\GIFS\\", 2},                        // lower case stored, inactive, still the first
      {"C:\\OTHER\\", 1},   {"C:\\BARE\\", 0},  // stored without its final backslash
      {"C:\\BARE", 4},      {"C:\\\xe4\\", 5},  // only a to z are upper-cased
      {"C:\\MISSING\\", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    disk_.ClearLog();
    EXPECT_EQ(catalogue.FindAreaByDirectory(c.directory), c.expected);
    // Record by record from the first, up to the match or the last.
    std::vector<int> expected_reads;
    for (int n = 1; n <= (c.expected == 0 ? catalogue.AreaCount() : c.expected); ++n) expected_reads.push_back(n);
    EXPECT_EQ(RecordsRead(), expected_reads);
  }
  // The catalogue is opened once, in slot 1, and only ever read.
  EXPECT_EQ(disk_.LowestFreeSlot(), 2);
  EXPECT_EQ(disk_.PathsChanged(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kaplor::bbs
