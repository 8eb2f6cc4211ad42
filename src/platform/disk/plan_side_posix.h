// What the file table asks of whoever runs plans beside it: where the host
// files of DOS names are opened from, what to let go when descriptors run
// short, and how each read of a slot's file went. Alone, the table opens
// every name by its whole path, holds nothing and tells no one: that is
// this class as it is. Only the *_posix.cc files of the host layer include
// this header.
#pragma once

#include <string>

#include "platform/disk/file_access_posix.h"

namespace kaplor::platform::posix {

class PlanSide {
 public:
  PlanSide() = default;
  PlanSide(const PlanSide&) = delete;
  PlanSide& operator=(const PlanSide&) = delete;
  virtual ~PlanSide() = default;

  virtual OpenAt ForReading(const std::string& host_path) { return WholePath(host_path); }
  virtual OpenAt ForAppending(const std::string& host_path) { return WholePath(host_path); }
  // A held /proc/self/fd for reopening what a look found; -1: none.
  virtual int DescriptorLinks() { return -1; }
  // An open met the limit of descriptors: everything held for speed goes,
  // for the rest of the run. False when nothing was held, so that opening
  // again would change nothing.
  virtual bool LetGo() { return false; }
  // After each read of a slot's file: whether it had to wait for the disk.
  virtual void CountRead(bool /*waited*/) {}
};

}  // namespace kaplor::platform::posix
