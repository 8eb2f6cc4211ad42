// The file last appended to, kept open between the appends of a plan while
// it stays the same file, unchanged by anyone else, and writable: appending
// one picture's lines after another's then costs no open. Only the
// *_posix.cc files of this folder include this header.
#pragma once

#include <cstdint>

#include "platform/disk/dos_files.h"
#include "platform/disk/file_access_posix.h"
#include "platform/system/host_fd.h"

namespace kaplor::platform::read_ahead {

class KeptAppend {
 public:
  bool Holds() const { return fd_.valid(); }

  // Keeps the descriptor of a slot opened for appending that is being
  // closed, with the size and identity it had then; false (the slot left as
  // it is) when it is no such slot or a file is kept already.
  bool Keep(FileTableSlot& slot);
  // The kept file as a slot, when the name at `at` still leads to it, as it
  // was left (no Ctrl-Z end to cut back to, nothing added by another), a
  // regular file with its owner-write bit; a slot with no descriptor
  // otherwise. Either way nothing is kept afterwards.
  FileTableSlot Take(posix::OpenAt at);
  // Lets the kept file go quietly.
  void Drop() { *this = {}; }
  // Closes the kept file; -1 with errno when the close failed (it may be
  // the first news of a failed write), 0 otherwise.
  int Close();

 private:
  HostFd fd_;
  std::int64_t size_ = 0;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

}  // namespace kaplor::platform::read_ahead
