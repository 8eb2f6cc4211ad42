/*
 * Checks how DOS paths become host paths. A drive map is built from environment strings, a host
 * working directory is turned into DOS text, and paths are resolved component by component against
 * real temporary trees. The later tests resolve through a disk object whose memory keeps directory
 * listings. Those that alter the tree between two resolutions first wait until the clock has
 * passed the directory's change time, so that the old listing can be told from the new state.
 */
#include "platform/disk/drives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/disk/dos_disk.h"
#include "test_support/drive_d.h"
#include "test_support/temp_dir.h"

namespace kaplor::platform {
namespace {

using test_support::ErrorOf;

using test_support::DriveCTest;
using test_support::TempDir;

TEST(DriveMap, FromEnvironment) {
  // The trailing slash of /srv/cd/ is dropped. A lower-case drive letter maps nothing, nor does an
  // empty value, and the variable's name must begin the string, so XKAPLOR_DRIVE_G is passed over.
  // C has "/" as its default until a variable replaces it.
  const DriveMap drives = DriveMap::FromEnvironment(
      {"PATH=/bin", "KAPLOR_DRIVE_D=/srv/cd/", "KAPLOR_DRIVE_e=/x", "KAPLOR_DRIVE_F=", "XKAPLOR_DRIVE_G=/y"});
  EXPECT_EQ(drives.HostRoot('C'), "/");
  EXPECT_EQ(drives.HostRoot('D'), "/srv/cd");
  EXPECT_EQ(drives.HostRoot('E'), std::nullopt);
  EXPECT_EQ(drives.HostRoot('F'), std::nullopt);
  EXPECT_EQ(drives.HostRoot('G'), std::nullopt);
  EXPECT_EQ(DriveMap::FromEnvironment({"KAPLOR_DRIVE_C=/srv/bbs"}).HostRoot('C'), "/srv/bbs");
}

// A DOS caller's drives are the bridge's alone: no C: at the host's root,
// and no root that names no directory at the time of the call; a shell's
// run keeps the default and every root as it is named.
TEST(DriveMap, ACallFromTheBoardsDosHasOnlyItsMappedDirectories) {
  const TempDir dir;
  const std::filesystem::path board = dir.path() / "board";
  std::filesystem::create_directory(board);
  std::filesystem::create_directory_symlink(board, dir.path() / "linked");
  dir.Write("file", "x");
  const std::vector<std::string> environment = {
      "KAPLOR_DRIVE_D=" + board.string(), "KAPLOR_DRIVE_E=" + (dir.path() / "missing").string(),
      "KAPLOR_DRIVE_F=" + (dir.path() / "file").string(),
      "KAPLOR_DRIVE_G=", "KAPLOR_DRIVE_H=" + (dir.path() / "linked").string()};
  // Expected roots are canonical because the temporary directory may itself lie behind a link, and
  // because H, a link to the board, must come back as the directory it leads to. E names nothing
  // on the disk, so the shell's map keeps it as it was spelled.
  const std::string real_board = std::filesystem::canonical(board).string();
  const struct {
    char drive;
    std::optional<std::string> shell;
    std::optional<std::string> bridge_call;
  } cases[] = {
      {'C', "/", std::nullopt},
      {'D', real_board, real_board},
      {'E', (dir.path() / "missing").string(), std::nullopt},
      {'F', std::filesystem::canonical(dir.path() / "file").string(), std::nullopt},
      {'G', std::nullopt, std::nullopt},
      {'H', real_board, real_board},
  };
  const DriveMap shell = DrivesFromEnvironment(environment, DriveRules::kShell);
  const DriveMap bridge_call = DrivesFromEnvironment(environment, DriveRules::kBridgeCall);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drive);
    EXPECT_EQ(shell.HostRoot(c.drive), c.shell);
    EXPECT_EQ(bridge_call.HostRoot(c.drive), c.bridge_call);
  }
  // C is absent from a bridge call only for want of a default. The next check maps it by name and
  // gets it.
  EXPECT_EQ(DriveMap::FromEnvironment({}, DriveRules::kBridgeCall).HostRoot('C'), std::nullopt);
  EXPECT_EQ(DrivesFromEnvironment({"KAPLOR_DRIVE_C=" + board.string()}, DriveRules::kBridgeCall).HostRoot('C'),
            real_board);
}

