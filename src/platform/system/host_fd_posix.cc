// Closing owned host descriptors, through the one seam of system calls.
#include "platform/system/host_calls_posix.h"
#include "platform/system/host_fd.h"

namespace kaplor::platform {

void HostFd::Reset() noexcept {
  if (fd_ >= 0) static_cast<void>(host::Close(std::exchange(fd_, -1)));
}

int HostFd::Close() noexcept {
  if (fd_ < 0) return 0;
  return host::Close(std::exchange(fd_, -1));
}

}  // namespace kaplor::platform
