#include "platform/disk/dos_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/disk/dos_file_services.h"
#include "platform/disk/drives.h"
#include "platform/disk/planned_reads.h"
#include "platform/dos/dos_error.h"
#include "platform/read_ahead/host_file_services.h"
#include "platform/system/cpu_budget.h"
#include "test_support/drive_d.h"
#include "test_support/temp_dir.h"

namespace kaplor::platform {
namespace {

namespace fs = std::filesystem;
using test_support::ErrorOf;

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void MakeReadOnly(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

class DosFilesTest : public test_support::DriveDTest {
 protected:
  std::string AppendLine(std::string_view dos_path, std::string_view line) {
    FileTable files(disk_);
    files.OpenForAppending(1, dos_path);
    files.Write(1, Bytes(line));
    files.Close(1);
    return dir_.Read(fs::path(std::string(dos_path.substr(3))));
  }
};

TEST_F(DosFilesTest, ReadAtFillsZerosPastTheEnd) {
  dir_.Write("PIC.GIF", "ABC");
  FileTable files(disk_);
  ASSERT_EQ(files.OpenForReading(1, "D:\\pic.gif"), OpenOutcome::kOpened);
  EXPECT_EQ(files.Length(1), 3);
  std::string into(6, '\xff');
  files.ReadAt(1, 1, {reinterpret_cast<std::uint8_t*>(into.data()), into.size()});
  EXPECT_EQ(into, std::string("BC\0\0\0\0", 6));
  files.ReadAt(1, 100, {reinterpret_cast<std::uint8_t*>(into.data()), into.size()});
  EXPECT_EQ(into, std::string(6, '\0'));
}

TEST_F(DosFilesTest, MissingFileIsMissingAndNothingIsCreated) {
  FileTable files(disk_);
  EXPECT_EQ(files.OpenForReading(1, "D:\\NOPE.GIF"), OpenOutcome::kMissing);
  EXPECT_EQ(files.LowestFreeSlot(), 1);
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(DosFilesTest, FifoAndDirectoryAreMissingForReading) {
  MakeFifo("PIPE.GIF");
  dir_.MakeDir("SUB.GIF");
  FileTable files(disk_);
  // Returning at all shows the FIFO's open did not wait for a writer.
  EXPECT_EQ(files.OpenForReading(1, "D:\\PIPE.GIF"), OpenOutcome::kMissing);
  EXPECT_EQ(files.OpenForReading(1, "D:\\SUB.GIF"), OpenOutcome::kMissing);
  EXPECT_EQ(files.LowestFreeSlot(), 1);
}

TEST_F(DosFilesTest, FifoAndDirectoryAreRefusedForAppending) {
  MakeFifo("PIPE.TXT");
  dir_.MakeDir("SUB.TXT");
  FileTable files(disk_);
  EXPECT_EQ(ErrorOf([&] { files.OpenForAppending(1, "D:\\PIPE.TXT"); }), DosError::kPathFileAccessError);
  EXPECT_EQ(ErrorOf([&] { files.OpenForAppending(1, "D:\\SUB.TXT"); }), DosError::kPathFileAccessError);
}

TEST_F(DosFilesTest, AppendingContinuesAtTheTextEnd) {
  const std::string before_window(200, 'x');
  struct Case {
    const char* name;
    std::string existing;
    std::string expected;
  };
  const Case cases[] = {
      {"no Ctrl-Z: at the end", "A\r\n", "A\r\nB\r\n"},
      {"empty file", "", "B\r\n"},
      {"Ctrl-Z padding replaced", "A\r\n\x1a\x1a\x1a", "A\r\nB\r\n"},
      {"stray bytes after Ctrl-Z dropped", "A\r\n\x1aXYZ", "A\r\nB\r\n"},
      {"Ctrl-Z before the last 128 bytes stays", "A\x1a" + before_window, "A\x1a" + before_window + "B\r\n"},
      {"first Ctrl-Z within the last 128 bytes counts", "A\x1a" + before_window + "C\x1aY\x1aZ",
       "A\x1a" + before_window + "CB\r\n"},
      {"Ctrl-Z at the first of exactly 128 bytes", "\x1a" + std::string(127, 'x'), "B\r\n"},
      {"Ctrl-Z one byte before the last 128", "\x1a" + std::string(128, 'x'), "\x1a" + std::string(128, 'x') + "B\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("LIST.TXT", c.existing);
    EXPECT_EQ(AppendLine("D:\\LIST.TXT", "B\r\n"), c.expected);
  }
}

TEST_F(DosFilesTest, AppendingCreatesTheUpperCasedName) {
  FileTable files(disk_);
  files.OpenForAppending(1, "D:\\new.txt");
  files.Write(1, Bytes("L\r\n"));
  files.Close(1);
  EXPECT_EQ(dir_.Read("NEW.TXT"), "L\r\n");
  EXPECT_FALSE(fs::exists(dir_.path() / "new.txt"));
}

TEST_F(DosFilesTest, AppendingFindsAnExistingFileWithoutRegardToCase) {
  dir_.Write("list.txt", "A\r\n");
  AppendLine("D:\\LIST.TXT", "B\r\n");
  EXPECT_EQ(dir_.Read("list.txt"), "A\r\nB\r\n");
  EXPECT_FALSE(fs::exists(dir_.path() / "LIST.TXT"));
}

// Appending to the same name again is answered from memory: a file that has
// gone since is made anew, one that has turned into something else is refused.
TEST_F(DosFilesTest, AppendingAgainAfterTheFileChanged) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::string expected;  // the file after the second append, or "refused"
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}, "A\r\nB\r\n"},
      {"gone", [](const fs::path& p) { fs::remove(p); }, "B\r\n"},
      {"made read-only", [](const fs::path& p) { MakeReadOnly(p); }, "refused"},
      {"replaced by a directory",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_.path() / "LIST.TXT";
    fs::remove_all(path);
    FileTable files(disk_);
    files.OpenForAppending(1, "D:\\list.txt");
    files.Write(1, Bytes("A\r\n"));
    files.Close(1);
    c.change(path);
    try {
      files.OpenForAppending(1, "D:\\list.txt");
      files.Write(1, Bytes("B\r\n"));
      files.Close(1);
      EXPECT_EQ(dir_.Read("LIST.TXT"), c.expected);
    } catch (const DosFailure& failure) {
      EXPECT_EQ(failure.error(), DosError::kPathFileAccessError);
      EXPECT_EQ(c.expected, "refused");
    }
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  }
}

TEST_F(DosFilesTest, ReadOnlyFileIsRefusedEvenForRoot) {
  const fs::path path = dir_.Write("LIST.TXT", "A\r\n\x1a");
  MakeReadOnly(path);
  FileTable files(disk_);
  EXPECT_EQ(ErrorOf([&] { files.OpenForAppending(1, "D:\\LIST.TXT"); }), DosError::kPathFileAccessError);
  EXPECT_EQ(ErrorOf([&] { DeleteFiles(disk_, "D:\\LIST.TXT"); }), DosError::kPathFileAccessError);
  EXPECT_EQ(dir_.Read("LIST.TXT"), "A\r\n\x1a");
  EXPECT_EQ(files.LowestFreeSlot(), 1);
}

TEST_F(DosFilesTest, SlotsTakeTheLowestFree) {
  dir_.Write("A.GIF", "a");
  FileTable files(disk_);
  for (int slot = 1; slot <= 3; ++slot) {
    ASSERT_EQ(files.LowestFreeSlot(), slot);
    ASSERT_EQ(files.OpenForReading(slot, "D:\\A.GIF"), OpenOutcome::kOpened);
  }
  files.Close(2);
  EXPECT_EQ(files.LowestFreeSlot(), 2);
  EXPECT_EQ(ErrorOf([&] { files.OpenForReading(1, "D:\\A.GIF"); }), DosError::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorOf([&] { files.Write(2, Bytes("x")); }), DosError::kBadFileNameOrNumber);
  for (int slot = 1; slot <= 3; ++slot) files.Close(slot);
  EXPECT_EQ(files.LowestFreeSlot(), 1);
}

TEST_F(DosFilesTest, OpenFailures) {
  FileTable files(disk_);
  EXPECT_EQ(ErrorOf([&] { files.OpenForReading(1, "Q:\\A.GIF"); }), DosError::kDeviceUnavailable);
  EXPECT_EQ(ErrorOf([&] { files.OpenForReading(1, "D:\\NOPE\\A.GIF"); }), DosError::kPathNotFound);
  EXPECT_EQ(ErrorOf([&] { files.OpenForAppending(1, "D:\\A;B.TXT"); }), DosError::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { files.OpenForAppending(1, "D:\\*.TXT"); }), DosError::kBadFileName);
  EXPECT_EQ(files.LowestFreeSlot(), 1);
}

TEST_F(DosFilesTest, DeleteFilesRemovesEveryMatchingRegularFile) {
  dir_.Write("NODE1.TMP", "1");
  dir_.Write("node1.tmp", "2");
  dir_.Write("NODE2.TMP", "3");
  dir_.Write("KEEP.TXT", "k");
  dir_.MakeDir("DIR.TMP");
  DeleteFiles(disk_, "D:\\*.TMP");
  EXPECT_FALSE(fs::exists(dir_.path() / "NODE1.TMP"));
  EXPECT_FALSE(fs::exists(dir_.path() / "node1.tmp"));
  EXPECT_FALSE(fs::exists(dir_.path() / "NODE2.TMP"));
  EXPECT_TRUE(fs::exists(dir_.path() / "KEEP.TXT"));
  EXPECT_TRUE(fs::is_directory(dir_.path() / "DIR.TMP"));
  EXPECT_EQ(ErrorOf([&] { DeleteFiles(disk_, "D:\\*.TMP"); }), DosError::kFileNotFound);
}

TEST_F(DosFilesTest, DeleteFilesLeavesAllWhenOneIsReadOnly) {
  dir_.Write("A.TMP", "a");
  MakeReadOnly(dir_.Write("B.TMP", "b"));
  EXPECT_EQ(ErrorOf([&] { DeleteFiles(disk_, "D:\\*.TMP"); }), DosError::kPathFileAccessError);
  EXPECT_TRUE(fs::exists(dir_.path() / "A.TMP"));
  EXPECT_TRUE(fs::exists(dir_.path() / "B.TMP"));
}

// The descriptors the process holds and where they lead, from /proc.
std::vector<std::string> OpenDescriptors() {
  std::vector<std::string> targets;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code gone;  // the iterator's own descriptor is gone by now
    targets.push_back(fs::read_symlink(entry.path(), gone).string());
  }
  std::sort(targets.begin(), targets.end());
  return targets;
}

