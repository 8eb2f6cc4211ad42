// The link between the run and the keeper that starts its command
// processor: a read, a write or a close on it that fails or goes short, on
// either end, is a failed import (its line on standard error, exit status
// 1) or, where it changes nothing, no failure at all; never a wait without
// end, and never an import left running after the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace kaplor::e2e {
namespace {

namespace fs = std::filesystem;

bool Alive(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// Two areas of one picture each; a stand-in that writes down its process id
// and that of a child it leaves running.
fs::path MakeBoard(const TempBoard& board) {
  board.Put("WC/FILEAREA.DAT", FileAreaCatalogue({{.name = "Pictures", .paths = {"C:\\PICS\\"}},
                                                  {.name = "More", .paths = {"C:\\MORE\\"}}}));
  board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
  board.PutFixture("MORE/SUNSET.GIF", "SUNSET.GIF");
  return board.PutScript("BIN/COMSPEC",
                         "sleep 600 &\necho $$ $! >> '" + (board.Private() / "pids").string() + "'\nexit 0\n");
}

std::vector<pid_t> ImportPids(const TempBoard& board) {
  std::ifstream in(board.Private() / "pids");
  std::vector<pid_t> pids;
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

// Every line of standard error an area's failed import.
bool OnlyFailedImports(const std::string& errors) {
  if (errors.empty()) return false;
  std::size_t at = 0;
  while (at < errors.size()) {
    const std::size_t end = errors.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line = errors.substr(at, end - at);
    if (!line.starts_with("kaplor: area ") || line.find(" failed: ") == std::string::npos) return false;
    at = end + 1;
  }
  return true;
}

// What every faulty run must show: it ended by itself, as a failed import
// or as if nothing had failed (or, where the failure was not on the link,
// with the error report), and left nothing of its imports running.
void CheckEnd(const TempBoard& board, const RunResult& run, bool link_only) {
  EXPECT_EQ(run.problem, "");
  if (!link_only && run.exit_status == 255) {
    EXPECT_TRUE(run.errors.starts_with("kaplor: ") && Count(run.errors, "\n") == 1) << run.errors;
  } else if (run.exit_status == 1) {
    EXPECT_TRUE(OnlyFailedImports(run.errors)) << run.errors;
  } else {
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.errors, "");
  }
  for (const pid_t pid : ImportPids(board)) {
    EXPECT_FALSE(Alive(pid)) << "process " << pid << " of an import outlived the run";
    if (Alive(pid)) kill(pid, SIGKILL);
  }
}

std::vector<std::string> CallKinds(const TempBoard& board, const fs::path& comspec) {
  const fs::path log = board.Private() / "calls";
  RunKaplor(board, {"ALL"},
            {.directory = "WC",
             .comspec = comspec.string(),
             .input = "xx",
             .binary = KAPLOR_FAULTS_BINARY,
             .extra_env = {"KAPLOR_FAULT_LOG=" + log.string()}});
  std::ifstream in(log);
  std::vector<std::string> kinds;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("ahead ")) kinds.push_back(line);
  }
  return kinds;
}

