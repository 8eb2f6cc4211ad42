// The file kept for the next append; see kept_append_posix.h.
#include "platform/read_ahead/kept_append_posix.h"

#include <sys/stat.h>

#include <utility>

#include "platform/system/host_calls_posix.h"

namespace kaplor::platform::read_ahead {

// An append_size below zero marks a slot that was not opened for appending. The descriptor is
// moved out only after the tests pass, so on false the caller still has it to close.
bool KeptAppend::Keep(FileTableSlot& slot) {
  if (fd_.valid() || slot.append_size < 0 || !slot.fd.valid()) return false;
  fd_ = std::move(slot.fd);
  size_ = slot.append_size;
  device_ = slot.device;
  inode_ = slot.inode;
  return true;
}

FileTableSlot KeptAppend::Take(posix::OpenAt at) {
  FileTableSlot taken;
  if (!fd_.valid()) return taken;
  HostFd fd = std::move(fd_);
  const std::int64_t size = size_;
  const std::uint64_t device = device_;
  const std::uint64_t inode = inode_;
  // Drop resets the size and identity too, which is why they were copied out first.
  Drop();
  struct stat status {};
  // The name is looked up afresh, so a file replaced under it shows another inode, and one left at
  // 120 bytes but now 150 is refused.
  const bool same = host::FStatAt(at.directory, at.name, &status, 0) == 0 && S_ISREG(status.st_mode) &&
                    !posix::IsReadOnly(status) && static_cast<std::uint64_t>(status.st_dev) == device &&
                    static_cast<std::uint64_t>(status.st_ino) == inode && status.st_size == size;
  if (!same) return taken;
  taken.fd = std::move(fd);
  taken.append_size = size;
  taken.device = device;
  taken.inode = inode;
  return taken;
}

// The descriptor is moved out before Drop, which would otherwise let it go quietly and lose the
// result.
int KeptAppend::Close() {
  HostFd fd = std::move(fd_);
  Drop();
  return fd.Close();
}

}  // namespace kaplor::platform::read_ahead
