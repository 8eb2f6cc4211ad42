// Starting the command processor as a POSIX child process; no shell stands
// between it and the program.
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/command_processor.h"
#include "platform/dos_error.h"
#include "platform/drives.h"
#include "platform/host_calls_posix.h"

extern char** environ;

namespace kaplor::platform {
namespace {

DosFailure StartFailure(int host_errno) {
  const bool lacks_resources = host_errno == ENOMEM || host_errno == EAGAIN;
  return DosFailure(lacks_resources ? DosError::kOutOfMemory : DosError::kIllegalFunctionCall,
                    DosOperation::kRunProgram);
}

// A wait that fails leaves the child running, maybe still reading the work
// file: the run ends with the error report and the file stays in place.
void WaitForChild(pid_t child) {
  int status = 0;
  while (host::WaitPid(child, &status, 0) < 0) {
    if (errno == EINTR) continue;
    if (errno == ECHILD) return;
    throw DosFailure(DosErrorFromErrno(errno), DosOperation::kRunProgram);
  }
}

// While the child runs, Ctrl+C and Ctrl+\ belong to it, as with system(3):
// the program ignores them meanwhile and the child starts with the default
// actions.
class ChildSignals {
 public:
  ChildSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &saved_interrupt_);
    sigaction(SIGQUIT, &ignore, &saved_quit_);
    posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    // The console ignores a closed screen, and the program a file-size
    // limit, which it reports as a full disk; the child must inherit
    // neither.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
  }
  ~ChildSignals() {
    posix_spawnattr_destroy(&attributes_);
    sigaction(SIGINT, &saved_interrupt_, nullptr);
    sigaction(SIGQUIT, &saved_quit_, nullptr);
  }
  ChildSignals(const ChildSignals&) = delete;
  ChildSignals& operator=(const ChildSignals&) = delete;
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  struct sigaction saved_interrupt_ {};
  struct sigaction saved_quit_ {};
  posix_spawnattr_t attributes_{};
};

}  // namespace

std::string CommandProcessorPath(DosDisk& disk, std::string_view comspec) {
  if (!comspec.empty() && comspec.front() == '/') return std::string(comspec);
  return Resolve(disk, comspec).path;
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
  const ChildSignals signals;
  const int result = host::Spawn(&child, program.c_str(), signals.attributes(), argv, environ);
  if (result != 0) throw StartFailure(result);
  WaitForChild(child);
}

}  // namespace kaplor::platform
