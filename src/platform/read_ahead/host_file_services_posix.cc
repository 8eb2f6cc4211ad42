// This host's DOS file services: the file table, the directory search and
// the deletion of the host layer, and the current directory's DOS name, over
// one disk. A plan is run here, above the plain table, by the plan's reader:
// the places names are opened from (the table's side of the plan), the
// reading ahead and the file kept for the next append are parts of their
// own, owned beside the table, since a file read ahead or kept stays bound
// to a slot of the files until it is closed there.
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/disk/dir_search.h"
#include "platform/disk/dos_file_services.h"
#include "platform/disk/dos_files.h"
#include "platform/disk/drives.h"
#include "platform/disk/file_access_posix.h"
#include "platform/disk/planned_reads.h"
#include "platform/dos/dos_error.h"
#include "platform/read_ahead/host_file_services.h"
#include "platform/read_ahead/kept_append_posix.h"
#include "platform/read_ahead/open_places_posix.h"
#include "platform/read_ahead/read_ahead_posix.h"
#include "platform/system/host_calls_posix.h"

namespace kaplor::platform::read_ahead {
namespace {

class HostFileServices final : public DosFileServices {
 public:
  explicit HostFileServices(DosDisk& disk) : disk_(disk), files_(disk, places_), ahead_(disk, files_, places_) {
    places_.OnShortOfDescriptors([this] {
      const bool kept = kept_.Holds();
      kept_.Drop();
      return ahead_.Stop() || kept;
    });
  }
  ~HostFileServices() override { EndPlanQuietly(); }
  HostFileServices(const HostFileServices&) = delete;
  HostFileServices& operator=(const HostFileServices&) = delete;

  std::vector<std::string> SearchFiles(std::string_view dos_spec) override {
    return platform::SearchFiles(disk_, dos_spec);
  }
  std::string FindFirstFile(std::string_view dos_spec) override { return platform::FindFirstFile(disk_, dos_spec); }

  int LowestFreeSlot() const override { return files_.LowestFreeSlot(); }
  OpenOutcome OpenForReading(int slot, std::string_view dos_path) override {
    return files_.OpenForReading(slot, dos_path);
  }
  std::int64_t Length(int slot) const override { return files_.Length(slot); }
  void ReadAt(int slot, std::int64_t offset, std::span<std::uint8_t> into) override {
    files_.ReadAt(slot, offset, into);
  }
  void OpenForAppending(int slot, std::string_view dos_path) override;
  void Write(int slot, std::span<const std::uint8_t> bytes) override { files_.Write(slot, bytes); }
  void Close(int slot) override;
  void CloseAllQuietly() noexcept override {
    EndPlanQuietly();
    files_.CloseAllQuietly();
  }

  void DeleteFiles(std::string_view dos_spec) override { platform::DeleteFiles(disk_, dos_spec); }
  bool WorkingDirectoryReadOnly() override {
    struct statfs file_system {};
    if (host::StatFs(disk_.WorkingDirectory().c_str(), &file_system) != 0) return false;
    return (static_cast<unsigned long>(file_system.f_flags) & ST_RDONLY) != 0;
  }

  std::string CurrentDirectory() override { return CurrentDirectoryText(disk_.drives(), disk_.WorkingDirectory()); }

  // The plan's reader's, through HostPlan.
  void BeginPlan(ReadPlan plan) {
    places_.Hold();
    ahead_.Begin(std::move(plan), !places_.Short());
  }
  // A failing close of the file kept for appending is thrown, as a failing
  // Close would be.
  void EndPlan() {
    const int closed = kept_.Close();
    const int error = errno;
    EndPlanQuietly();
    if (closed != 0) posix::FailWithErrno(error, DosOperation::kClose);
  }
  void EndPlanQuietly() noexcept {
    taken_ = {};
    kept_.Drop();
    ahead_.End();
    places_.Release();
  }
  OpenOutcome OpenPlanned(int slot, std::size_t position);
  void ForgetReadAhead() {
    taken_ = {};
    ahead_.Forget();
  }
  std::optional<std::string> TakeWorked(std::size_t position);