// Whether every descriptor leading into `directory` is closed at exec, as
// /proc/self/fdinfo shows it (flags in octal; 02000000 is close-on-exec).
bool AllIntoCloseOnExec(const fs::path& directory) {
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code gone;
    if (!fs::read_symlink(entry.path(), gone).string().starts_with(directory.string())) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    std::string field;
    std::string flags;
    while (info >> field && field != "flags:") {
    }
    info >> flags;
    if ((std::stoul(flags, nullptr, 8) & 02000000UL) == 0) return false;
  }
  return true;
}

// Holding directories, as a plan does, changes how files are reached, never
// what is found: the same outcomes as without, across directories, also for
// names the plan does not hold, and nothing left open once it ends.
TEST_F(DosFilesTest, HeldDirectoriesFindWhatAFreshLookFinds) {
  dir_.Write("A/one.gif", "one in A");
  dir_.Write("B/ONE.GIF", "one in B");
  dir_.Write("A/LIST.TXT", "old\x1A");
  dir_.MakeDir("A/SUB.GIF");
  MakeFifo("A/PIPE.TXT");
  const std::vector<std::string> before = OpenDescriptors();
  const read_ahead::HostFiles host = read_ahead::OpenHostFiles(disk_);
  DosFileServices& files = *host.files;
  PlannedReads& plan = *host.plan;
  const std::vector<std::string> no_names;
  plan.BeginPlan({"D:\\A\\", &no_names, {}});
  const auto read = [&files](std::string_view dos_path) {
    if (files.OpenForReading(2, dos_path) == OpenOutcome::kMissing) return std::string("missing");
    std::string bytes(static_cast<std::size_t>(files.Length(2)), '\0');
    files.ReadAt(2, 0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    files.Close(2);
    return bytes;
  };
  const std::pair<const char*, const char*> reads[] = {{"D:\\A\\ONE.GIF", "one in A"}, {"D:\\B\\ONE.GIF", "one in B"},
                                                       {"D:\\A\\ONE.GIF", "one in A"}, {"D:\\A\\SUB.GIF", "missing"},
                                                       {"D:\\A\\NONE.GIF", "missing"}, {"D:\\A\\PIPE.TXT", "missing"}};
  for (const auto& [dos_path, expected] : reads) {
    SCOPED_TRACE(dos_path);
    EXPECT_EQ(read(dos_path), expected);
  }
  for (const char* line : {"first\r\n", "second\r\n"}) {
    files.OpenForAppending(1, "D:\\A\\LIST.TXT");
    files.Write(1, Bytes(line));
    files.Close(1);
  }
  EXPECT_EQ(ErrorOf([&] { files.OpenForAppending(1, "D:\\A\\PIPE.TXT"); }), DosError::kPathFileAccessError);
  EXPECT_TRUE(AllIntoCloseOnExec(dir_.path()));
  plan.EndPlan();
  EXPECT_EQ(dir_.Read("A/LIST.TXT"), "oldfirst\r\nsecond\r\n");
  EXPECT_EQ(OpenDescriptors(), before);
}

// During a plan the file appended to stays open between appends; whatever
// happens to it meanwhile, the next append has the outcome a fresh open
// would have had.
TEST_F(DosFilesTest, AppendsDuringAPlanSeeWhatHappenedToTheFileMeanwhile) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::string expected;  // the file afterwards, or the error's name
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, "first\r\nsecond\r\n"},
      {"removed: made anew", [](const fs::path& file) { fs::remove(file); }, "second\r\n"},
      {"replaced by another file",
       [](const fs::path& file) {
         fs::remove(file);
         std::ofstream(file, std::ios::binary) << "other\r\n";
       },
       "other\r\nsecond\r\n"},
      {"written to by another", [](const fs::path& file) { std::ofstream(file, std::ios::app) << "more\r\n\x1a\x1a"; },
       "first\r\nmore\r\nsecond\r\n"},
      {"made read-only", [](const fs::path& file) { MakeReadOnly(file); }, "Path/File access error"},
  };
  const std::vector<std::string> names = {"A.GIF"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_.path() / "LIST.TXT";
    fs::remove(file);
    const read_ahead::HostFiles host = read_ahead::OpenHostFiles(disk_);
    DosFileServices& files = *host.files;
    PlannedReads& plan = *host.plan;
    plan.BeginPlan({"D:\\", &names, {}});
    files.OpenForAppending(2, "D:\\LIST.TXT");
    files.Write(2, Bytes("first\r\n"));
    files.Close(2);
    c.change(file);
    try {
      files.OpenForAppending(2, "D:\\LIST.TXT");
      files.Write(2, Bytes("second\r\n"));
      files.Close(2);
      plan.EndPlan();
      EXPECT_EQ(dir_.Read("LIST.TXT"), c.expected);
    } catch (const DosFailure& failure) {
      EXPECT_EQ(ErrorText(static_cast<int>(failure.error())), c.expected);
    }
    if (fs::exists(file)) fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  }
}