TEST(CurrentDirectoryText, Table) {
  // The roots are nested on purpose. /srv/bbs/cd/pics lies below all three, and the longest root
  // makes it D:\PICS. /srv/bbsx begins with the letters of /srv/bbs but is another component, so
  // only E, the host's root, can hold it.
  DriveMap drives;
  drives.Map('C', "/srv/bbs");
  drives.Map('D', "/srv/bbs/cd");
  drives.Map('E', "/");
  struct Case {
    const char* name;
    const char* host_cwd;
    const char* expected;
  };
  const Case cases[] = {
      {"below a root, upper-cased", "/srv/bbs/wc/Gifs", "C:\\WC\\GIFS"},
      {"the root itself", "/srv/bbs", "C:\\"},
      {"trailing slash", "/srv/bbs/", "C:\\"},
      {"longest root wins", "/srv/bbs/cd/pics", "D:\\PICS"},
      {"whole components only", "/srv/bbsx", "E:\\SRV\\BBSX"},
      {"host root as drive", "/", "E:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CurrentDirectoryText(drives, c.host_cwd), c.expected);
  }
}

TEST(CurrentDirectoryText, OutsideEveryDriveIsPathNotFound) {
  DriveMap drives;
  drives.Map('C', "/srv/bbs");
  // With no drive mapped at "/" to catch the rest, this directory has no DOS spelling, and the
  // call must fail rather than give a path on C.
  EXPECT_EQ(ErrorOf([&] { CurrentDirectoryText(drives, "/home/sysop"); }), DosError::kPathNotFound);
}

class ResolveDosPathTest : public ::testing::Test {
 protected:
  // The drive is one level down in the temporary directory, so a ".."
  // that escaped it would show.
  ResolveDosPathTest() {
    tree_.MakeDir("c");
    drives_.Map('C', root());
  }
  std::string root() const { return (tree_.path() / "c").string(); }
  std::string Host(const std::string& below) const { return root() + "/" + below; }
  // An empty cwd stands for the root of C, so tests that pass none resolve relative names from
  // there. No wildcard mode is passed, which means that '*' and '?' are refused.
  HostPath Resolve(std::string_view dos_path, std::string cwd = {}) const {
    return ResolveDosPath(drives_, cwd.empty() ? root() : cwd, dos_path);
  }

  TempDir tree_;
  DriveMap drives_;
};

TEST_F(ResolveDosPathTest, Table) {
  tree_.Write("c/WC/Gifs/Sunset.gif", "x");
  tree_.Write("c/WC/Gifs/long name.gif", "lower");
  tree_.Write("c/WC/Gifs/LONG NAME.GIF", "upper");
  tree_.Write("c/WC/FILE.TXT", "f");
  struct Case {
    const char* name;
    const char* dos_path;
    std::string expected;
    bool exists;
  };
  // Components that exist come back in the disk's spelling, so wc\GIFS becomes WC/Gifs. A missing
  // last component is no error: new.txt gives WC/NEW.TXT with exists false, a path that a caller
  // could create. The two long names differ only in case, so a lookup that merely ignored case
  // would give the same file for both rows.
  const Case cases[] = {
      {"letters without regard to case", "C:\\wc\\GIFS\\SUNSET.GIF", Host("WC/Gifs/Sunset.gif"), true},
      {"a host name: exact spelling wins", "C:\\WC\\GIFS\\long name.gif", Host("WC/Gifs/long name.gif"), true},
      {"a host name: exact spelling wins, upper", "C:\\WC\\GIFS\\LONG NAME.GIF", Host("WC/Gifs/LONG NAME.GIF"), true},
      {"doubled separators", "C:\\\\WC\\\\FILE.TXT", Host("WC/FILE.TXT"), true},
      {"slash as separator", "C:/WC/FILE.TXT", Host("WC/FILE.TXT"), true},
      {"missing last component upper-cased", "C:\\WC\\new.txt", Host("WC/NEW.TXT"), false},
      {"dot and dot-dot", "C:\\WC\\.\\GIFS\\..\\FILE.TXT", Host("WC/FILE.TXT"), true},
      {"dot-dot at the root stays there", "C:\\..\\..\\WC\\FILE.TXT", Host("WC/FILE.TXT"), true},
      {"relative to the working directory", "..\\..\\..\\WC\\FILE.TXT", Host("WC/FILE.TXT"), true},
      {"drive root", "C:\\", root(), true},
      {"drive alone is the working directory", "C:", root(), true},
      {"absolute without drive", "\\WC\\FILE.TXT", Host("WC/FILE.TXT"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostPath host = Resolve(c.dos_path);
    EXPECT_EQ(host.path, c.expected);
    EXPECT_EQ(host.exists, c.exists);
  }
}

// Directories and files are found by the short names DOSBox shows them by;
// of names differing only in case, the first in directory order is the one
// DOSBox shows by the name itself.
TEST_F(ResolveDosPathTest, ShortNames) {
  tree_.Write("c/CDROM/Disc Two Pictures/averylongname.gif", "long");
  tree_.Write("c/CDROM/Disc Two Pictures/a.b.c.gif", "dots");
  tree_.Write("c/Twins/pic.gif", "lower");
  tree_.Write("c/Twins/PIC.GIF", "upper");
  // The order in which a file system lists the twins is not known beforehand, so it is read here.
  // The first one listed must answer to PIC.GIF and the second to PIC~1.GIF.
  std::vector<std::string> twins;
  for (const auto& entry : std::filesystem::directory_iterator(Host("Twins"))) {
    twins.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(twins.size(), 2U);
  struct Case {
    const char* dos_path;
    std::string expected;
  };
  // "Disc Two Pictures" loses its blanks and keeps six letters before the number, which gives
  // DISCTW~1. "a.b.c.gif" keeps only what precedes its first dot, which gives A~1.GIF. The
  // spelling pic.gif does not pick the lower-case twin: it already fits 8.3 and is taken as a
  // short name, unlike the long names in the table above.
  const Case cases[] = {
      {"C:\\CDROM\\DISCTW~1\\AVERYL~1.GIF", Host("CDROM/Disc Two Pictures/averylongname.gif")},
      {"C:\\cdrom\\disctw~1\\a~1.gif", Host("CDROM/Disc Two Pictures/a.b.c.gif")},
      {"C:\\CDROM\\DISCTW~1\\", Host("CDROM/Disc Two Pictures")},
      {"C:\\TWINS\\PIC.GIF", Host("Twins/" + twins[0])},
      {"C:\\TWINS\\pic.gif", Host("Twins/" + twins[0])},
      {"C:\\TWINS\\PIC~1.GIF", Host("Twins/" + twins[1])},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos_path);
    const HostPath host = Resolve(c.dos_path);
    EXPECT_EQ(host.path, c.expected);
    EXPECT_TRUE(host.exists);
  }
  // Only one file has this stem, so number 2 belongs to none. The number must count in the match,
  // and a miss in the last component is reported through exists, not by a failure.
  EXPECT_FALSE(Resolve("C:\\CDROM\\DISCTW~1\\AVERYL~2.GIF").exists);
}

TEST_F(ResolveDosPathTest, RelativeNamesStartInTheWorkingDirectory) {
  tree_.Write("c/WC/Gifs/Sunset.gif", "x");
  const std::string cwd = Host("WC/Gifs");
  EXPECT_EQ(Resolve("sunset.GIF", cwd).path, Host("WC/Gifs/Sunset.gif"));
  // A drive letter without a backslash keeps the path relative, and the working directory lies on
  // C, so the search starts in WC/Gifs and not at the root.
  EXPECT_EQ(Resolve("C:SUNSET.GIF", cwd).path, Host("WC/Gifs/Sunset.gif"));
  // The working directory is two levels below the root. The first two steps reach the root and the
  // other two stay there, so the result never leaves the drive for the temporary directory above
  // it.
  EXPECT_EQ(Resolve("..\\..\\..\\..", cwd).path, root());
}

TEST_F(ResolveDosPathTest, OtherDriveRelativeNameStartsAtItsRoot) {
  tree_.Write("c/A.TXT", "a");
  tree_.Write("d/B.TXT", "b");
  drives_.Map('D', (tree_.path() / "d").string());
  // The working directory lies on C and says nothing about D, so D:B.TXT is read as D:\B.TXT.
  EXPECT_EQ(Resolve("D:B.TXT").path, (tree_.path() / "d" / "B.TXT").string());
  EXPECT_TRUE(Resolve("D:B.TXT").exists);
}

TEST_F(ResolveDosPathTest, WorkingDirectoryOutsideEveryDrive) {
  tree_.Write("outside/sub/X.TXT", "x");
  const std::string cwd = (tree_.path() / "outside" / "sub").string();
  // Relative names still work, but never climb above the working directory.
  EXPECT_EQ(Resolve("x.txt", cwd).path, cwd + "/X.TXT");
  EXPECT_EQ(Resolve("..\\X.TXT", cwd).path, cwd + "/X.TXT");
  // A leading backslash means the root of the current drive, and a working directory outside every
  // mapped root has no such drive. The next path names its drive itself and therefore still
  // resolves.
  EXPECT_EQ(ErrorOf([&] { Resolve("\\X.TXT", cwd); }), DosError::kPathNotFound);
  EXPECT_EQ(Resolve("C:\\", cwd).path, root());
}

TEST_F(ResolveDosPathTest, Failures) {
  tree_.Write("c/WC/FILE.TXT", "f");
  struct Case {
    const char* name;
    const char* dos_path;
    DosError expected;
  };
  // A missing component on the way is an error, whereas a missing last one only clears exists. No
  // directory W|C exists either, yet the answer is the bad name and not the missing path, so
  // refused characters are noticed before the lookup can fail.
  const Case cases[] = {
      {"unmapped drive", "Q:\\X.TXT", DosError::kDeviceUnavailable},
      {"missing directory on the way", "C:\\NOPE\\X.TXT", DosError::kPathNotFound},
      {"a file where a directory is wanted", "C:\\WC\\FILE.TXT\\X.TXT", DosError::kPathNotFound},
      {"refused name", "C:\\WC\\A+B.TXT", DosError::kBadFileName},
      {"refused directory name", "C:\\W|C\\X.TXT", DosError::kBadFileName},
      {"wildcard outside a search", "C:\\WC\\*.TXT", DosError::kBadFileName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { Resolve(c.dos_path); }), c.expected);
  }
}

TEST_F(ResolveDosPathTest, WildcardAllowedInTheLastComponentOfASearch) {
  tree_.Write("c/WC/FILE.TXT", "f");
  // The directory gets its disk spelling while the pattern is passed on unexpanded, and exists
  // stays false although FILE.TXT would match. In a directory component a wildcard is refused even
  // when the search mode is on.
  const HostPath host = ResolveDosPath(drives_, root(), "C:\\wc\\*.TXT", Wildcards::kAllowed);
  EXPECT_EQ(host.path, Host("WC/*.TXT"));
  EXPECT_FALSE(host.exists);
  EXPECT_EQ(ErrorOf([&] { ResolveDosPath(drives_, root(), "C:\\W*\\X.TXT", Wildcards::kAllowed); }),
            DosError::kBadFileName);
}

// The listings of directories on the way, read once for many areas, never
// answer for a directory that changed since: each case resolves, changes
// the tree as someone else might between two areas, and resolves again.
class RememberedListingTest : public test_support::DriveCTest {
 protected:
  // With a settle time of zero even a directory changed a moment ago is remembered. With the
  // default the directories made here would be too fresh to be kept, and the tests would have no
  // old listing to try.
  RememberedListingTest() { disk_.memory().set_listing_settle_ns(0); }

  std::string Host(const std::string& below) const { return dir_.path().string() + "/" + below; }

  // A change made from now on gives the directory another change time than
  // the one its listing was remembered with, whatever the step of the file
  // system's clock.
  void WaitPastChangeTime(const std::string& below) const {
    struct stat status {};
    ASSERT_EQ(stat(Host(below).c_str(), &status), 0);
    for (;;) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME_COARSE, &now);
      // The clock must be strictly later than the change time. At an equal time the next change
      // could still get the same stamp, and the old listing would seem current.
      if (now.tv_sec > status.st_ctim.tv_sec ||
          (now.tv_sec == status.st_ctim.tv_sec && now.tv_nsec > status.st_ctim.tv_nsec)) {
        return;
      }
      struct timespec pause {
        0, 1'000'000
      };
      nanosleep(&pause, nullptr);
    }
  }

  // Takes the stamp that a listing is compared by: device and inode tell a replaced directory,
  // size and times a changed one. Times are whole nanoseconds, so 2 s and 5 ns make 2000000005.
  // stat follows links, so a link yields the stamp of the directory it leads to.
  DirectoryStamp StampOf(const std::string& below) const {
    struct stat status {};
    EXPECT_EQ(stat(Host(below).c_str(), &status), 0);
    const auto ns = [](const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; };
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size), ns(status.st_mtim), ns(status.st_ctim)};
  }
};