 private:
  DosDisk& disk_;
  OpenPlaces places_;
  FileTable files_;
  PlanReadAhead ahead_;
  KeptAppend kept_;
  // A name read ahead whose work gave nothing, for OpenPlanned to bind.
  struct Taken {
    std::size_t position = 0;
    std::shared_ptr<PrefetchedFile> job;
  };
  Taken taken_;
};

std::optional<std::string> HostFileServices::TakeWorked(std::size_t position) {
  ahead_.CheckPosition(position);
  taken_ = {};
  std::shared_ptr<PrefetchedFile> job = ahead_.Take(position);
  if (!job) return std::nullopt;
  if (job->worked) {
    std::optional<std::string> worked = std::move(job->worked);
    ahead_.Recycle(std::move(job));
    return worked;
  }
  taken_ = {position, std::move(job)};
  return std::nullopt;
}

OpenOutcome HostFileServices::OpenPlanned(int slot, std::size_t position) {
  const std::string dos_path = ahead_.PathOf(position);
  files_.CheckFree(slot, DosOperation::kOpenRead);
  std::shared_ptr<PrefetchedFile> job = std::move(taken_.job);
  if (!job || taken_.position != position) job = ahead_.Take(position);
  taken_ = {};
  if (job) {
    if (job->regular) {
      const std::int64_t length = job->length;
      files_.Bind(slot, {.length = length, .prefetched = std::move(job)}, DosOperation::kOpenRead);
      return OpenOutcome::kOpened;
    }
    // Whatever stopped the worker is met again here, in its turn, and the
    // outcome is as if nothing had been read ahead.
    if (job->error == EMFILE || job->error == ENFILE) places_.LetGo();
  }
  return files_.OpenForReading(slot, dos_path);
}

void HostFileServices::OpenForAppending(int slot, std::string_view dos_path) {
  files_.CheckFree(slot, DosOperation::kOpenAppend);
  if (kept_.Holds()) {
    if (const std::string* host_path = files_.AppendedHostPath(dos_path)) {
      FileTableSlot kept = kept_.Take(places_.ForAppending(*host_path));
      if (kept.fd.valid()) {
        kept.host_path = *host_path;
        files_.Bind(slot, std::move(kept), DosOperation::kOpenAppend);
        return;
      }
    }
  }
  files_.OpenForAppending(slot, dos_path);
}

// A plain close would have let everything but the file go: the size and
// the identity it had then are what the next open must find again for the
// descriptor to stand in for that open.
void HostFileServices::Close(int slot) {
  FileTableSlot closed = files_.Release(slot);
  if (closed.prefetched) {
    // Only this class binds a slot to a file read ahead, and only to one of
    // its own.
    ahead_.Recycle(std::static_pointer_cast<PrefetchedFile>(std::move(closed.prefetched)));
    return;
  }
  if (ahead_.Planned() && !places_.Short() && kept_.Keep(closed)) return;
  FileTable::CloseReleased(std::move(closed));
}

// The plan's reader: the plan is run by the files, whose slots its names
// are opened in and whose closes let go of what it read ahead.
class HostPlan final : public PlannedReads {
 public:
  explicit HostPlan(HostFileServices& files) : files_(files) {}

  void BeginPlan(ReadPlan plan) override { files_.BeginPlan(std::move(plan)); }
  void EndPlan() override { files_.EndPlan(); }
  void EndPlanQuietly() noexcept override { files_.EndPlanQuietly(); }
  OpenOutcome OpenPlanned(int slot, std::size_t position) override { return files_.OpenPlanned(slot, position); }
  void ForgetReadAhead() override { files_.ForgetReadAhead(); }
  std::optional<std::string> TakeWorked(std::size_t position) override { return files_.TakeWorked(position); }

 private:
  HostFileServices& files_;
};

}  // namespace

HostFiles OpenHostFiles(DosDisk& disk) {
  auto files = std::make_unique<HostFileServices>(disk);
  auto plan = std::make_unique<HostPlan>(*files);
  return {std::move(files), std::move(plan)};
}

std::unique_ptr<DosFileServices> OpenHostFileServices(DosDisk& disk) {
  return std::make_unique<HostFileServices>(disk);
}

}  // namespace kaplor::platform::read_ahead