// The names of a plan read ahead give what opening them in their turn
// gives, also where a name is no regular file or has gone meanwhile. More
// names than are read ahead at once, so the buffers of names done are used
// again, and files shorter than a stretch among them: what such a read
// leaves is zeros, never bytes of an earlier file.
TEST_F(DosFilesTest, NamesReadAheadGiveWhatTheirOwnOpenGives) {
  std::vector<std::string> names;
  const auto is_short = [](std::size_t i) { return i % 7 == 3; };
  for (std::size_t i = 0; i < 300; ++i) {
    const std::string name = "P" + std::to_string(100 + i) + ".GIF";
    names.push_back(name);
    const std::string fill(5000, static_cast<char>('a' + i % 26));
    if (i != 10 && i != 11) dir_.Write(name, is_short(i) ? std::string("zz") : fill + name);
  }
  dir_.MakeDir("P110.GIF");
  MakeFifo("P111.GIF");
  const std::vector<ReadRange> ranges = {{0, 4}, {-9, 8}};
  const read_ahead::HostFiles host = read_ahead::OpenHostFiles(disk_);
  DosFileServices& files = *host.files;
  PlannedReads& plan = *host.plan;
  plan.BeginPlan({"D:\\", &names, ranges});
  // Removed once the plan has begun: a worker may have opened it before the
  // removal (then it reads as a file removed just after its open does) or
  // not (then it is missing); both are what an open in its turn could give.
  fs::remove(dir_.path() / "P150.GIF");
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const OpenOutcome outcome = plan.OpenPlanned(3, i);
    if (i == 50 && outcome == OpenOutcome::kMissing) continue;
    const bool gone = i == 10 || i == 11;
    ASSERT_EQ(outcome, gone ? OpenOutcome::kMissing : OpenOutcome::kOpened);
    if (gone) continue;
    std::string head(4, '\0');
    files.ReadAt(3, 0, {reinterpret_cast<std::uint8_t*>(head.data()), head.size()});
    if (is_short(i)) {
      EXPECT_EQ(files.Length(3), 2);
      EXPECT_EQ(head, std::string("zz\0\0", 4));
    } else {
      ASSERT_EQ(files.Length(3), 5008);
      std::string tail(8, '\0');
      files.ReadAt(3, 5008 - 9, {reinterpret_cast<std::uint8_t*>(tail.data()), tail.size()});
      EXPECT_EQ(head, std::string(4, static_cast<char>('a' + i % 26)));
      EXPECT_EQ(tail, std::string(1, static_cast<char>('a' + i % 26)) + names[i].substr(0, 7));
    }
    files.Close(3);
  }
  plan.EndPlan();
}

