// openat2 as the C library may not know it yet, for the two builds of the
// seam of system calls (the program's and the fault tests'): the flag that
// opens regular files only lives above the 32 bits open() takes.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace kaplor::platform::host {

inline int OpenAt2Regular(int directory, const char* name, int flags) {
  constexpr std::uint64_t kOnlyRegular = std::uint64_t{1} << 32;
  struct {
    std::uint64_t flags;
    std::uint64_t mode;
    std::uint64_t resolve;
  } how{static_cast<std::uint64_t>(static_cast<unsigned>(flags)) | kOnlyRegular, 0, 0};
  return static_cast<int>(::syscall(SYS_openat2, directory, name, &how, sizeof how));
}

}  // namespace kaplor::platform::host
