// Only TRULY host-independent code: the table of DOS error texts and the
// table from errno values to DOS errors, both plain data.
#include "platform/dos/dos_error.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace kaplor::platform {
namespace {

// Turns failures into words and host errors into DOS errors, by scanning two constant tables from
// the top. An errno becomes a DosError through the second table; a DosError becomes its report
// text through the first, which also serves DosFailure::what. FailureDiagnostic builds a longer
// line from the failed operation, the host path and the most specific cause the failure carries.
// Nothing here keeps state between calls, so no order of calls is needed.
struct ErrorEntry {
  DosError error;
  const char* text;
};

// Each text exactly as the error report shows it.
constexpr std::array kErrorTexts{
    ErrorEntry{DosError::kIllegalFunctionCall, "Illegal function call"},
    ErrorEntry{DosError::kOverflow, "Overflow"},
    ErrorEntry{DosError::kOutOfMemory, "Out of memory"},
    ErrorEntry{DosError::kOutOfStringSpace, "Out of string space"},
    ErrorEntry{DosError::kBadFileNameOrNumber, "Bad file name or number"},
    ErrorEntry{DosError::kFileNotFound, "File not found"},
    ErrorEntry{DosError::kDeviceIoError, "Device I/O error"},
    ErrorEntry{DosError::kDiskFull, "Disk full"},
    ErrorEntry{DosError::kBadFileName, "Bad file name"},
    ErrorEntry{DosError::kTooManyFiles, "Too many files"},
    ErrorEntry{DosError::kDeviceUnavailable, "Device unavailable"},
    ErrorEntry{DosError::kPermissionDenied, "Permission denied"},
    ErrorEntry{DosError::kDiskNotReady, "Disk not ready"},
    ErrorEntry{DosError::kDiskMediaError, "Disk-media error"},
    ErrorEntry{DosError::kFeatureUnavailable, "Feature unavailable"},
    ErrorEntry{DosError::kPathFileAccessError, "Path/File access error"},
    ErrorEntry{DosError::kPathNotFound, "Path not found"},
};

// Stands in for a number the table lacks. It must stay a literal like the table's texts, because
// what() hands out its characters as a terminated string.
constexpr const char* kUnprintableError = "Unprintable error";

struct ErrnoEntry {
  int host_errno;
  DosError error;
};

// Several errnos share one DOS error, so the mapping cannot be reversed: EACCES and EROFS both
// become kPathFileAccessError. An errno needs a row only where its answer differs from that
// fallback or should be spelt out.
constexpr std::array kErrnoTable{
    ErrnoEntry{ENOENT, DosError::kFileNotFound},
    ErrnoEntry{ENOTDIR, DosError::kPathNotFound},
    ErrnoEntry{ELOOP, DosError::kPathNotFound},
    ErrnoEntry{EACCES, DosError::kPathFileAccessError},
    ErrnoEntry{EPERM, DosError::kPathFileAccessError},
    ErrnoEntry{EROFS, DosError::kPathFileAccessError},
    ErrnoEntry{EISDIR, DosError::kPathFileAccessError},
    ErrnoEntry{ETXTBSY, DosError::kPathFileAccessError},
    ErrnoEntry{EEXIST, DosError::kPathFileAccessError},
    ErrnoEntry{EMFILE, DosError::kTooManyFiles},
    ErrnoEntry{ENFILE, DosError::kTooManyFiles},
    ErrnoEntry{ENOSPC, DosError::kDiskFull},
    ErrnoEntry{EDQUOT, DosError::kDiskFull},
    ErrnoEntry{EFBIG, DosError::kDiskFull},
    ErrnoEntry{ENAMETOOLONG, DosError::kBadFileName},
    ErrnoEntry{EIO, DosError::kDeviceIoError},
    ErrnoEntry{ENXIO, DosError::kDeviceUnavailable},
    ErrnoEntry{ENODEV, DosError::kDeviceUnavailable},
    ErrnoEntry{ENOMEM, DosError::kOutOfMemory},
};

}  // namespace

// Takes a plain int, so a number that matches no DosError is acceptable and gets the fallback
// text.
std::string_view ErrorText(int error_number) {
  for (const ErrorEntry& entry : kErrorTexts) {
    if (static_cast<int>(entry.error) == error_number) return entry.text;
  }
  return kUnprintableError;
}

// Call it only once a call has failed: 0 has no row either, and would come back as
// kPathFileAccessError.
DosError DosErrorFromErrno(int host_errno) {
  for (const ErrnoEntry& entry : kErrnoTable) {
    if (entry.host_errno == host_errno) return entry.error;
  }
  // Whatever else the host refuses is, to a DOS program, an access it may
  // not make.
  return DosError::kPathFileAccessError;
}

const char* DosFailure::what() const noexcept {
  // The texts are literals, so the view is terminated.
  return ErrorText(static_cast<int>(error_)).data();
}

}  // namespace kaplor::platform

namespace kaplor::platform {
namespace {

// What the program was doing, by the operation that failed.
std::string_view Doing(const DosFailure& failure) {
  // There is no default label, so a compiler can warn when a new operation lacks its phrase; kNone
  // leaves the switch for the general word below.
  switch (failure.operation()) {
    case DosOperation::kResolvePath: return "cannot find";
    case DosOperation::kSearch: return "cannot search";
    case DosOperation::kOpenRead: return "cannot open";
    case DosOperation::kOpenAppend: return "cannot create";
    case DosOperation::kRead: return "cannot read";
    case DosOperation::kWrite: return "cannot write";
    case DosOperation::kClose: return "cannot close";
    case DosOperation::kDelete: return "cannot delete";
    case DosOperation::kCurrentDirectory: return "cannot take the working directory";
    case DosOperation::kRunProgram: return "cannot start the command processor";
    case DosOperation::kArithmetic: return "a number out of range";
    case DosOperation::kMemory: return "out of memory";
    case DosOperation::kConsole: return "cannot use the console";
    case DosOperation::kNone: break;
  }
  return "failed";
}

}  // namespace

std::string FailureDiagnostic(const DosFailure& failure) {
  if (failure.operation() == DosOperation::kCurrentDirectory && failure.host_errno() == 0 &&
      failure.missing().empty() && failure.error() == DosError::kPathNotFound) {
    return "the working directory lies on no mapped drive (KAPLOR_DRIVE_x)";
  }
  std::string line(Doing(failure));
  if (!failure.host_path().empty()) line += " " + failure.host_path();
  line += ": ";
  // The most specific cause wins. An open for reading of /c/A.GIF that carries ENOENT and no
  // missing text gives "cannot open /c/A.GIF: " and the host's wording; with errno 0 the DOS text,
  // such as "File not found", ends the line instead.
  if (!failure.missing().empty()) {
    line += failure.missing();
  } else if (failure.host_errno() != 0) {
    // Copied into the line at once, since a later strerror call may overwrite the text it
    // returned.
    line += std::strerror(failure.host_errno());
  } else {
    line += ErrorText(static_cast<int>(failure.error()));
  }
  return line;
}

}  // namespace kaplor::platform
