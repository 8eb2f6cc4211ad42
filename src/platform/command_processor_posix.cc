// Starting the command processor as a POSIX child process; no shell stands
// between it and the program.
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/command_processor.h"
#include "platform/dos_error.h"
#include "platform/drives.h"

extern char** environ;

namespace kaplor::platform {
namespace {

constexpr std::string_view kDefaultCommandProcessor = "\\COMMAND.COM";

DosFailure StartFailure(int host_errno) {
  const bool lacks_resources = host_errno == ENOMEM || host_errno == EAGAIN;
  return DosFailure(lacks_resources ? DosError::kOutOfMemory : DosError::kIllegalFunctionCall,
                    DosOperation::kRunProgram);
}

void WaitForChild(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string CommandProcessorPath(std::string_view comspec) {
  if (!comspec.empty() && comspec.front() == '/') return std::string(comspec);
  const std::string_view dos_path = comspec.empty() ? kDefaultCommandProcessor : comspec;
  return ResolveDosPath(ActiveDrives(), HostWorkingDirectory(), dos_path).path;
}

// glibc's posix_spawn reports a failed exec (missing file, no execute
// permission, not a program) as its result, and it never retries a file
// without a program header through /bin/sh.
void RunCommandProcessor(const std::string& host_path, std::string_view command) {
  std::string program = host_path;
  std::string switch_text = "/C";
  std::string command_text(command);
  char* argv[] = {program.data(), switch_text.data(), command_text.data(), nullptr};
  pid_t child = 0;
  const int result = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ);
  if (result != 0) throw StartFailure(result);
  WaitForChild(child);
}

}  // namespace kaplor::platform