// The run's own calls on the link, failed one at a time: the close of the
// keeper's end after the fork (which lets it go all the same), the read of
// the keeper's word that it is ready, the write of the request, the read of
// the report, and the close and the wait when the run ends.
TEST(KeeperLink, TheRunsCallsOnItFailing) {
  TempBoard probe;
  const std::vector<std::string> kinds = CallKinds(probe, MakeBoard(probe));
  // The fork: the second start of the keeper (the socket pair the first),
  // then the signal mask put back.
  std::size_t start = 0;
  int starts = 0;
  while (start < kinds.size() && !(kinds[start] == "start" && ++starts == 2)) ++start;
  ASSERT_LT(start + 5, kinds.size()) << "no keeper was started";
  ASSERT_EQ(kinds[start + 1], "signal");
  ASSERT_EQ(std::vector<std::string>(kinds.begin() + static_cast<long>(start) + 2,
                                     kinds.begin() + static_cast<long>(start) + 6),
            (std::vector<std::string>{"close", "read", "write", "read"}));
  std::size_t last_wait = kinds.size();
  while (last_wait > 0 && kinds[last_wait - 1] != "wait") --last_wait;
  ASSERT_GT(last_wait, 1U);
  ASSERT_EQ(kinds[last_wait - 2], "close");
  // Before the first keeper: the signals of the import (SIGQUIT ignored,
  // SIGINT looked at and noted, the mask read), the working directory, the
  // descriptor limit; then the program made a subreaper.
  const auto limit = static_cast<std::size_t>(std::ranges::find(kinds, "limit") - kinds.begin());
  ASSERT_TRUE(limit >= 5 && limit < start) << "no descriptor limit was read";
  ASSERT_EQ(
      std::vector<std::string>(kinds.begin() + static_cast<long>(limit) - 5, kinds.begin() + static_cast<long>(limit)),
      (std::vector<std::string>{"signal", "signal", "signal", "signal", "size"}));
  const auto subreaper = static_cast<std::size_t>(std::ranges::find(kinds, "process") - kinds.begin());
  ASSERT_LT(subreaper, start) << "the program was never made a subreaper";
  struct Case {
    const char* name;
    std::size_t call;  // counting from 1
    int error;
    int status;
  };
  const Case cases[] = {
      // Each leaves the import as it would have run: a disposition not read
      // is neither changed nor put back, a keeper whose room for
      // descriptors is unknown ends after each import.
      {"SIGQUIT not ignored during the import", limit - 4, EIO, 0},
      {"SIGINT not looked at before the import", limit - 3, EIO, 0},
      {"the signal mask not read for the import", limit - 1, EIO, 0},
      {"the descriptor limit not read", limit + 1, EIO, 0},
      {"the program not made a subreaper", subreaper + 1, EIO, 0},
      {"the keeper's end not closed", start + 3, EIO, 0},
      {"the keeper's end closed, interrupted", start + 3, EINTR, 0},
      {"the ready word not read", start + 4, EIO, 1},
      {"the request not written", start + 5, EIO, 1},
      {"the request not written, disk full", start + 5, ENOSPC, 1},
      {"the report not read", start + 6, EIO, 1},
      {"the link not closed at the end", last_wait - 1, EIO, 0},
      {"the link closed at the end, interrupted", last_wait - 1, EINTR, 0},
      {"the keeper not waited for", last_wait, EIO, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    const fs::path comspec = MakeBoard(board);
    const RunResult run = RunKaplor(
        board, {"ALL"},
        {.directory = "WC",
         .comspec = comspec.string(),
         .input = "xx",
         .binary = KAPLOR_FAULTS_BINARY,
         .extra_env = {"KAPLOR_FAULT_AT=" + std::to_string(c.call), "KAPLOR_FAULT_ERRNO=" + std::to_string(c.error)}});
    EXPECT_EQ(run.exit_status, c.status);
    CheckEnd(board, run, true);
  }
}

// The sanitizers' runtime, built into the program with the tests, makes
// writes of its own and stops at one that fails.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Whether strace can follow and tamper with a run here (it is missing, or
// ptrace is forbidden, in some sandboxes).
bool StraceWorks() {
  return std::system(
             "strace -f -qq -o /dev/null -e trace=write -e inject=write:error=EIO:when=9 /bin/true "
             ">/dev/null 2>&1") == 0;
}

// Calls failed from outside in every process of the run, the keeper's own
// among them (which the fault build cannot reach: it makes its calls
// directly): the n-th write failing with EIO or ENOSPC or written short (a
// part reported written that never went), the n-th read failing.
TEST(KeeperLink, CallsOfEveryProcessFailingFromOutside) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime cannot take failed writes";
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot tamper with system calls here";
  const std::vector<std::string> injections = {
      "write:error=EIO:when=1",    "write:error=EIO:when=2",    "write:error=EIO:when=3",
      "write:error=ENOSPC:when=1", "write:error=ENOSPC:when=2", "write:retval=3:when=1",
      "write:retval=3:when=2",     "read:error=EIO:when=2",     "read:error=EIO:when=3",
  };
  for (const std::string& injection : injections) {
    SCOPED_TRACE(injection);
    TempBoard board;
    const fs::path comspec = MakeBoard(board);
    const std::string call = injection.substr(0, injection.find(':'));
    const fs::path traced =
        WriteScript(board.Private() / "traced", "exec strace -f -qq -o /dev/null -e trace=" + call +
                                                    " -e inject=" + injection + " " + KAPLOR_BINARY + " \"$@\"\n");
    const RunResult run = RunKaplor(
        board, {"ALL"}, {.directory = "WC", .comspec = comspec.string(), .input = "xx", .binary = traced.string()});
    // The dynamic loader's reads come first; a run it could not load has
    // started nothing.
    if (run.exit_status == 127) continue;
    CheckEnd(board, run, false);
  }
}

}  // namespace
}  // namespace kaplor::e2e