// The plan's work, done by whichever thread read a name, makes of it what it
// makes of the name opened in its turn; a name that is no regular file, or
// is gone, is never worked on and opens as it would. Whether a name was
// worked on ahead depends on the threads: either way the text is the same.
TEST_F(DosFilesTest, WorkOnNamesReadAheadIsTheWorkOnTheirOwnOpen) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 200; ++i) {
    names.push_back("W" + std::to_string(100 + i) + ".GIF");
    if (i != 20 && i != 21 && i != 22) dir_.Write(names.back(), std::string(100 + i, 'w') + names.back());
  }
  dir_.MakeDir("W120.GIF");
  MakeFifo("W121.GIF");
  const std::vector<ReadRange> ranges = {{0, 2}, {-8, 8}};
  const auto text = [](std::int64_t length, std::string_view head, std::string_view tail) {
    return std::to_string(length) + ":" + std::string(head) + ":" + std::string(tail);
  };
  const read_ahead::HostFiles host = read_ahead::OpenHostFiles(disk_);
  host.plan->BeginPlan({"D:\\", &names, ranges, [&text](const PlannedBytes& read) {
                          const auto chars = [](const std::vector<std::uint8_t>& bytes) {
                            return std::string(bytes.begin(), bytes.end());
                          };
                          return text(read.length, chars(read.stretches[0]), chars(read.stretches[1]));
                        }});
  std::size_t worked_ahead = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const bool gone = i >= 20 && i <= 22;
    const std::string expected = gone ? "missing" : text(static_cast<std::int64_t>(108 + i), "ww", names[i]);
    if (std::optional<std::string> worked = host.plan->TakeWorked(i)) {
      EXPECT_EQ(*worked, expected);
      ++worked_ahead;
      continue;
    }
    if (host.plan->OpenPlanned(4, i) == OpenOutcome::kMissing) {
      EXPECT_EQ(expected, "missing");
      continue;
    }
    const std::int64_t length = host.files->Length(4);
    std::string head(2, '\0');
    std::string tail(8, '\0');
    host.files->ReadAt(4, 0, {reinterpret_cast<std::uint8_t*>(head.data()), head.size()});
    host.files->ReadAt(4, length - 8, {reinterpret_cast<std::uint8_t*>(tail.data()), tail.size()});
    host.files->Close(4);
    EXPECT_EQ(text(length, head, tail), expected);
  }
  host.plan->EndPlan();
  std::cout << worked_ahead << " of " << names.size() << " names worked on ahead\n";
  // Where threads read ahead, each regular file's work is done by the
  // thread that read it, the plan's own included: none is left to its turn.
  if (UsableCores() < 2) GTEST_SKIP() << "one core to run on: nothing is read ahead, by design";
  EXPECT_EQ(worked_ahead, names.size() - 3) << "a regular file was left to its turn";
}

