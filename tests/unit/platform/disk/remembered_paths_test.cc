/*
 * Checks what a disk object remembers of a search: the DOS names it reported and the host names
 * behind them. Each disk test searches a directory, perhaps changes the tree, and then resolves or
 * opens names through the same disk. The result must be the one a fresh look would give, so memory
 * may save work but not alter an answer. The last test drives the name memory directly, without
 * touching a disk.
 */
#include "platform/disk/remembered_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/disk/dir_search.h"
#include "platform/disk/dos_files.h"
#include "platform/disk/drives.h"
#include "platform/dos/dos_error.h"
#include "test_support/drive_d.h"
#include "test_support/temp_dir.h"

namespace kaplor::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

class RememberedPathsTest : public test_support::DriveDTest {
 protected:
  // The bytes of the file a DOS path opens for reading on the disk, or
  // "missing".
  static std::string Opened(DosDisk& disk, std::string_view dos_path) {
    // Each call opens file number 1 in a table of its own, so no open file carries over to the
    // next call. Only a missing file becomes text; other failures leave as DosFailure, and callers
    // that expect them catch them.
    FileTable files(disk);
    if (files.OpenForReading(1, dos_path) == OpenOutcome::kMissing) return "missing";
    std::string bytes(static_cast<std::size_t>(files.Length(1)), '\0');
    files.ReadAt(1, 0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    return bytes;
  }

  std::string Opened(std::string_view dos_path) { return Opened(disk_, dos_path); }

  static HostPath Fresh(DosDisk& disk, std::string_view dos_path) {
    // The resolver gets only the drive map and the working directory, not the disk, so it cannot
    // consult the disk's memory. That makes it the yardstick for remembered answers.
    return ResolveDosPath(disk.drives(), disk.WorkingDirectory(), dos_path);
  }
};

// Whatever the directory holds, a name just reported resolves from memory
// exactly as a fresh look at the disk resolves it.
TEST_F(RememberedPathsTest, AgreesWithAFreshResolution) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;
    std::vector<std::string> reported;  // sorted
  };
  // Which twin gets PIC~1.GIF depends on directory order, so the table lists only the names
  // reported, and the host paths are compared with the fresh resolution. A directory called
  // PIC.GIF is left out of a search for files, so that case reports one name.
  const Case cases[] = {
      {"one spelling", [](const TempDir& d) { d.Write("A/pic.gif", "lower"); }, {"PIC.GIF"}},
      {"case twins",
       [](const TempDir& d) {
         d.Write("A/pic.gif", "lower");
         d.Write("A/Pic.GIF", "mixed");
         d.Write("A/PIC.GIF", "upper");
       },
       {"PIC.GIF", "PIC~1.GIF", "PIC~2.GIF"}},
      {"a twin that is a directory",
       [](const TempDir& d) {
         d.Write("A/pic.gif", "lower");
         d.MakeDir("A/PIC.GIF");
       },
       {"PIC.GIF"}},
      {"long names",
       [](const TempDir& d) {
         d.Write("A/a long picture.gif", "long");
         d.Write("A/a.b.c.gif", "dots");
       },
       {"ALONGP~1.GIF", "A~1.GIF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh_dir;
    // A new disk for each case keeps names remembered from the case before out of this one.
    DosDisk disk(DrivesWith('D', fresh_dir));
    c.make(fresh_dir);
    std::vector<std::string> reported = SearchFiles(disk, "D:\\A\\*.GIF");
    std::sort(reported.begin(), reported.end());
    ASSERT_EQ(reported, c.reported);
    for (const std::string& name : reported) {
      SCOPED_TRACE(name);
      const std::string dos_path = "D:\\A\\" + name;
      const HostPath remembered = ResolveRemembered(disk, dos_path);
      const HostPath fresh = Fresh(disk, dos_path);
      EXPECT_EQ(remembered.path, fresh.path);
      EXPECT_EQ(remembered.exists, fresh.exists);
    }
  }
}

// What changed on the disk after the search is found by opening: memory
// never turns a present file into a missing one or the other way round.
TEST_F(RememberedPathsTest, ChangesSinceTheSearch) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    const char* opened;
  };
  // A file or directory renamed only in case is still the same one to DOS. The remembered host
  // path then no longer opens, and the file must be found by looking again, hence "old" and not
  // "missing". A directory in the file's place counts as a missing file.
  const Case cases[] = {
      {"file gone", [](const fs::path& a) { fs::remove(a / "pic.gif"); }, "missing"},
      {"file back in another spelling", [](const fs::path& a) { fs::rename(a / "pic.gif", a / "PIC.gif"); }, "old"},
      {"directory back in another spelling", [](const fs::path& a) { fs::rename(a, a.parent_path() / "sub"); }, "old"},
      {"directory gone", [](const fs::path& a) { fs::remove_all(a); }, "Path not found"},
      {"file replaced by a directory",
       [](const fs::path& a) {
         fs::remove(a / "pic.gif");
         fs::create_directory(a / "pic.gif");
       },
       "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path sub = dir_.path() / "Sub";
    // One case leaves the directory behind as "sub". If it stayed, it would be a case twin of the
    // new Sub, and D:\SUB could mean either.
    fs::remove_all(dir_.path() / "sub");
    fs::remove_all(sub);
    dir_.Write("Sub/pic.gif", "old");
    ASSERT_EQ(SearchFiles(disk_, "D:\\SUB\\*.GIF"), std::vector<std::string>{"PIC.GIF"});
    c.change(sub);
    // A missing directory arrives as an exception, not as a text. The handler therefore also
    // checks that this case expected it, or a wrong failure in another case would pass.
    try {
      EXPECT_EQ(Opened("D:\\SUB\\PIC.GIF"), c.opened);
    } catch (const DosFailure& failure) {
      EXPECT_EQ(failure.error(), DosError::kPathNotFound);
      EXPECT_STREQ(c.opened, "Path not found");
    }
  }
}

