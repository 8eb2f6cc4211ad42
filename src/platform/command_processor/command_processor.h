// Running a command through the board's command processor.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/disk/dos_disk.h"

namespace kaplor::platform {

// Where the import runs: a child process of this host, or the DOS that
// called the program through the bridge.
class CommandProcessor {
 public:
  virtual ~CommandProcessor() = default;

  // Runs command through the program that the COMSPEC value names ("\COMMAND.COM"
  // when the environment has none), with the tail "/C command", and waits
  // for it; its exit code is not read. "Out of memory" when it cannot start
  // for lack of memory, "Illegal function call" for any other failure to
  // start (a value that names no reachable program among them).
  virtual void Run(std::string_view comspec, std::string_view command) = 0;

  // How the last Run's command processor ended, when its end tells of a
  // failed import ("/usr/libexec/kaplor/dosbox-comspec /C WCFILE ... ended
  // with status 2"); nullopt when it ended well, or where its exit code is
  // not read (DOS's).
  virtual std::optional<std::string> LastFailure() const { return std::nullopt; }
};

// The command processor as a child process of this host, its DOS path
// resolved on the disk, which must outlive it.
std::unique_ptr<CommandProcessor> OpenHostCommandProcessor(DosDisk& disk);

// The host path of the command processor named by a COMSPEC value: a value
// beginning with a slash is a host path as it stands, any other a DOS path.
std::string CommandProcessorPath(DosDisk& disk, std::string_view comspec);

// Starts the program at host_path with the arguments "/C" and command, never
// through a shell, with the environment, working directory and standard
// streams of the moment, and waits for it. The console is in its normal mode
// meanwhile. "Out of memory" when the system lacks memory or processes,
// "Illegal function call" for any other failure to start. Run returns
// nullopt when it exited with 0, else how it ended ("ended with status 2",
// "ended by signal 11 (Segmentation fault)"); a keeper that ended or a link
// to it that failed ends the Run's processes and gives "failed: its keeper
// ended by signal 9 (Killed)", "failed: the link to its keeper failed
// (Input/output error)". Every process a Run started is ended before it
// returns, and with the program, however the program ends. One keeper
// process, started at the first Run, serves every Run of the starter and
// ends with it (where descriptors are few, each Run has its own).
class CommandProcessorStarter {
 public:
  CommandProcessorStarter();
  ~CommandProcessorStarter();
  CommandProcessorStarter(const CommandProcessorStarter&) = delete;
  CommandProcessorStarter& operator=(const CommandProcessorStarter&) = delete;

  std::optional<std::string> Run(const std::string& host_path, std::string_view command);

 private:
  class Keeper;
  std::unique_ptr<Keeper> keeper_;
};

}  // namespace kaplor::platform
