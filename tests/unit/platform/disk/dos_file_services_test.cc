// This host's file services and the disk in memory the tests of the layers
// above run on, given the same files and asked the same things: each answer
// is written out, and both must give it, or the fake would let those tests
// pass on a disk that behaves otherwise. A plan is read by this host's
// reader ahead on the one, by names opened in their turn on the other.
#include "platform/disk/dos_file_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/planned_reads.h"
#include "platform/dos/dos_error.h"
#include "platform/read_ahead/host_file_services.h"
#include "test_support/fake_dos_disk.h"
#include "test_support/temp_dir.h"

namespace kaplor::platform {
namespace {

// Fills a temporary directory and a fake disk from one list of these entries, runs each case of a
// table against both, and compares the results with a single expected text. The helpers below
// reduce whatever a case does to one string: names are sorted and joined, file contents are
// prefixed with their length, and a DOS failure becomes its error number. Both disks are built
// anew for each case, so a case may append or delete without disturbing the next.
struct DiskFile {
  std::string dos_path;  // below C:\, upper case
  std::string bytes;
  bool read_only = false;
};

// C: is a fresh directory; the run's current directory is C:\BBS.
class HostDisk {
 public:
  // The members must be built in their declared order: the drive map needs the directory's path,
  // and the host services are opened on the finished disk. The BBS directory itself is made only
  // afterwards, in the body.
  explicit HostDisk(const std::vector<DiskFile>& files)
      : disk_(Drives(dir_), (dir_.path() / "BBS").string()), host_(read_ahead::OpenHostFiles(disk_)) {
    dir_.MakeDir("BBS");
    for (const DiskFile& file : files) {
      // Drops the three characters of the drive prefix, so C:\GIFS\A.GIF becomes GIFS/A.GIF once
      // the separators are turned.
      std::string relative = file.dos_path.substr(3);
      std::replace(relative.begin(), relative.end(), '\\', '/');
      const auto path = dir_.Write(relative, file.bytes);
      // The mode changes after the write, since a file already read-only could not be filled by an
      // ordinary user.
      if (file.read_only) chmod(path.c_str(), 0444);
    }
  }
  DosFileServices& services() { return *host_.files; }
  PlannedReads& plan() { return *host_.plan; }

 private:
  static DriveMap Drives(const test_support::TempDir& dir) {
    DriveMap drives;
    drives.Map('C', dir.path().string());
    return drives;
  }

