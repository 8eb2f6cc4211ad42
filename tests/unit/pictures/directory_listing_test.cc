#include "pictures/directory_listing.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "test_support/drive_d.h"

namespace kaplor::pictures {
namespace {

struct SortCase {
  const char* name;
  FileList input;
  FileList expected;
};

TEST(SortFileList, OrdersByUnsignedBytes) {
  // The byte values decide: '-' is 0x2D, '.' 0x2E, '1' 0x31, 'B' 0x42 and '_' 0x5F, which gives
  // A-B, A., A1, AB, A_B.
  const SortCase cases[] = {
      {"no names", {}, {}},
      {"one name", {"B.GIF"}, {"B.GIF"}},
      {"two names reversed", {"B.GIF", "A.GIF"}, {"A.GIF", "B.GIF"}},
      {"punctuation, digits, letters, underscore",
       {"B.GIF", "A_B.GIF", "AB.GIF", "A1.GIF", "A.GIF", "A-B.GIF"},
       {"A-B.GIF", "A.GIF", "A1.GIF", "AB.GIF", "A_B.GIF", "B.GIF"}},
      {"a prefix comes first", {"AB.GIF", "AB", "A"}, {"A", "AB", "AB.GIF"}},
      {"bytes past 127 after letters",
       {"\xE9.GIF", "Z.GIF", "\x80.GIF", "A.GIF"},
       {"A.GIF", "Z.GIF", "\x80.GIF", "\xE9.GIF"}},
      {"no case folding", {"a.GIF", "B.GIF"}, {"B.GIF", "a.GIF"}},
      {"reverse input", {"G", "F", "E", "D", "C", "B", "A"}, {"A", "B", "C", "D", "E", "F", "G"}},
      {"a name past twelve bytes",
       {"KAPLOR.LONGNODE", "B.GIF", "KAPLOR.LONG", "A.GIF"},
       {"A.GIF", "B.GIF", "KAPLOR.LONG", "KAPLOR.LONGNODE"}},
      {"two cycles of moves", {"D", "C", "A", "B"}, {"A", "B", "C", "D"}},
  };
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the sort works in place and the cases are const.
    FileList names = c.input;
    SortFileList(names);
    EXPECT_EQ(names, c.expected);
  }
}

TEST(SortFileList, SortsALongShuffledList) {
  FileList names;
  // 7919 and 500 share no factor, so each number from 0 to 499 comes up once: i = 1 gives P419, i
  // = 2 gives P338. With no duplicates, the set below keeps all 500 names.
  for (int i = 0; i < 500; ++i) names.push_back("P" + std::to_string((i * 7919) % 500) + ".GIF");
  // std::string orders its bytes as unsigned values too.
  const std::set<std::string> ordered(names.begin(), names.end());
  const FileList expected(ordered.begin(), ordered.end());
  SortFileList(names);
  EXPECT_EQ(names, expected);
}

TEST(NameGreater, ComparesWholeNames) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    bool expected;
  };
  // Equal names give false, so the comparison is strict. As a signed char 0xFF would be -1 and
  // sort before 'z'.
  const Case cases[] = {
      {"equal names", "A.GIF", "A.GIF", false},       {"longer after its prefix", "AB", "A", true},
      {"prefix before the longer", "A", "AB", false}, {"first differing byte decides", "B", "AZZ", true},
      {"high byte is unsigned", "\xFF", "z", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NameGreater(c.a, c.b), c.expected);
  }
}

// Drive C: is a fresh directory. These stay on the host: what they check
// is the names the host's own search hands CollectFiles (a host name in
// lower case, a directory named like a picture, a directory that is not
// there), which a disk in memory would only answer for itself.
class CollectFilesTest : public test_support::DriveCTest {
 protected:
  void Touch(const std::string& name) const { dir_.Write(name, "x"); }
};

TEST_F(CollectFilesTest, ListsMatchingFilesSorted) {
  Touch("b.gif");
  Touch("A_B.GIF");
  Touch("A.GIF");
  Touch("NOTES.TXT");
  dir_.MakeDir("DIR.GIF");
  EXPECT_EQ(CollectFiles(*host_.files, "C:\\*.GIF"), (FileList{"A.GIF", "A_B.GIF", "B.GIF"}));
}

TEST_F(CollectFilesTest, MissingDirectoryGivesNoNames) {
  Touch("A.GIF");
  EXPECT_EQ(CollectFiles(*host_.files, "C:\\NONE\\*.GIF"), FileList{});
}

}  // namespace
}  // namespace kaplor::pictures
