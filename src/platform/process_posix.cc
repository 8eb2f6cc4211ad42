// The POSIX side of preparing the process: standard descriptors and the
// signals that must not end a run by themselves.
#include <fcntl.h>
#include <signal.h>

#include <cerrno>

#include "platform/host_calls_posix.h"
#include "platform/process.h"

namespace kaplor::platform {
namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

void PrepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (IsOpen(fd)) continue;
    // The lowest free descriptor is the one just found closed. Standard
    // input gets a device that reads as ended at once.
    const int opened = host::OpenAt(AT_FDCWD, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    static_cast<void>(opened);
  }
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace kaplor::platform
