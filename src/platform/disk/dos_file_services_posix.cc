// This host's DOS file services: the file table, the directory search and
// the deletion of the host layer, and the current directory's DOS name, over
// one disk. No system call of its own: each service is the one beside it.
#include <optional>
#include <string>
#include <utility>

#include "platform/disk/dir_search.h"
#include "platform/disk/dos_error.h"
#include "platform/disk/dos_file_services.h"
#include "platform/disk/dos_files.h"
#include "platform/disk/drives.h"

namespace kaplor::platform {
namespace {

class HostFileServices final : public DosFileServices {
 public:
  explicit HostFileServices(DosDisk& disk) : disk_(disk), files_(disk) {}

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
  void OpenForAppending(int slot, std::string_view dos_path) override { files_.OpenForAppending(slot, dos_path); }
  void Write(int slot, std::span<const std::uint8_t> bytes) override { files_.Write(slot, bytes); }
  void Close(int slot) override { files_.Close(slot); }
  void CloseAllQuietly() noexcept override {
    planned_.reset();
    files_.CloseAllQuietly();
  }

  void DeleteFiles(std::string_view dos_spec) override { platform::DeleteFiles(disk_, dos_spec); }

  std::string CurrentDirectory() override { return CurrentDirectoryText(disk_.drives(), disk_.WorkingDirectory()); }

  void BeginPlan(ReadPlan plan) override {
    planned_ = {plan.directory, plan.names};
    files_.BeginPlan(std::move(plan));
  }
  void EndPlan() override {
    planned_.reset();
    files_.EndPlan();
  }
  void EndPlanQuietly() noexcept override {
    planned_.reset();
    files_.EndPlanQuietly();
  }
  // The file table knows a planned name by its DOS path for now.
  OpenOutcome OpenPlanned(int slot, std::size_t position) override {
    if (!planned_ || position >= planned_->names->size()) {
      throw DosFailure(DosError::kIllegalFunctionCall, DosOperation::kOpenRead);
    }
    return files_.OpenForReading(slot, planned_->directory + (*planned_->names)[position]);
  }
  void ForgetReadAhead() override { files_.ForgetReadAhead(); }

 private:
  struct PlannedNames {
    std::string directory;
    const std::vector<std::string>* names;
  };

  DosDisk& disk_;
  FileTable files_;
  std::optional<PlannedNames> planned_;
};

}  // namespace

std::unique_ptr<DosFileServices> OpenHostFileServices(DosDisk& disk) {
  return std::make_unique<HostFileServices>(disk);
}

}  // namespace kaplor::platform
