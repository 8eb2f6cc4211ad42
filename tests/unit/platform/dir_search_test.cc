/*
 * Checks the search for files by a DOS path with wildcards on a drive D: that is a temporary host
 * directory. Each test writes host files through dir_ and then asks SearchFiles or FindFirstFile
 * through disk_, which see the same directory. Found names come back in upper case and without
 * their directory, no match is an empty answer, and a spec that cannot be used is a DosFailure.
 */
#include "platform/dir_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/dos_error.h"
#include "platform/drives.h"
#include "test_support/drive_d.h"
#include "test_support/temp_dir.h"

namespace kaplor::platform {
namespace {

namespace fs = std::filesystem;
using test_support::ErrorOf;

class DirSearchTest : public test_support::DriveDTest {
 protected:
  // Takes its list by value and sorts the copy, since a host directory gives its entries in no
  // promised order.
  static std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DirSearchTest, FindsOnlyRegularVisibleFiles) {
  dir_.Write("SUNSET.GIF", "s");
  dir_.Write("moon.gif", "m");
  dir_.Write(".hidden.gif", "h");
  dir_.Write("readme.txt", "r");
  dir_.MakeDir("SUB.GIF");
  MakeFifo("PIPE.GIF");
  // A link counts as what it leads to: this one leads nowhere and DIRLINK.GIF leads to a
  // directory, so both are left out, while link.gif reaches a regular file and is reported.
  fs::create_symlink("nowhere.gif", dir_.path() / "GONE.GIF");
  fs::create_symlink("SUNSET.GIF", dir_.path() / "link.gif");
  fs::create_symlink("SUB.GIF", dir_.path() / "DIRLINK.GIF");
  EXPECT_EQ(Sorted(SearchFiles(disk_, "D:\\*.GIF")), (std::vector<std::string>{"LINK.GIF", "MOON.GIF", "SUNSET.GIF"}));
}

TEST_F(DirSearchTest, NamesDifferingOnlyInCaseAreReportedOnce) {
  dir_.Write("Case.gif", "1");
  dir_.Write("CASE.GIF", "2");
  dir_.Write("case.GIF", "3");
  // Needs no sorting: the three host files fold to one upper-case name, so whichever comes first
  // the answer is the same.
  EXPECT_EQ(SearchFiles(disk_, "D:\\*.gif"), (std::vector<std::string>{"CASE.GIF"}));
}

TEST_F(DirSearchTest, LongNamesAreReportedWhole) {
  dir_.Write("a long picture name.gif", "x");
  EXPECT_EQ(SearchFiles(disk_, "D:\\*.GIF"), (std::vector<std::string>{"A LONG PICTURE NAME.GIF"}));
}

TEST_F(DirSearchTest, HostNamesDosCannotHoldAreSkipped) {
  dir_.Write("a+b.gif", "x");
  dir_.Write("ok.gif", "y");
  EXPECT_EQ(SearchFiles(disk_, "D:\\*.GIF"), (std::vector<std::string>{"OK.GIF"}));
}

TEST_F(DirSearchTest, DirectoriesOnTheWayAreFoundWithoutRegardToCase) {
  dir_.Write("Pics/Sunset.gif", "x");
  EXPECT_EQ(SearchFiles(disk_, "D:\\PICS\\*.GIF"), (std::vector<std::string>{"SUNSET.GIF"}));
  // Forward slashes and a doubled separator are taken like single backslashes.
  EXPECT_EQ(SearchFiles(disk_, "D:/pics//sunset.gif"), (std::vector<std::string>{"SUNSET.GIF"}));
}

TEST_F(DirSearchTest, NoMatchIsEmpty) {
  dir_.Write("PICS/A.TXT", "x");
  struct Case {
    const char* name;
    const char* spec;
  };
  const Case cases[] = {
      {"nothing matches", "D:\\PICS\\*.GIF"},
      {"directory missing", "D:\\NOPE\\*.GIF"},
      {"directory missing deeper", "D:\\NOPE\\DEEPER\\*.GIF"},
      {"a file where a directory is wanted", "D:\\PICS\\A.TXT\\*.GIF"},
      {"directory text alone", "D:\\PICS\\"},
      {"a directory by its name", "D:\\PICS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory missing on the way is no failure here, unlike a drive that is not mapped.
    EXPECT_EQ(SearchFiles(disk_, c.spec), std::vector<std::string>{});
    EXPECT_EQ(FindFirstFile(disk_, c.spec), "");
  }
}

TEST_F(DirSearchTest, FindFirstFileGivesOneName) {
  dir_.Write("only.gif", "x");
  EXPECT_EQ(FindFirstFile(disk_, "D:\\*.GIF"), "ONLY.GIF");
}

TEST_F(DirSearchTest, Failures) {
  EXPECT_EQ(ErrorOf([&] { SearchFiles(disk_, "Q:\\*.GIF"); }), DosError::kDeviceUnavailable);
  EXPECT_EQ(ErrorOf([&] { SearchFiles(disk_, "D:\\A|B.GIF"); }), DosError::kBadFileName);
  // Wildcards belong in the last part only; one in a directory part makes the whole name bad.
  EXPECT_EQ(ErrorOf([&] { SearchFiles(disk_, "D:\\P*\\A.GIF"); }), DosError::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { FindFirstFile(disk_, "D:\\A\x01.GIF"); }), DosError::kBadFileName);
}

}  // namespace
}  // namespace kaplor::platform
