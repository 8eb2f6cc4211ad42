// DOS error numbers, their texts and the one exception that carries them.
// Only TRULY host-independent code lives here: the errno table is plain data.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace kaplor::platform {

// The error numbers the program can meet, as the error report names them.
enum class DosError : std::uint8_t {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kOutOfStringSpace = 14,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kFeatureUnavailable = 73,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// Which operation failed; it becomes the first half of the error report's
// "address", so a report tells where the run stopped.
enum class DosOperation : std::uint16_t {
  kNone = 0,
  kResolvePath = 1,
  kSearch = 2,
  kOpenRead = 3,
  kOpenAppend = 4,
  kRead = 5,
  kWrite = 6,
  kClose = 7,
  kDelete = 8,
  kCurrentDirectory = 9,
  kRunProgram = 10,
  kArithmetic = 11,
  kMemory = 12,
  kConsole = 13,
};

// The text the error report shows for an error number: "File not found" for
// 53, "Unprintable error" for a number without a text.
std::string_view ErrorText(int error_number);

// The DOS error of the same meaning as a host errno value.
DosError DosErrorFromErrno(int host_errno);

// A failure that no step handles: thrown where it is found, caught once by
// the program's entry, which shows the error report and exits with 255.
class DosFailure : public std::exception {
 public:
  DosFailure(DosError error, DosOperation operation) : error_(error), operation_(operation) {}
  // With the host's errno behind it (0: none), for the diagnostic line.
  DosFailure(DosError error, DosOperation operation, int host_errno)
      : error_(error), operation_(operation), host_errno_(host_errno) {}
  DosError error() const { return error_; }
  DosOperation operation() const { return operation_; }
  int host_errno() const { return host_errno_; }
  // The host path the failing operation worked on, "" when none is known.
  const std::string& host_path() const { return host_path_; }
  // Names the host path, where no deeper step has named one.
  void NameHostPath(std::string path) {
    if (host_path_.empty()) host_path_ = std::move(path);
  }
  // What was missing, for a failure that no host path or errno tells
  // ("COMSPEC is empty"); in place of the error's text.
  const std::string& missing() const { return missing_; }
  void NameMissing(std::string text) { missing_ = std::move(text); }
  const char* what() const noexcept override;

 private:
  DosError error_;
  DosOperation operation_;
  int host_errno_ = 0;
  std::string host_path_;
  std::string missing_;
};

// The line standard error gets beside the error report: what was being done,
// with which host path, and the host's own text for the error ("cannot
// create /srv/bbs/WC/KAPLOR.2: Read-only file system"); the DOS text where
// the host gave no errno.
std::string FailureDiagnostic(const DosFailure& failure);

}  // namespace kaplor::platform
