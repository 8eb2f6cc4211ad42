// Held directories for the opens of a plan; see open_places_posix.h.
#include "platform/disk/open_places_posix.h"

namespace kaplor::platform::posix {

void OpenPlaces::Release() {
  holding_ = false;
  // Qualified because the member Release hides the namespace's function.
  posix::Release(read_directory_);
  posix::Release(append_directory_);
  posix::Release(descriptor_links_);
  links_tried_ = false;
}

bool OpenPlaces::LetGo() {
  bool held = read_directory_.fd.valid() || append_directory_.fd.valid() || descriptor_links_.fd.valid();
  // Called even when held is already true, so both sides give up descriptors.
  if (let_go_ && let_go_()) held = true;
  if (!held) return false;
  // Release leaves this set, so a later Hold keeps holding_ false.
  short_ = true;
  Release();
  return held;
}

int OpenPlaces::DescriptorLinks() {
  if (!holding_) return -1;
  if (!links_tried_) {
    // Set before the attempt, so a failed open is not repeated until Release.
    links_tried_ = true;
    descriptor_links_.fd = HoldDescriptorLinks();
  }
  return descriptor_links_.fd.get();
}

}  // namespace kaplor::platform::posix
