// Held directories for the opens of a plan; see open_places_posix.h.
#include "platform/read_ahead/open_places_posix.h"

#include <fcntl.h>

#include "platform/system/host_calls_posix.h"

namespace kaplor::platform::read_ahead {

// Leaves short_ set, so once descriptors have run short a later Hold keeps nothing. Clearing
// links_tried_ lets the next plan try its links again.
void OpenPlaces::Release() {
  holding_ = false;
  posix::Release(read_directory_);
  posix::Release(append_directory_);
  LetWorkersGo();
  posix::Release(descriptor_links_);
  links_tried_ = false;
}

// The callback runs even when a directory is already known to be held, and before Release closes
// the directories workers may be using. False means nothing was freed, and short_ stays as it was.
bool OpenPlaces::LetGo() {
  bool held = read_directory_.fd.valid() || append_directory_.fd.valid() || descriptor_links_.fd.valid();
  if (let_go_ && let_go_()) held = true;
  if (!held) return false;
  short_ = true;
  Release();
  return held;
}

int OpenPlaces::DescriptorLinks() {
  if (!holding_) return -1;
  // A failed try is remembered as well, giving -1 until Release.
  if (!links_tried_) {
    links_tried_ = true;
    descriptor_links_.fd = posix::HoldDescriptorLinks();
  }
  return descriptor_links_.fd.get();
}

int OpenPlaces::HoldForWorkers(std::string_view directory) {
  posix::HeldDirectory& held = workers_directory_;
  if (!held.fd.valid() || held.host_path != directory) {
    // Jobs carry the directory as a bare number; closing it now could let that number come to mean
    // another directory.
    if (held.fd.valid()) workers_directories_before_.push_back(std::move(held.fd));
    held.host_path = directory;
    // O_PATH: the descriptor only leads to the directory; it reads nothing.
    held.fd = HostFd(host::OpenAt(AT_FDCWD, held.host_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!held.fd.valid()) held.host_path.clear();
  }
  return held.fd.get();
}

void OpenPlaces::LetWorkersGo() {
  posix::Release(workers_directory_);
  workers_directories_before_.clear();
}

}  // namespace kaplor::platform::read_ahead
