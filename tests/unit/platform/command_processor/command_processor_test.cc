// The command processor is started directly, with the command as one
// argument: a stand-in script records what it was given.
#include "platform/command_processor/command_processor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/disk/dos_error.h"
#include "platform/disk/drives.h"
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