TEST_F(RememberedPathsTest, OtherDirectoriesAreLookedUpOnTheirOwn) {
  dir_.Write("A/pic.gif", "in A");
  dir_.Write("B/Pic.gif", "in B");
  dir_.Write("B/ONLYB.GIF", "only B");
  ASSERT_EQ(SearchFiles(disk_, "D:\\A\\*.GIF"), std::vector<std::string>{"PIC.GIF"});
  // Both directories hold a PIC.GIF, but the host spells it pic.gif in A and Pic.gif in B. The
  // spelling remembered for A must not be applied to B.
  EXPECT_EQ(Opened("D:\\B\\PIC.GIF"), "in B");
  EXPECT_EQ(Opened("D:\\B\\ONLYB.GIF"), "only B");
  EXPECT_EQ(Opened("D:\\A\\PIC.GIF"), "in A");
  // A name the search did not report is looked up as ever.
  dir_.Write("A/NEW.GIF", "new");
  EXPECT_EQ(Opened("D:\\A\\NEW.GIF"), "new");
  EXPECT_EQ(Opened("D:\\A\\new.gif"), "new");
}

// The memory belongs to one disk: another drive map starts with none.
TEST_F(RememberedPathsTest, ADiskOfAnotherDriveMapRemembersNothing) {
  dir_.Write("A/pic.gif", "first");
  ASSERT_EQ(SearchFiles(disk_, "D:\\A\\*.GIF"), std::vector<std::string>{"PIC.GIF"});
  TempDir other;
  other.Write("A/PIC.GIF", "second");
  DosDisk other_disk(DrivesWith('D', other));
  // Both disks map D and are asked for the same DOS path, so a memory shared between them would
  // give one the other's file.
  EXPECT_EQ(Opened(other_disk, "D:\\A\\PIC.GIF"), "second");
  EXPECT_EQ(Opened("D:\\A\\PIC.GIF"), "first");
}

