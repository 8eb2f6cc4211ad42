// Where the host files of DOS names are opened from while a plan runs: the
// directory of the files last read and of the file last appended to, the
// directories the workers open the plan's names from, and /proc/self/fd,
// each held open, so the host does not walk the whole path for every open
// (the descriptors never reach a child: O_CLOEXEC). Outside a plan every
// name is opened by its whole path. It is the plan's side of the file
// table, and so also judges from the table's reads whether they wait for
// the disk. Only the *_posix.cc files of this folder include this header.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk/file_access_posix.h"
#include "platform/disk/plan_side_posix.h"
#include "platform/read_ahead/read_waits.h"

namespace kaplor::platform::read_ahead {

class OpenPlaces final : public posix::PlanSide {
 public:
  OpenPlaces() = default;

  // Starts holding, unless descriptors have run short: what only saves time
  // must never be what makes an open fail.
  void Hold() { holding_ = !short_; }
  void Release();
  bool Short() const { return short_; }

  // Whoever else keeps descriptors open for speed lets them go here when
  // descriptors run short; it says whether it held any.
  void OnShortOfDescriptors(std::function<bool()> let_go) { let_go_ = std::move(let_go); }
  bool LetGo() override;

  posix::OpenAt ForReading(const std::string& host_path) override {
    return posix::Locate(holding_, read_directory_, host_path);
  }
  posix::OpenAt ForAppending(const std::string& host_path) override {
    return posix::Locate(holding_, append_directory_, host_path);
  }
  // The held /proc/self/fd while holding; -1 otherwise.
  int DescriptorLinks() override;

  // The directory of a name the workers open, held for them; -1 when it
  // cannot be (the name is then opened by its whole path). The one held
  // before stays open until LetWorkersGo, as a worker may still hold a name
  // in it.
  int HoldForWorkers(std::string_view directory);
  // Only once no worker holds a name.
  void LetWorkersGo();

  // Whether the table's reads wait for the disk, so that announcing the
  // next names to the host pays: a long run of reads served from memory
  // makes it false again.
  void CountRead(bool waited) override { table_reads_.Count(waited); }
  bool TableReadsWait() const { return table_reads_.Wait(); }

 private:
  bool holding_ = false;
  bool short_ = false;
  posix::HeldDirectory read_directory_;
  posix::HeldDirectory append_directory_;
  posix::HeldDirectory workers_directory_;
  std::vector<HostFd> workers_directories_before_;
  posix::HeldDirectory descriptor_links_;
  bool links_tried_ = false;
  std::function<bool()> let_go_;
  ReadWaits table_reads_{ReadWaits::Calming::kAfterAQuietRun};
};

}  // namespace kaplor::platform::read_ahead
