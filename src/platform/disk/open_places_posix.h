// Where the host files of DOS names are opened from while a plan runs: the
// directory of the files last read and of the file last appended to, and
// /proc/self/fd, each held open, so the host does not walk the whole path
// for every open (the descriptors never reach a child: O_CLOEXEC). Outside a
// plan every name is opened by its whole path. Only the *_posix.cc files of
// this folder include this header.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/disk/file_access_posix.h"

namespace kaplor::platform::posix {

class OpenPlaces {
 public:
  OpenPlaces() = default;
  OpenPlaces(const OpenPlaces&) = delete;
  OpenPlaces& operator=(const OpenPlaces&) = delete;

  // Starts holding, unless descriptors have run short: what only saves time
  // must never be what makes an open fail.
  void Hold() { holding_ = !short_; }
  void Release();
  bool Short() const { return short_; }

  // Whoever else keeps descriptors open for speed lets them go here when
  // descriptors run short; it says whether it held any.
  void OnShortOfDescriptors(std::function<bool()> let_go) { let_go_ = std::move(let_go); }
  // An open met the limit of descriptors: everything held for speed goes,
  // for the rest of the run. False when nothing was held, so that opening
  // again would change nothing.
  bool LetGo();

  OpenAt ForReading(const std::string& host_path) { return Locate(holding_, read_directory_, host_path); }
  OpenAt ForAppending(const std::string& host_path) { return Locate(holding_, append_directory_, host_path); }
  // The held /proc/self/fd while holding; -1 otherwise.
  int DescriptorLinks();

 private:
  bool holding_ = false;
  bool short_ = false;
  HeldDirectory read_directory_;
  HeldDirectory append_directory_;
  HeldDirectory descriptor_links_;
  bool links_tried_ = false;
  std::function<bool()> let_go_;
};

}  // namespace kaplor::platform::posix