TEST_F(RememberedPathsTest, RefusedNamesAndMissingDrivesFailAsBefore) {
  dir_.Write("A/pic.gif", "x");
  ASSERT_EQ(SearchFiles(disk_, "D:\\A\\*.GIF"), std::vector<std::string>{"PIC.GIF"});
  const auto error_of = [this](std::string_view dos_path) {
    try {
      Opened(dos_path);
    } catch (const DosFailure& failure) {
      return failure.error();
    }
    // Stands for "nothing was thrown". None of the checks below expects this error, so a call that
    // wrongly succeeds fails its check.
    return DosError::kIllegalFunctionCall;
  };
  EXPECT_EQ(error_of("D:\\A\\P;C.GIF"), DosError::kBadFileName);
  EXPECT_EQ(error_of("Q:\\A\\PIC.GIF"), DosError::kDeviceUnavailable);
  EXPECT_EQ(error_of("D:\\NOPE\\X\\PIC.GIF"), DosError::kPathNotFound);
}

TEST_F(RememberedPathsTest, AnnouncingReadsNeverFails) {
  dir_.Write("A/PIC.GIF", std::string(5000, 'p'));
  dir_.MakeDir("A/DIR.GIF");
  // One range lies inside the 5000 bytes, one has a negative offset, and one starts at 1073741824,
  // far past the end.
  const ReadRange ranges[] = {{6, 4}, {-3501, 3500}, {1 << 30, 10}};
  // After the real file come a missing name, a directory, an unmapped drive and a refused
  // character. Opening such paths may fail, but announcing reads must stay silent.
  for (const char* dos_path : {"D:\\A\\PIC.GIF", "D:\\A\\NOPE.GIF", "D:\\A\\DIR.GIF", "Q:\\X.GIF", "D:\\A;B\\X"}) {
    SCOPED_TRACE(dos_path);
    FileTable files(disk_);
    EXPECT_NO_THROW(files.AnnounceReads(dos_path, ranges));
  }
  EXPECT_EQ(Opened("D:\\A\\PIC.GIF"), std::string(5000, 'p'));
}

// Names are asked for in listing order, with the read-ahead's further on,
// or in any order: each finds its own entry, and a name not among them,
// or not upper-cased, finds none.
TEST(RememberedHostNames, FoundInAnyOrder) {
  RememberedNames names;
  // In directory order, which is not the order of the names.
  for (int i = 99; i >= 0; --i) {
    const std::string host_name = "pic" + std::to_string(1000 + i) + ".gif";
    names.Add(UpperAscii(host_name), host_name);
  }
  PathMemory memory;
  // Neither the drive nor /nowhere has to exist, since lookups only compare the directory and the
  // name with what was stored.
  memory.RememberSearch({"Z:\\", "/nowhere", std::move(names)});
  const auto host_name = [&memory](std::string_view name) {
    const std::optional<std::string_view> found = memory.RememberedHostName("/nowhere", name);
    return found ? std::string(*found) : std::string("none");
  };
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    // Each round asks 32 names ahead and then for the current one: round 0 wants PIC1032 and
    // PIC1000, and round 68 wraps round to PIC1000. The names were added from 1099 downwards, so
    // these requests run against the stored order.
    EXPECT_EQ(host_name("PIC" + std::to_string(1000 + (i + 32) % 100) + ".GIF"),
              "pic" + std::to_string(1000 + (i + 32) % 100) + ".gif");
    EXPECT_EQ(host_name("PIC" + std::to_string(1000 + i) + ".GIF"), "pic" + std::to_string(1000 + i) + ".gif");
  }
  EXPECT_EQ(host_name("PIC1050.GIF"), "pic1050.gif");
  EXPECT_EQ(host_name("PIC1005.GIF"), "pic1005.gif");
  EXPECT_EQ(host_name("pic1005.gif"), "none");
  EXPECT_EQ(host_name("PIC1005A.GIF"), "none");
  EXPECT_EQ(host_name("PIC2000.GIF"), "none");
  EXPECT_EQ(memory.RememberedHostName("/elsewhere", "PIC1005.GIF"), std::nullopt);
  memory.ForgetSearch();
  EXPECT_EQ(host_name("PIC1005.GIF"), "none");
}

}  // namespace
}  // namespace kaplor::platform