  // Declared first and so destroyed last: the directory outlives the disk and the host services
  // that work in it.
  test_support::TempDir dir_;
  DosDisk disk_;
  read_ahead::HostFiles host_;
};

// Turns a thrown DosFailure into text such as "error 76", so failures and results share one
// expected column. Any other exception passes through and fails the test.
std::string Outcome(const std::function<std::string()>& action) {
  try {
    return action();
  } catch (const DosFailure& failure) {
    return "error " + std::to_string(static_cast<int>(failure.error()));
  }
}

std::string Names(std::vector<std::string> names) {
  // The host's directory order is its own; the set is what must agree.
  std::sort(names.begin(), names.end());
  // Each name is followed by a space, the last one too, and no names give an empty string.
  std::string joined;
  for (const std::string& name : names) joined += name + " ";
  return joined;
}

// Gives the file's length, a colon and then exactly size bytes from its start, so a size above the
// length also shows what lies past the end. A failed open throws out to Outcome; a missing file
// returns early, with no slot to close.
std::string ReadAll(DosFileServices& files, std::string_view dos_path, std::size_t size) {
  const int slot = files.LowestFreeSlot();
  if (files.OpenForReading(slot, dos_path) == OpenOutcome::kMissing) return "missing";
  // The filler is not zero, so bytes that ReadAt left untouched would show up instead of passing
  // for the zeros expected past the end.
  std::vector<std::uint8_t> bytes(size, 0xEE);
  files.ReadAt(slot, 0, bytes);
  const std::int64_t length = files.Length(slot);
  files.Close(slot);
  return std::to_string(length) + ":" + std::string(bytes.begin(), bytes.end());
}

std::string Append(DosFileServices& files, std::string_view dos_path, std::string_view text) {
  const int slot = files.LowestFreeSlot();
  files.OpenForAppending(slot, dos_path);
  files.Write(slot, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  files.Close(slot);
  // The file is read back through a new open after the close. With 24 bytes asked for, a file of
  // 10 bytes shows 14 zeros, and one of 130 shows only its first 24.
  return ReadAll(files, dos_path, 24);
}

const std::string kTextEnd = "\x1a";

TEST(DosFileServices, TheDiskInMemoryAnswersAsThisHostsDisk) {
  // LONG.TXT has 129 bytes with its Ctrl-Z at offset 0, one byte before the last 128, so appending
  // "N" gives 130 bytes and keeps the Ctrl-Z.
  const std::vector<DiskFile> disk = {
      {"C:\\GIFS\\A.GIF", "abc"},
      {"C:\\GIFS\\AB.GIF", "ab"},
      {"C:\\GIFS\\B.JPG", "b"},
      {"C:\\GIFS\\.HIDDEN.GIF", "h"},
      {"C:\\GIFS\\LOCKED.GIF", "l", true},
      {"C:\\BBS\\KAPLOR.2", "OLD\r\n" + kTextEnd + kTextEnd},
      {"C:\\BBS\\PLAIN.TXT", "OLD\r\n"},
      {"C:\\BBS\\LONG.TXT", kTextEnd + std::string(128, 'A')},
  };
  // A case asks the files alone, or the files and the plan's reader.
  struct Case {
    const char* name;
    std::function<std::string(DosFileServices&)> action;
    std::string expected;
    // Empty by default, so rows that need only the files can leave it out; rows that use it set
    // action to nullptr.
    std::function<std::string(DosFileServices&, PlannedReads&)> planned{};
  };
  const Case cases[] = {
      {"search: DOS matching, hidden names passed over",
       [](DosFileServices& f) { return Names(f.SearchFiles("C:\\GIFS\\*.GIF")); }, "A.GIF AB.GIF LOCKED.GIF "},
      {"search: ? at the end of a part matches nothing",
       [](DosFileServices& f) { return Names(f.SearchFiles("c:/gifs/A?.GIF")); }, "A.GIF AB.GIF "},
      {"search: a missing directory has no names",
       [](DosFileServices& f) { return Names(f.SearchFiles("C:\\NONE\\*.GIF")); }, ""},
      {"search: a refused name", [](DosFileServices& f) { return Names(f.SearchFiles("C:\\GIFS\\A+.GIF")); },
       "error 64"},
      {"first file", [](DosFileServices& f) { return f.FindFirstFile("C:\\GIFS\\B.*"); }, "B.JPG"},
      {"read: past the end reads zeros", [](DosFileServices& f) { return ReadAll(f, "C:\\GIFS\\A.GIF", 5); },
       std::string("3:abc\0\0", 7)},
      {"read: a missing file", [](DosFileServices& f) { return ReadAll(f, "C:\\GIFS\\NO.GIF", 1); }, "missing"},
      {"read: a missing directory", [](DosFileServices& f) { return ReadAll(f, "C:\\NONE\\A.GIF", 1); }, "error 76"},
      {"append: Ctrl-Z padding replaced", [](DosFileServices& f) { return Append(f, "KAPLOR.2", "NEW\r\n"); },
       "10:OLD\r\nNEW\r\n" + std::string(14, '\0')},
      {"append: at the end without Ctrl-Z", [](DosFileServices& f) { return Append(f, "PLAIN.TXT", "NEW\r\n"); },
       "10:OLD\r\nNEW\r\n" + std::string(14, '\0')},
      {"append: a Ctrl-Z before the last 128 bytes is text",
       [](DosFileServices& f) { return Append(f, "LONG.TXT", "N"); }, "130:" + kTextEnd + std::string(23, 'A')},
      {"append: a new file in the current directory",
       [](DosFileServices& f) {
         // Held in a variable so that the append is done before the search: the operands of + have
         // no fixed order between them.
         const std::string read = Append(f, "new.txt", "NEW");
         return read + "|" + Names(f.SearchFiles("C:\\BBS\\N*.*"));
       },
       "3:NEW" + std::string(21, '\0') + "|NEW.TXT "},
      {"append: a read-only file", [](DosFileServices& f) { return Append(f, "C:\\GIFS\\LOCKED.GIF", "x"); },
       "error 75"},
      {"append: a missing directory", [](DosFileServices& f) { return Append(f, "C:\\NONE\\X.TXT", "x"); }, "error 76"},
      {"delete: every match",
       [](DosFileServices& f) {
         f.DeleteFiles("C:\\GIFS\\A*.GIF");
         return Names(f.SearchFiles("C:\\GIFS\\*.*"));
       },
       "B.JPG LOCKED.GIF "},
      {"delete: a read-only match keeps them all",
       [](DosFileServices& f) {
         // The failure is caught here rather than by the outer Outcome, so the search can still
         // run and show that nothing was deleted.
         const std::string outcome = Outcome([&] {
           f.DeleteFiles("C:\\GIFS\\*.GIF");
           return std::string();
         });
         return outcome + "|" + Names(f.SearchFiles("C:\\GIFS\\*.GIF"));
       },
       "error 75|A.GIF AB.GIF LOCKED.GIF "},
      {"delete: no match",
       [](DosFileServices& f) {
         f.DeleteFiles("C:\\GIFS\\*.PNG");
         // Reached only if the delete did not fail; the empty text then differs from the expected
         // error.
         return std::string();
       },
       "error 53"},
      {"current directory", [](DosFileServices& f) { return f.CurrentDirectory(); }, "C:\\BBS"},
      {"planned names opened by their place", nullptr, "2 missing 3 ",
       [](DosFileServices& f, PlannedReads& p) {
         // The plan is given a pointer to this vector, so the names are declared before it and
         // outlive it.
         const std::vector<std::string> names = {"A.GIF", "GONE.GIF", "AB.GIF"};
         ScopedPlan plan(p, {"C:\\GIFS\\", &names, {{0, 2}}});
         std::string opened;
         // Places are asked for from last to first, so an answer that merely followed the order of
         // the calls would differ: AB.GIF has length 2, GONE.GIF is missing, A.GIF has length 3.
         for (const std::size_t position : {std::size_t{2}, std::size_t{1}, std::size_t{0}}) {
           const int slot = f.LowestFreeSlot();
           if (p.OpenPlanned(slot, position) == OpenOutcome::kMissing) {
             opened += "missing ";
             continue;
           }
           opened += std::to_string(f.Length(slot)) + " ";
           f.Close(slot);
         }
         plan.Finish();
         return opened;
       }},
      {"a planned open past the plan", nullptr, "error 5",
       [](DosFileServices&, PlannedReads& p) {
         const std::vector<std::string> names = {"A.GIF"};
         // One name makes 0 the only valid place, so the open at 1 is the first past the end.
         ScopedPlan plan(p, {"C:\\GIFS\\", &names, {}});
         return std::to_string(static_cast<int>(p.OpenPlanned(1, 1)));
       }},
      {"a planned open without a plan", nullptr, "error 5",
       [](DosFileServices&, PlannedReads& p) { return std::to_string(static_cast<int>(p.OpenPlanned(1, 0))); }},
      {"nothing worked ahead without a plan", nullptr, "error 5",
       [](DosFileServices&, PlannedReads& p) { return p.TakeWorked(0).value_or("none"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostDisk host(disk);
    testing::FakeDosDisk fake;
    for (const DiskFile& file : disk) {
      fake.Put(file.dos_path, file.bytes,
               file.read_only ? testing::FakeDosDisk::Attribute::kReadOnly : testing::FakeDosDisk::Attribute::kNormal);
    }
    // Gives the fake the same planned interface as the host's reader, so one case can be asked of
    // both.
    InTurnReads in_turn(fake);
    const auto ask = [&c](DosFileServices& files, PlannedReads& plan) {
      // Exactly one of the two functions is set in each row, and calling an empty std::function
      // would throw something Outcome does not catch.
      return Outcome([&] { return c.action ? c.action(files) : c.planned(files, plan); });
    };
    // EXPECT rather than ASSERT, so the fake is still asked when the host's answer is wrong, and a
    // failure shows whether one or both disagree.
    EXPECT_EQ(ask(host.services(), host.plan()), c.expected) << "this host";
    EXPECT_EQ(ask(fake, in_turn), c.expected) << "in memory";
  }
}

}  // namespace
}  // namespace kaplor::platform
