// The command processor is started directly, with the command as one
// argument: a stand-in script records what it was given.
#include "platform/command_processor/command_processor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/disk/drives.h"
#include "platform/dos/dos_error.h"
#include "test_support/temp_dir.h"

namespace kaplor::platform {
namespace {

namespace fs = std::filesystem;

// Writes its program name, its argument count, each argument in brackets,
// its working directory and KAPLOR_PROBE to "args" beside itself.
constexpr const char* kRecorder =
    "#!/bin/sh\n"
    "{ printf '%s\\n' \"$0\" \"$#\"\n"
    "  for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
    "  pwd -P; printf '%s\\n' \"$KAPLOR_PROBE\"; } > \"$(dirname \"$0\")/args\"\n";

fs::path WriteProgram(const test_support::TempDir& dir, const std::string& name, const std::string& text,
                      fs::perms permissions) {
  const fs::path path = dir.Write(name, text);
  fs::permissions(path, permissions);
  return path;
}

constexpr fs::perms kRunnable = fs::perms::owner_all;
constexpr fs::perms kNotRunnable = fs::perms::owner_read | fs::perms::owner_write;

DosError StartError(CommandProcessorStarter& starter, const std::string& host_path) {
  try {
    starter.Run(host_path, "WCFILE /D:KAPLOR.2");
  } catch (const DosFailure& failure) {
    EXPECT_EQ(failure.operation(), DosOperation::kRunProgram);
    return failure.error();
  }
  ADD_FAILURE() << "started " << host_path;
  return DosError::kOverflow;
}

TEST(CommandProcessorTest, CommandReachesTheProgramAsOneUntouchedArgument) {
  test_support::TempDir dir;
  const std::string marker = (dir.path() / "ran-a-shell").string();
  struct Row {
    const char* name;
    std::string command;
  };
  const std::vector<Row> rows = {
      {"import command", "WCFILE /D:KAPLOR.2 /A:5 /P:1,12,15,61 /E  /K /C /F"},
      {"shell metacharacters", "a;touch " + marker + " | x && y $(touch " + marker + ") `touch " + marker +
                                   "` > out < in * ? \"q\" 'r' \\ %COMSPEC% $HOME # c"},
      {"blanks at both ends", "  X  "},
      {"empty command", ""},
  };
  const fs::path program = WriteProgram(dir, "wcproc", kRecorder, kRunnable);
  setenv("KAPLOR_PROBE", "probe value", 1);
  CommandProcessorStarter starter;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(dir.path() / "args");
    starter.Run(program.string(), row.command);
    EXPECT_EQ(dir.Read("args"), program.string() + "\n2\n[/C]\n[" + row.command + "]\n" + fs::current_path().string() +
                                    "\nprobe value\n");
    EXPECT_FALSE(fs::exists(marker));
  }
  unsetenv("KAPLOR_PROBE");
}

TEST(CommandProcessorTest, ProgramThatCannotStartIsAnIllegalFunctionCall) {
  test_support::TempDir dir;
  const std::string marker = (dir.path() / "ran-a-shell").string();
  struct Row {
    const char* name;
    fs::path program;
  };
  const std::vector<Row> rows = {
      {"missing file", dir.path() / "NOPE.EXE"},
      {"missing directory on the way", dir.path() / "NOPE" / "COMMAND.COM"},
      {"not executable", WriteProgram(dir, "plain", kRecorder, kNotRunnable)},
      // A text file without "#!" would run under a shell if one stood between.
      {"not a program", WriteProgram(dir, "text", "touch " + marker + "\n", kRunnable)},
      {"a directory", dir.MakeDir("BOARD")},
  };
  CommandProcessorStarter starter;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(StartError(starter, row.program.string()), DosError::kIllegalFunctionCall);
  }
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(dir.path() / "args"));
}

// Writes its parent (the keeper), its working directory and KAPLOR_PROBE
// to "seen" beside itself, then ends as its first argument after /C says.
constexpr const char* kKeeperRecorder =
    "#!/bin/sh\n"
    "printf '%s %s %s\\n' \"$PPID\" \"$(pwd -P)\" \"$KAPLOR_PROBE\" > \"$(dirname \"$0\")/seen\"\n"
    "exit $2\n";

struct Seen {
  pid_t keeper = 0;
  std::string directory;
  std::string probe;
};

Seen ReadSeen(const test_support::TempDir& dir) {
  std::istringstream in(dir.Read("seen"));
  Seen seen;
  in >> seen.keeper >> seen.directory >> seen.probe;
  return seen;
}

