// An owned host descriptor, as the host layer's POSIX files hold them: it is
// closed when its owner lets it go, on every way out, so no path closes one
// by hand (but the keeper's after its fork, which closes its own copies
// directly). Only the host layer holds them; nothing above it sees one.
#pragma once

#include <utility>

namespace kaplor::platform {

class HostFd {
 public:
  HostFd() = default;
  // Takes over the descriptor; a negative one is none.
  explicit HostFd(int fd) : fd_(fd) {}
  HostFd(HostFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  HostFd& operator=(HostFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;
  ~HostFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up unclosed, for a holder that keeps it past every
  // owner (a standard descriptor); none is held afterwards.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

  // Closes it, if one is held, and lets any failure go: for descriptors only
  // looked or read through, whose close loses nothing.
  void Reset() noexcept;
  // Closes it and tells how: 0, or -1 with errno. For a file written to,
  // whose close may be the first news of a failed write. The descriptor is
  // gone either way.
  int Close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace kaplor::platform
