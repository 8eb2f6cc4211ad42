#include "platform/disk/dir_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/disk/dos_disk.h"
#include "platform/disk/dos_files.h"
#include "platform/disk/drives.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_name_table.h"
#include "test_support/drive_d.h"
#include "test_support/temp_dir.h"

namespace kaplor::platform {
namespace {

namespace fs = std::filesystem;
using test_support::ErrorOf;

class DirSearchTest : public test_support::DriveDTest {
 protected:
  static std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }
  // What the file table reads by the DOS path, "missing" where it finds none.
  std::string Opened(std::string_view dos_path) {
    FileTable files(disk_);
    if (files.OpenForReading(1, dos_path) == OpenOutcome::kMissing) return "missing";
    std::string bytes(static_cast<std::size_t>(files.Length(1)), '\0');
    files.ReadAt(1, 0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    return bytes;
  }
  // The host names in the order the host directory gives them, which
  // decides the short names.
  std::vector<std::string> DirectoryOrder() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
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
  fs::create_symlink("nowhere.gif", dir_.path() / "GONE.GIF");
  fs::create_symlink("SUNSET.GIF", dir_.path() / "link.gif");
  fs::create_symlink("SUB.GIF", dir_.path() / "DIRLINK.GIF");
  EXPECT_EQ(Sorted(SearchFiles(disk_, "D:\\*.GIF")), (std::vector<std::string>{"LINK.GIF", "MOON.GIF", "SUNSET.GIF"}));
}

// A directory whose name order is not its directory order: the names come
// in directory order, and each reaches the file a fresh look finds.
TEST_F(DirSearchTest, ReportsInDirectoryOrderAndRemembersEveryName) {
  for (int i = 0; i < 400; ++i) {
    // 7919 shares no factor with 400, so n takes each value from 0 to 399 once but out of order:
    // 0, 319, 238 and so on.
    const int n = (i * 7919) % 400;
    // A third of the names are long and need short names. The rest fold n into 0 to 149, so 5, 155
    // and 305 all give the number 5, and names starting with P and p can differ only in case.
    dir_.Write(i % 3 == 0 ? "long name " + std::to_string(n) + ".gif"
                          : (i % 3 == 1 ? "P" : "p") + std::to_string(n % 150) + ".gif",
               std::to_string(i));
  }
  dir_.MakeDir("DIR.GIF");
  const std::vector<std::string> order = DirectoryOrder();
  // The table is built from the whole listing, DIR.GIF included, so that index i means the same
  // entry in both table and order.
  const DosNameTable table(order);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < table.size(); ++i) {
    // The directory has a DOS name too, but a search reports regular files only, so it is dropped
    // here and not before the table is built.
    if (table.Reachable(i) && order[i] != "DIR.GIF") expected.emplace_back(table.DosName(i));
  }
  const std::vector<std::string> reported = SearchFiles(disk_, "D:\\*.GIF");
  // An assertion that ends the test, since the names checked below are worth resolving only if the
  // list is right.
  ASSERT_EQ(reported, expected);
  for (const std::string& name : reported) {
    SCOPED_TRACE(name);
    const HostPath remembered = ResolveRemembered(disk_, "D:\\" + name);
    // This side is given only the drives and the working directory, so it cannot draw on anything
    // disk_ kept from the search; both must reach the same host file.
    EXPECT_EQ(remembered.path, ResolveDosPath(disk_.drives(), disk_.WorkingDirectory(), "D:\\" + name).path);
  }
}

// The first of names differing only in case, in directory order, is
// reported by its name, the others by short names, as DOSBox shows them.
TEST_F(DirSearchTest, CaseTwinsAreReportedAsDosBoxShowsThem) {
  dir_.Write("Case.gif", "1");
  dir_.Write("CASE.GIF", "2");
  dir_.Write("case.GIF", "3");
  const std::vector<std::string> order = DirectoryOrder();
  EXPECT_EQ(SearchFiles(disk_, "D:\\*.gif"), (std::vector<std::string>{"CASE.GIF", "CASE~1.GIF", "CASE~2.GIF"}));
  // Which of the three files is the plain CASE.GIF depends on the host: order[0] keeps the name,
  // order[1] becomes CASE~1.GIF and order[2] CASE~2.GIF.
  EXPECT_EQ(Resolve(disk_, "D:\\CASE.GIF").path, (dir_.path() / order[0]).string());
  EXPECT_EQ(Resolve(disk_, "D:\\case~2.gif").path, (dir_.path() / order[2]).string());
  EXPECT_EQ(FindFirstFile(disk_, "D:\\CASE~1.GIF"), "CASE~1.GIF");
}

TEST_F(DirSearchTest, LongNamesAreReportedByTheirShortNames) {
  dir_.Write("a long picture name.gif", "x");
  dir_.Write("averylongname.jpeg", "j");
  dir_.Write("x.gif.", "not a picture to DOS");
  dir_.Write(".averylongname.gif", "hidden, but it takes a number");
  dir_.Write("averylongname.gif", "y");
  // The short name drops the spaces, keeps six letters and adds the number, which makes eight
  // characters.
  std::vector<std::string> expected = {"ALONGP~1.GIF"};
  // The numbers of AVERYL~ follow the directory order of the three.
  int number = 0;
  for (const std::string& name : DirectoryOrder()) {
    if (name.find("averylongname") == std::string::npos) continue;
    // Counted before the name is compared, because the .jpeg and the hidden file use up numbers as
    // well: if the .gif is listed last of the three, it is AVERYL~3.GIF.
    ++number;
    if (name == "averylongname.gif") expected.push_back("AVERYL~" + std::to_string(number) + ".GIF");
  }
  // The expected list is already in sorted order, as ALONGP comes before AVERYL whatever the
  // number.
  EXPECT_EQ(Sorted(SearchFiles(disk_, "D:\\*.GIF")), expected);
  // Only the count is checked, since the number in the .jpeg file's short name depends on the
  // directory order.
  EXPECT_EQ(SearchFiles(disk_, "D:\\A*.J*").size(), 1U);
  EXPECT_EQ(FindFirstFile(disk_, "D:\\ALONGP~1.GIF"), "ALONGP~1.GIF");
}

// A name DOS would shorten is still found by itself, exactly given, as a
// path finds it: the work file of a long node name is one.
TEST_F(DirSearchTest, ExactLongNamesAreFoundAsGiven) {
  dir_.Write("KAPLOR.LONGNODE", "w");
  EXPECT_EQ(FindFirstFile(disk_, "D:\\KAPLOR.LONGNODE"), "KAPLOR.LONGNODE");
  EXPECT_EQ(SearchFiles(disk_, "D:\\kaplor.longnode"), (std::vector<std::string>{"KAPLOR.LONGNODE"}));
  // With a wildcard the short name is what is matched and reported, so the same file appears under
  // another name than in the exact search above.
  EXPECT_EQ(SearchFiles(disk_, "D:\\*.LON"), (std::vector<std::string>{"KAPLOR~1.LON"}));
}

// A name is found where DOSBox opens a file by the name its DIR shows, not
// where DOS would take it in a name given: the opens of the names found
// reach each its own file, and a name given holding what DOS refuses is
// still refused.
TEST_F(DirSearchTest, NamesAreFoundWhereDosBoxOpensThem) {
  struct Case {
    const char* host_name;
    const char* found;  // nullptr: DOSBox lists it but does not open it
  };
  const Case cases[] = {
      {"a+b.gif", "A+B.GIF"},
      {"averyveryverylong[1].gif", "AVERYV~1.GIF"},
      {"p*.gif", "P*.GIF"},
      {"x\xe5.gif", "X\xe5.GIF"},
      {"longlong\xe9.gif", "LONGLO~1.GIF"},
      {"ok.gif", "OK.GIF"},
      {"A[1].GIF", nullptr},
      {"p;.gif", nullptr},
      {"caf\xe9.gif", nullptr},
      {"caf\xc3\xa9.gif", nullptr},
      {"na\xc3\xafve picture.gif", nullptr},
      {"\xe6\x97\xa5\xe6\x9c\xac.gif", nullptr},
  };
  std::vector<std::string> wanted;
  for (const Case& c : cases) {
    dir_.Write(c.host_name, c.host_name);
    if (c.found != nullptr) wanted.emplace_back(c.found);
  }
  EXPECT_EQ(Sorted(SearchFiles(disk_, "D:\\*.GIF")), Sorted(wanted));
  for (const Case& c : cases) {
    if (c.found == nullptr) continue;
    SCOPED_TRACE(c.host_name);
    EXPECT_EQ(Opened(std::string("D:\\") + c.found), c.host_name);
  }
  EXPECT_EQ(ErrorOf([this] { SearchFiles(disk_, "D:\\A+B.GIF"); }), DosError::kBadFileName);
  EXPECT_EQ(ErrorOf([this] { SearchFiles(disk_, "D:\\*.G[F"); }), DosError::kBadFileName);
}

// A directory is reached by a name only where DOSBox enters it by that
// name: D+ is, D[ and UTF-8 D\xc3\xa9 are not, though DIR shows them.
TEST_F(DirSearchTest, DirectoriesAreEnteredWhereDosBoxEntersThem) {
  for (const char* directory : {"d+", "d\xe5", "d[", "d\xc3\xa9", "longdir[1]"}) {
    dir_.Write(std::string(directory) + "/f.gif", directory);
  }
  EXPECT_EQ(SearchFiles(disk_, "D:\\*.*"), std::vector<std::string>{});
  EXPECT_EQ(Opened("D:\\LONGDI~1\\F.GIF"), "longdir[1]");
  EXPECT_EQ(Opened("D:\\D\xe5\\F.GIF"), "d\xe5");
  EXPECT_EQ(SearchFiles(disk_, "D:\\D\xc3\xa9\\*.GIF"), std::vector<std::string>{});
  EXPECT_EQ(ErrorOf([this] { Opened("D:\\D\xc3\xa9\\F.GIF"); }), DosError::kPathNotFound);
  // A directory given by a name DOS refuses is refused, though DOSBox
  // enters it.
  EXPECT_EQ(ErrorOf([this] { SearchFiles(disk_, "D:\\D+\\*.GIF"); }), DosError::kBadFileName);
}

TEST_F(DirSearchTest, DirectoriesOnTheWayAreFoundWithoutRegardToCase) {
  dir_.Write("Pics/Sunset.gif", "x");
  EXPECT_EQ(SearchFiles(disk_, "D:\\PICS\\*.GIF"), (std::vector<std::string>{"SUNSET.GIF"}));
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
    // The last two specs name the directory itself, with and without the closing backslash;
    // neither lists what is in it.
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
  // The directory part must be plain text, so the P* is refused although PICS-like directories
  // could match it.
  EXPECT_EQ(ErrorOf([&] { SearchFiles(disk_, "D:\\P*\\A.GIF"); }), DosError::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { FindFirstFile(disk_, "D:\\A\x01.GIF"); }), DosError::kBadFileName);
}

}  // namespace
}  // namespace kaplor::platform