TEST_F(RememberedListingTest, AChangeBetweenTwoResolutionsIsSeen) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::string expected;  // below the drive; "" for "Path not found"
  };
  const Case cases[] = {
      {"renamed away, another spelling made",
       [](const fs::path& c) {
         fs::rename(c / "Gifs/A2", c / "Gifs/Old");
         fs::create_directories(c / "Gifs/a2");
       },
       "Gifs/a2"},
      {"removed", [](const fs::path& c) { fs::remove_all(c / "Gifs/A2"); }, ""},
      {"the directory on the way replaced",
       [](const fs::path& c) {
         fs::rename(c / "Gifs", c / "Was");
         fs::create_directories(c / "gifs/A2");
       },
       "gifs/A2"},
      {"a link on the way led elsewhere",
       [](const fs::path& c) {
         fs::create_directories(c / "Other/a2");
         fs::remove(c / "Pics");
         fs::create_directory_symlink("Other", c / "Pics");
       },
       "Pics/a2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tree is rebuilt for each case but the disk object is not, so listings remembered in
    // earlier cases must not answer for the new directories either.
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path() / "Gifs/A2");
    fs::create_directories(dir_.path() / "Gifs/A1");
    fs::create_directories(dir_.path() / "Real/A2");
    fs::create_directory_symlink("Real", dir_.path() / "Pics");
    // The expected path also tells which way to go in: only the case that moves the link enters
    // through Pics. The removed case has an empty expectation and enters through Gifs.
    const bool through_link = std::string(c.expected).starts_with("Pics");
    const std::string dos = through_link ? "C:\\PICS\\A2\\" : "C:\\GIFS\\A2\\";
    EXPECT_EQ(Resolve(disk_, dos).path, Host(through_link ? "Pics/A2" : "Gifs/A2"));
    // Both directories on the way are remembered as they are now.
    EXPECT_NE(disk_.memory().RememberedListing(dir_.path().string(), StampOf("")), nullptr);
    // The changes alter entries of the drive's root and of Gifs, so both need a clock that has
    // moved on. Replacing the link Pics is a change to the root.
    WaitPastChangeTime("");
    WaitPastChangeTime("Gifs");
    c.change(dir_.path());
    if (c.expected.empty()) {
      EXPECT_EQ(ErrorOf([&] { Resolve(disk_, dos); }), DosError::kPathNotFound);
    } else {
      EXPECT_EQ(Resolve(disk_, dos).path, Host(c.expected));
    }
  }
}