// The plan's thread never waits for a worker while a name is left that no
// worker has begun: here every worker that begins the work on a name is held
// in it until every name's work has begun, so the plan's thread must read
// and work on all the others itself (a thread that waited for a worker to
// take a name would wait until the hold gave up). Which names the workers
// get to is theirs to race for; the texts are the same either way.
TEST_F(DosFilesTest, ThePlansThreadDoesWhatNoWorkerHasBegun) {
  constexpr std::size_t kNames = 40;  // all of them queued at once
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kNames; ++i) {
    names.push_back("H" + std::to_string(100 + i) + ".GIF");
    dir_.Write(names.back(), std::string(50, 'h') + names.back());
  }
  const std::thread::id plans_thread = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable all_begun;
  std::size_t begun = 0;
  std::size_t held = 0;
  bool gave_up = false;
  const auto work = [&](const PlannedBytes& read) {
    std::unique_lock lock(mutex);
    if (++begun == kNames) all_begun.notify_all();
    if (std::this_thread::get_id() != plans_thread) {
      ++held;
      if (!all_begun.wait_for(lock, std::chrono::seconds(20), [&] { return begun == kNames || gave_up; })) {
        gave_up = true;
        all_begun.notify_all();
      }
    }
    return std::string(read.stretches[0].begin(), read.stretches[0].end());
  };
  const read_ahead::HostFiles host = read_ahead::OpenHostFiles(disk_);
  host.plan->BeginPlan({"D:\\", &names, {{-8, 8}}, work});
  for (std::size_t i = 0; i < kNames; ++i) {
    SCOPED_TRACE(names[i]);
    // On one core nothing is read ahead: each name is opened in its turn.
    std::optional<std::string> worked = host.plan->TakeWorked(i);
    if (!worked) {
      ASSERT_EQ(host.plan->OpenPlanned(4, i), OpenOutcome::kOpened);
      worked = std::string(8, '\0');
      host.files->ReadAt(4, host.files->Length(4) - 8, {reinterpret_cast<std::uint8_t*>(worked->data()), 8});
      host.files->Close(4);
      const std::lock_guard lock(mutex);
      ++begun;
    }
    EXPECT_EQ(*worked, names[i].substr(0, 8));
  }
  host.plan->EndPlan();
  const std::lock_guard lock(mutex);
  EXPECT_FALSE(gave_up) << "the plan's thread waited while a name was left";
  EXPECT_EQ(begun, kNames);
  std::cout << held << " of " << kNames << " names worked on by workers\n";
}

}  // namespace
}  // namespace kaplor::platform
