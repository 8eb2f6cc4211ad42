// Every call the host layer makes to the system, failed in turn: a clean run
// of each mode counts the calls of the program built with failures on
// demand, then each call is failed by itself (EIO; ENOSPC too for writes,
// truncations and closes). Whatever fails, the run ends by itself with 0,
// 1 (a failed import) or 255, shows the error report with 255, never
// changes the catalogue or a picture, leaves only whole pictures' lines in
// a listing, and never reports as a success a run that did less than the
// clean one.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>

#include "fault_support.h"
#include "harness.h"

namespace kaplor::e2e {
namespace {

namespace fs = std::filesystem;
using fault::DescriptionOf;
using fault::MakePicture;

struct Mode {
  const char* name;
  std::vector<std::string> args;
  std::string directory;
  std::string input;
};

// Two areas, pictures with and without descriptions, a stale work file, a
// stand-in command processor.
void MakeBoard(const TempBoard& board) {
  board.Put("WC/FILEAREA.DAT", FileAreaCatalogue({{.name = "Pictures", .paths = {"C:\\PICS\\"}},
                                                  {.name = "More", .paths = {"C:\\MORE\\", "C:\\NONE\\"}}}));
  board.Put("WC/KAPLOR.TMP", "Left by an interrupted run\r\n");
  board.Put("PICS/A.GIF", MakePicture(640, 480, {"The first picture", "Two lines"}));
  board.Put("PICS/B.GIF", std::string("GIF89a") + std::string(5000, 'x'));
  board.Put("PICS/C.GIF", MakePicture(320, 200, {"The third picture"}));
  board.Put("MORE/D.GIF", MakePicture(16, 16, {"In the second area"}));
  board.PutStandInComspec("BIN/COMSPEC");
}

// What a run leaves on the drive: every file's bytes, by path (but for the
// stand-in, which names its own board).
std::map<std::string, std::string> Files(const TempBoard& board) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(board.Root())) {
    if (!entry.is_regular_file() || entry.path().parent_path().filename() == "BIN") continue;
    files[fs::relative(entry.path(), board.Root()).string()] = ReadHostFile(entry.path());
  }
  return files;
}

// Listings the runs may write, each of whole pictures' lines only.
const std::vector<std::string>& CleanListings() {
  static const std::vector<std::string> listings = {
      DescriptionOf("A.GIF", 640, 480, {"The first picture", "Two lines"}) +
          DescriptionOf("C.GIF", 320, 200, {"The third picture"}),
      DescriptionOf("D.GIF", 16, 16, {"In the second area"}),
      DescriptionOf("A.GIF", 640, 480, {"The first picture", "Two lines"}),
  };
  return listings;
}

// Whether the text is a run of whole pictures' lines of a clean listing.
bool IsWholePicturesOf(const std::string& text) {
  for (const std::string& listing : CleanListings()) {
    if (!listing.starts_with(text)) continue;
    if (text.size() == listing.size() || listing[text.size()] != ' ') return true;
  }
  return false;
}

struct Outcome {
  RunResult run;
  std::map<std::string, std::string> files;
  std::vector<CommandProcessorRun> imports;
};

Outcome RunOnce(const Mode& mode, const std::vector<std::string>& fault_env) {
  TempBoard board;
  MakeBoard(board);
  const std::string comspec = board.PathOf("BIN/COMSPEC").string();
  Outcome outcome;
  outcome.run = RunKaplor(board, mode.args,
                          {.directory = mode.directory,
                           .comspec = comspec,
                           .input = mode.input,
                           .binary = KAPLOR_FAULTS_BINARY,
                           .extra_env = fault_env});
  outcome.files = Files(board);
  outcome.imports = board.CommandProcessorRuns();
  return outcome;
}

std::vector<std::string> CallKinds(const Mode& mode) {
  const fs::path log = fs::temp_directory_path() / ("kaplor-calls-" + std::to_string(getpid()) + "-" + mode.name);
  fs::remove(log);
  RunOnce(mode, {"KAPLOR_FAULT_LOG=" + log.string()});
  std::ifstream in(log);
  std::vector<std::string> kinds;
  for (std::string line; std::getline(in, line);) kinds.push_back(line);
  fs::remove(log);
  return kinds;
}

// The paths whose bytes differ, or that only one of the two has.
std::string DifferentFiles(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string different;
  for (const auto& [path, bytes] : a) {
    if (!b.count(path) || b.at(path) != bytes) different += path + " ";
  }
  for (const auto& [path, bytes] : b) {
    if (!a.count(path)) different += path + " ";
  }
  return different;
}

bool SameImports(const std::vector<CommandProcessorRun>& a, const std::vector<CommandProcessorRun>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].args != b[i].args || a[i].listing != b[i].listing) return false;
  }
  return true;
}