// A name that was missing is found once it is made.
TEST_F(RememberedListingTest, ADirectoryMadeSinceIsFound) {
  std::filesystem::create_directories(dir_.path() / "Gifs/A1");
  // The trailing backslash asks for A3 as a directory, so its absence fails instead of giving a
  // path to create. The failed lookup still leaves the listing of Gifs behind, without A3, and
  // that is what the second resolution must not believe.
  EXPECT_EQ(ErrorOf([&] { Resolve(disk_, "C:\\GIFS\\A3\\"); }), DosError::kPathNotFound);
  EXPECT_NE(disk_.memory().RememberedListing(Host("Gifs"), StampOf("Gifs")), nullptr);
  WaitPastChangeTime("Gifs");
  std::filesystem::create_directories(dir_.path() / "Gifs/a3");
  EXPECT_EQ(Resolve(disk_, "C:\\GIFS\\A3\\").path, Host("Gifs/a3"));
}

// A directory changed a moment ago is read again each time: a change in
// the same step of the file system's clock would keep its change time.
TEST_F(DriveCTest, ListingOfAFreshlyChangedDirectoryIsNotRemembered) {
  std::filesystem::create_directories(dir_.path() / "Gifs/A1");
  EXPECT_EQ(Resolve(disk_, "C:\\GIFS\\A1\\").path, dir_.path().string() + "/Gifs/A1");
  struct stat status {};
  ASSERT_EQ(stat((dir_.path() / "Gifs").c_str(), &status), 0);
  const auto ns = [](const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; };
  const DirectoryStamp stamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                             static_cast<std::int64_t>(status.st_size), ns(status.st_mtim), ns(status.st_ctim)};
  // The settle time is left at its default here. The stamp was taken from the directory as it
  // stands, so a null answer means that no listing was kept, not that an old one failed to match.
  EXPECT_EQ(disk_.memory().RememberedListing(dir_.path().string() + "/Gifs", stamp), nullptr);
}

}  // namespace
}  // namespace kaplor::platform
