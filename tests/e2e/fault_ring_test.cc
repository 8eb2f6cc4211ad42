// Reads ahead on a cold disk go to io_uring: the program built with
// failures on demand makes every read from memory decline (as on a disk the
// reads wait for), so the workers turn to their rings after the first
// pictures. Whatever the ring does, or fails to do, the run ends as a run
// on threads alone does: the same screen, listing, imports and status, and
// a FIFO named like a picture is never opened.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fault_support.h"
#include "harness.h"

namespace kaplor::e2e {
namespace {

namespace fs = std::filesystem;
using fault::MakePicture;

// Enough pictures that the reads are judged cold while most are still to
// be read, of many sizes, some with nothing to describe; and the names
// like pictures that are not regular files, or too short for a window.
void MakeBoard(const TempBoard& board) {
  board.Put("WC/FILEAREA.DAT", FileAreaRecord({.name = "Pictures", .paths = {"C:\\PICS\\"}}));
  for (unsigned i = 0; i < 64; ++i) {
    const std::string name = "PICS/P" + std::to_string(100 + i) + ".GIF";
    if (i % 5 == 4) {
      board.Put(name, std::string("GIF89a") + std::string(4500 + i * 13, 'x'));
    } else {
      board.Put(name, MakePicture(10 + i, 20 + i, {"Picture " + std::to_string(i), "Line two"}, 4000 + i * 997));
    }
  }
  board.Put("PICS/ZSHORT.GIF", "GIF89a");
  board.MakeDirectory("PICS/ZDIR.GIF");
  MakeFifo(board.PathOf("PICS/ZPIPE.GIF"));
  board.PutStandInComspec("BIN/COMSPEC");
}

struct Outcome {
  RunResult run;
  std::vector<CommandProcessorRun> imports;
  bool fifo_opened = false;
};

Outcome RunOnce(const std::vector<std::string>& fault_env, const char* binary = KAPLOR_FAULTS_BINARY) {
  TempBoard board;
  MakeBoard(board);
  fault::FifoOpenWatch watch(board.PathOf("PICS/ZPIPE.GIF"));
  Outcome outcome;
  outcome.run = RunKaplor(
      board, {"A=1"},
      {.directory = "WC", .comspec = board.PathOf("BIN/COMSPEC").string(), .binary = binary, .extra_env = fault_env});
  outcome.fifo_opened = watch.Release();
  outcome.imports = board.CommandProcessorRuns();
  return outcome;
}

std::vector<std::string> CallKinds(const std::vector<std::string>& fault_env) {
  const fs::path log = fs::temp_directory_path() / ("kaplor-ring-calls-" + std::to_string(getpid()));
  fs::remove(log);
  std::vector<std::string> env = fault_env;
  env.push_back("KAPLOR_FAULT_LOG=" + log.string());
  RunOnce(env);
  std::ifstream in(log);
  std::vector<std::string> kinds;
  for (std::string line; std::getline(in, line);) kinds.push_back(line);
  fs::remove(log);
  return kinds;
}

void ExpectSameRun(const Outcome& clean, const Outcome& other) {
  EXPECT_EQ(other.run.problem, "");
  EXPECT_EQ(other.run.exit_status, clean.run.exit_status);
  EXPECT_EQ(other.run.output, clean.run.output);
  EXPECT_EQ(other.run.errors, clean.run.errors);
  ASSERT_EQ(other.imports.size(), clean.imports.size());
  for (std::size_t i = 0; i < clean.imports.size(); ++i) {
    EXPECT_EQ(other.imports[i].args, clean.imports[i].args);
    EXPECT_EQ(other.imports[i].listing, clean.imports[i].listing);
  }
  EXPECT_FALSE(other.fifo_opened) << "the FIFO was opened";
}

// The program reads ahead on threads, and so on rings, only where it may use
// more than one core.
bool ReadsAhead() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  return sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1;
}

long Count(const std::vector<std::string>& kinds, const std::string& kind) { return std::ranges::count(kinds, kind); }

// A kernel without io_uring (ENOSYS), a sandbox or a setting that forbids
// it (EPERM), no memory for a ring: the workers read on threads, quietly.
TEST(ColdReadsOnTheRing, EndAsOnThreadsWithOrWithoutARing) {
  if (KAPLOR_RINGS == 0) GTEST_SKIP() << "built without liburing";
  if (!ReadsAhead()) GTEST_SKIP() << "nothing is read ahead on one core";
  const Outcome clean = RunOnce({});
  ASSERT_EQ(clean.run.exit_status, 0) << clean.run.output;
  ASSERT_EQ(clean.imports.size(), 1u);
  ASSERT_TRUE(clean.imports[0].listing && clean.imports[0].listing->find("Picture 63") != std::string::npos);
  EXPECT_FALSE(clean.fifo_opened);

  const std::vector<std::string> cold_kinds = CallKinds({"KAPLOR_FAULT_COLD=1"});
  EXPECT_GE(Count(cold_kinds, "ahead ring"), 2) << "the reads never went to a ring";
  SCOPED_TRACE("cold");
  ExpectSameRun(clean, RunOnce({"KAPLOR_FAULT_COLD=1"}));
  for (const int error : {ENOSYS, EPERM, ENOMEM}) {
    SCOPED_TRACE("no ring: errno " + std::to_string(error));
    const std::vector<std::string> env = {"KAPLOR_FAULT_COLD=1", "KAPLOR_FAULT_RING_SETUP=" + std::to_string(error)};
    ExpectSameRun(clean, RunOnce(env));
  }
  // The same where the kernel itself refuses: a seccomp filter fails
  // io_uring_setup, as a sandbox's does.
  for (const int error : {EPERM, ENOSYS}) {
    SCOPED_TRACE("io_uring_setup refused by the kernel: errno " + std::to_string(error));
    ExpectSameRun(clean, RunOnce({"KAPLOR_FAULT_COLD=1", "KAPLOR_NO_RING_ERRNO=" + std::to_string(error)},
                                 KAPLOR_WITHOUT_RINGS_BINARY));
  }
  SCOPED_TRACE("cold, interrupted");
  ExpectSameRun(clean, RunOnce({"KAPLOR_FAULT_COLD=1", "KAPLOR_FAULT_INTERRUPT=1"}));
}

// A kernel before openat2 (ENOSYS), one that does not know its flag that
// opens regular files only (EINVAL), a sandbox that refuses the call
// (EPERM): every name is looked at and reopened as before, warm and cold,
// with the same outcome, the FIFO never opened.
TEST(OpensOfRegularFiles, WithoutTheOneCallOpenEndAsWithIt) {
  const Outcome clean = RunOnce({});
  ASSERT_EQ(clean.run.exit_status, 0) << clean.run.output;
  for (const int error : {ENOSYS, EINVAL, EPERM}) {
    for (const char* cold : {"KAPLOR_FAULT_COLD=0", "KAPLOR_FAULT_COLD=1"}) {
      SCOPED_TRACE(std::string("openat2 refused with errno ") + std::to_string(error) + ", " + cold);
      ExpectSameRun(clean,
                    RunOnce({cold, "KAPLOR_NO_OPENAT2_ERRNO=" + std::to_string(error)}, KAPLOR_WITHOUT_RINGS_BINARY));
    }
  }
}

// Each call of the reading ahead failed by itself, the ring's setups,
// submissions and completions among them: the name is met again in its
// turn, and the run does all it did.
TEST(ColdReadsOnTheRing, EveryCallOfTheReadsAheadFailedInTurn) {
  if (KAPLOR_RINGS == 0) GTEST_SKIP() << "built without liburing";
  if (!ReadsAhead()) GTEST_SKIP() << "nothing is read ahead on one core";
  const Outcome clean = RunOnce({});
  ASSERT_EQ(clean.run.exit_status, 0) << clean.run.output;
  const std::vector<std::string> kinds = CallKinds({"KAPLOR_FAULT_COLD=1"});
  const auto ahead = std::ranges::count_if(kinds, [](const std::string& kind) { return kind.starts_with("ahead "); });
  ASSERT_GT(ahead, 0);
  for (long n = 1; n <= ahead + 8; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " of the threads reading ahead fails");
    ExpectSameRun(clean, RunOnce({"KAPLOR_FAULT_COLD=1", "KAPLOR_FAULT_AHEAD_AT=" + std::to_string(n)}));
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace kaplor::e2e