// One keeper serves the starter's every run, each with the environment of
// its moment; one forked in another working directory, or gone, is
// replaced, and the runs go on as before.
TEST(CommandProcessorStarterTest, OneKeeperServesEveryRunOfTheStarter) {
  test_support::TempDir dir;
  const fs::path program = WriteProgram(dir, "wcproc", kKeeperRecorder, kRunnable);
  const fs::path elsewhere = fs::canonical(dir.MakeDir("elsewhere"));
  const fs::path started_in = fs::current_path();
  CommandProcessorStarter starter;

  setenv("KAPLOR_PROBE", "first", 1);
  EXPECT_EQ(starter.Run(program.string(), "0"), std::nullopt);
  const Seen first = ReadSeen(dir);
  EXPECT_EQ(first.directory, fs::canonical(started_in).string());
  EXPECT_EQ(first.probe, "first");

  // A run that fails to start, and one that exits with 127 as a failed exec
  // would, leave the keeper serving.
  EXPECT_EQ(StartError(starter, (dir.path() / "NOPE.EXE").string()), DosError::kIllegalFunctionCall);
  setenv("KAPLOR_PROBE", "second", 1);
  EXPECT_EQ(starter.Run(program.string(), "127"), "ended with status 127");
  const Seen second = ReadSeen(dir);
  EXPECT_EQ(second.keeper, first.keeper);
  EXPECT_EQ(second.probe, "second");

  fs::current_path(elsewhere);
  EXPECT_EQ(starter.Run(program.string(), "0"), std::nullopt);
  fs::current_path(started_in);
  const Seen moved = ReadSeen(dir);
  EXPECT_EQ(moved.directory, elsewhere.string());
  EXPECT_NE(moved.keeper, first.keeper);
  // The keeper it replaced was ended and reaped.
  EXPECT_EQ(kill(first.keeper, 0), -1);

  // A keeper killed between two runs: the next run gets a new one. (The
  // program ignores SIGPIPE, as writing to a gone keeper would raise it.)
  ASSERT_EQ(kill(moved.keeper, SIGKILL), 0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(moved.keeper), &info, WEXITED | WNOWAIT), 0);
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  EXPECT_EQ(starter.Run(program.string(), "3"), "ended with status 3");
  sigaction(SIGPIPE, &saved, nullptr);
  const Seen again = ReadSeen(dir);
  EXPECT_NE(again.keeper, moved.keeper);
  EXPECT_EQ(again.directory, fs::canonical(started_in).string());
  unsetenv("KAPLOR_PROBE");
}

// Where descriptors are few, the keeper's end would take one that the run
// may need between imports: each run has a keeper of its own then.
TEST(CommandProcessorStarterTest, FewDescriptorsGiveEachRunAKeeperOfItsOwn) {
  test_support::TempDir dir;
  const fs::path program = WriteProgram(dir, "wcproc", kKeeperRecorder, kRunnable);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit few = saved;
  few.rlim_cur = 32;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  CommandProcessorStarter starter;
  EXPECT_EQ(starter.Run(program.string(), "0"), std::nullopt);
  const pid_t first = ReadSeen(dir).keeper;
  EXPECT_EQ(starter.Run(program.string(), "0"), std::nullopt);
  const pid_t second = ReadSeen(dir).keeper;
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_NE(first, second);
  // Ended before the run returned.
  EXPECT_EQ(kill(first, 0), -1);
  EXPECT_EQ(kill(second, 0), -1);
}

// What a run's command processor leaves running is ended before the run
// returns, and the keeper itself with the starter.
TEST(CommandProcessorStarterTest, NothingOfARunOutlivesItAndTheKeeperEndsWithTheStarter) {
  test_support::TempDir dir;
  const fs::path program = WriteProgram(dir, "wcproc",
                                        "#!/bin/sh\n"
                                        "sleep 600 &\n"
                                        "echo \"$PPID $!\" > \"$(dirname \"$0\")/pids.new\"\n"
                                        "mv \"$(dirname \"$0\")/pids.new\" \"$(dirname \"$0\")/pids\"\n",
                                        kRunnable);
  pid_t keeper = 0;
  {
    CommandProcessorStarter starter;
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      EXPECT_EQ(starter.Run(program.string(), "WCFILE"), std::nullopt);
      std::istringstream in(dir.Read("pids"));
      pid_t left = 0;
      in >> keeper >> left;
      ASSERT_GT(left, 0);
      // Ended and reaped by the keeper: the process id names nothing.
      EXPECT_EQ(kill(left, 0), -1);
      EXPECT_EQ(errno, ESRCH);
    }
  }
  EXPECT_EQ(kill(keeper, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(CommandProcessorTest, ComspecNamesAHostPathOrADosPath) {
  test_support::TempDir dir;
  const std::string board = fs::canonical(dir.path()).string();
  dir.Write("board/wcproc", kRecorder);
  DriveMap drives;
  drives.Map('C', "/");
  drives.Map('D', board);
  DosDisk disk(drives, "/");
  struct Row {
    const char* name;
    std::string comspec;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"host path as it stands", "/usr/local/bin/wcproc", "/usr/local/bin/wcproc"},
      {"host path not resolved", "/NO/Such/../Thing", "/NO/Such/../Thing"},
      {"DOS path, any case", "D:\\BOARD\\WCPROC", board + "/board/wcproc"},
      {"the default: COMMAND.COM at the current drive's root", "\\COMMAND.COM", "/COMMAND.COM"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CommandProcessorPath(disk, row.comspec), row.expected);
  }
}

}  // namespace
}  // namespace kaplor::platform