void CheckOutcome(const Outcome& clean, const Outcome& faulty, const std::string& kind) {
  EXPECT_EQ(faulty.run.problem, "");
  const int status = faulty.run.exit_status;
  ASSERT_TRUE(status == 0 || status == 1 || status == 255) << "exit status " << status;
  // An error report names its cause on standard error, in one line; a run
  // that survives writes nothing there but its closing line, or, where a
  // read or write on the link to the command processor's keeper failed,
  // the failed import's line.
  if (status == 255) {
    EXPECT_TRUE(faulty.run.errors.starts_with("kaplor: ") && Count(faulty.run.errors, "\n") == 1) << faulty.run.errors;
  } else if (status == 1) {
    EXPECT_TRUE(kind == "read" || kind == "write") << kind;
    EXPECT_TRUE(faulty.run.errors.starts_with("kaplor: area ") && Count(faulty.run.errors, "\n") == 1 &&
                faulty.run.errors.find(" failed: ") != std::string::npos)
        << faulty.run.errors;
  } else {
    EXPECT_EQ(faulty.run.errors, "") << "terminated?";
  }
  if (status == 255 && kind != "screen") {
    EXPECT_TRUE(FinalErrorReport(faulty.run.output)) << faulty.run.output;
  }
  for (const auto& [path, bytes] : clean.files) {
    if (path.ends_with(".GIF") || path.ends_with("FILEAREA.DAT")) {
      EXPECT_TRUE(faulty.files.count(path) && faulty.files.at(path) == bytes) << path << " changed";
    }
  }
  for (const CommandProcessorRun& import : faulty.imports) {
    // A failure while the run waits for its import ends the import with the
    // run, or, on the link to the keeper, as a failed import, maybe before
    // the stand-in has taken the listing.
    if (!import.listing) {
      EXPECT_TRUE(status == 255 || status == 1) << "an import that ended without its listing";
      continue;
    }
    EXPECT_TRUE(IsWholePicturesOf(*import.listing)) << "imported: " << *import.listing;
  }
  for (const char* path : {"WC/KAPLOR.TMP", "PICS/LIST.TXT"}) {
    if (!faulty.files.count(path)) continue;
    const std::string& text = faulty.files.at(path);
    if (text == "Left by an interrupted run\r\n") continue;
    EXPECT_TRUE(IsWholePicturesOf(text)) << path << ": " << text;
  }
  // Keys that cannot be read end the input, which ends a run early by
  // design; every other failure that the run survives must change nothing.
  if (status == 0 && kind != "keys") {
    EXPECT_EQ(DifferentFiles(faulty.files, clean.files), "") << "a failure reported as success";
    EXPECT_TRUE(SameImports(faulty.imports, clean.imports)) << "a failure reported as success";
  }
}

void FailEveryCallInTurn(const Mode& mode) {
  const Outcome clean = RunOnce(mode, {});
  ASSERT_EQ(clean.run.exit_status, 0) << clean.run.output;
  std::vector<std::string> kinds = CallKinds(mode);
  ASSERT_FALSE(kinds.empty()) << "no call was counted";
  // The threads that read ahead: a failure of theirs is met again, in its
  // turn, by the program's own thread, so the run must do all it did.
  const auto ahead = std::ranges::count_if(kinds, [](const std::string& kind) { return kind.starts_with("ahead "); });
  std::erase_if(kinds, [](const std::string& kind) { return kind.starts_with("ahead "); });
  for (long n = 1; n <= ahead; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " of the threads reading ahead fails");
    const Outcome faulty = RunOnce(mode, {"KAPLOR_FAULT_AHEAD_AT=" + std::to_string(n)});
    EXPECT_EQ(faulty.run.exit_status, 0);
    CheckOutcome(clean, faulty, "ahead");
    if (::testing::Test::HasFatalFailure()) return;
  }
  int runs = 0;
  int survived = 0;
  for (std::size_t n = 1; n <= kinds.size(); ++n) {
    const std::string& kind = kinds[n - 1];
    std::vector<int> errors = {EIO};
    if (kind == "write" || kind == "close" || kind == "truncate") errors.push_back(ENOSPC);
    for (const int error : errors) {
      SCOPED_TRACE("call " + std::to_string(n) + " (" + kind + ") fails with errno " + std::to_string(error));
      const Outcome faulty =
          RunOnce(mode, {"KAPLOR_FAULT_AT=" + std::to_string(n), "KAPLOR_FAULT_ERRNO=" + std::to_string(error)});
      CheckOutcome(clean, faulty, kind);
      ++runs;
      if (faulty.run.exit_status == 0) ++survived;
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  std::cout << mode.name << ": " << kinds.size() << " calls and " << ahead << " read ahead, " << runs
            << " failed runs, " << survived << " of them ended with status 0\n";
}

TEST(FaultInjection, EveryCallOfAllAreas) { FailEveryCallInTurn({"ALL", {"ALL"}, "WC", "xxx"}); }
TEST(FaultInjection, EveryCallOfOneArea) { FailEveryCallInTurn({"A=1", {"A=1"}, "WC", ""}); }
TEST(FaultInjection, EveryCallOfOneFile) { FailEveryCallInTurn({"file", {"C:\\PICS\\A.GIF"}, "WC", ""}); }
// An output that cannot be opened brings a fresh prompt, so the name is
// typed twice.
TEST(FaultInjection, EveryCallOfTheCurrentDirectory) {
  FailEveryCallInTurn({"CDROM", {"CDROM"}, "PICS", "LIST.TXT\rLIST.TXT\r"});
}

// A signal whose handler does not restart calls interrupts whatever call is
// under way (EINTR). Every call of a run interrupted once, on the program's
// thread and the threads reading ahead alike, is made again, and the run
// ends exactly as without: the same screen, files, imports and status.
TEST(FaultInjection, EveryCallInterruptedOnceEndsAsWithout) {
  const Mode modes[] = {{"ALL", {"ALL"}, "WC", "xxx"},
                        {"A=1", {"A=1"}, "WC", ""},
                        {"file", {"C:\\PICS\\A.GIF"}, "WC", ""},
                        {"CDROM", {"CDROM"}, "PICS", "LIST.TXT\r"}};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    const Outcome clean = RunOnce(mode, {});
    const Outcome interrupted = RunOnce(mode, {"KAPLOR_FAULT_INTERRUPT=1"});
    EXPECT_EQ(interrupted.run.problem, "");
    EXPECT_EQ(interrupted.run.exit_status, clean.run.exit_status);
    EXPECT_EQ(interrupted.run.output, clean.run.output);
    EXPECT_EQ(interrupted.run.errors, clean.run.errors);
    EXPECT_EQ(DifferentFiles(interrupted.files, clean.files), "");
    EXPECT_TRUE(SameImports(interrupted.imports, clean.imports));
  }
}

// The same on a terminal, where the key mode, the polls of the keyboard and
// the screen's writes are interrupted too.
TEST(FaultInjection, EveryCallOfATerminalRunInterruptedOnceEndsAsWithout) {
  TempBoard board;
  MakeBoard(board);
  const PtyResult run =
      RunKaplorOnPty(board, {"CDROM"}, {{std::string(kPromptText), "LIST.TXT\r"}},
                     {.directory = "PICS", .binary = KAPLOR_FAULTS_BINARY, .extra_env = {"KAPLOR_FAULT_INTERRUPT=1"}});
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.mode_restored) << run.mode_difference;
  EXPECT_TRUE(run.key_mode_at_first_step);
  EXPECT_EQ(ReadHostFile(board.PathOf("PICS/LIST.TXT")), CleanListings()[0]);
}

// The program's own calls, which KAPLOR_FAULT_AT counts, come in the same
// order in every run, however the reads ahead fall between its thread and
// the workers: what its thread reads ahead itself is counted as reading
// ahead. Enough pictures in one directory for the threads to share them;
// the runs after the first are compared, since the first finds the board as
// it was made (no work file was ever made and deleted there). Reads are
// left out, since one that finds its bytes not in memory is made twice; and
// one core is passed over, since nothing is read ahead there, and a disk
// that made reads wait is given hints, calls of their own.
TEST(FaultInjection, TheProgramsOwnCallsAreTheSameInEveryRun) {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
  if (CPU_COUNT(&cores) < 2) GTEST_SKIP() << "nothing is read ahead on one core";
  TempBoard board;
  board.Put("WC/FILEAREA.DAT", FileAreaCatalogue({{.name = "Pictures", .paths = {"C:\\PICS\\"}}}));
  for (int i = 0; i < 300; ++i) {
    const std::string name = "P" + std::to_string(1000 + i) + ".GIF";
    board.Put("PICS/" + name, i % 3 == 0 ? std::string("GIF89a") + std::string(5000, 'x')
                                         : MakePicture(640, 480, {"Picture " + std::to_string(i)}));
  }
  board.PutStandInComspec("BIN/COMSPEC");
  const std::string comspec = board.PathOf("BIN/COMSPEC").string();
  std::vector<std::string> first;  // of the second run
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const fs::path log = fs::temp_directory_path() / ("kaplor-own-calls-" + std::to_string(getpid()));
    fs::remove(log);
    const RunResult result = RunKaplor(board, {"A=1"},
                                       {.directory = "WC",
                                        .comspec = comspec,
                                        .binary = KAPLOR_FAULTS_BINARY,
                                        .extra_env = {"KAPLOR_FAULT_LOG=" + log.string()}});
    ASSERT_EQ(result.exit_status, 0) << result.output;
    std::ifstream in(log);
    std::vector<std::string> own;
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("ahead ") && line != "read") own.push_back(line);
    }
    fs::remove(log);
    if (run <= 1) {
      first = own;
      continue;
    }
    const auto [differs, in_first] = std::ranges::mismatch(own, first);
    const auto at = static_cast<std::size_t>(differs - own.begin());
    EXPECT_TRUE(differs == own.end() && in_first == first.end())
        << "call " << at + 1 << " is " << (differs == own.end() ? "none" : *differs) << ", not "
        << (in_first == first.end() ? "none" : *in_first) << " (" << own.size() << " calls, not " << first.size()
        << ")";
  }
}

}  // namespace
}  // namespace kaplor::e2e
