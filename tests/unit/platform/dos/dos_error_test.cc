/*
 * Checks how failures are named: DOS error numbers become texts, host errno values become DOS
 * errors, and a DosFailure carries the error, the operation and, where known, the errno and host
 * path. FailureDiagnostic joins these into one line for a person to read. The host path is added
 * to the failure after it is built, and the first one named stays.
 */
#include "platform/dos/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace kaplor::platform {
namespace {

TEST(ErrorText, KnownNumbersAndTheDefault) {
  EXPECT_EQ(ErrorText(53), "File not found");
  EXPECT_EQ(ErrorText(75), "Path/File access error");
  EXPECT_EQ(ErrorText(72), "Disk-media error");
  EXPECT_EQ(ErrorText(57), "Device I/O error");
  // 54 lies between numbers that have texts, so an unlisted number must get the default and not a
  // neighbour's text.
  EXPECT_EQ(ErrorText(54), "Unprintable error");
  EXPECT_EQ(ErrorText(0), "Unprintable error");
}

TEST(DosErrorFromErrno, Table) {
  struct Case {
    const char* name;
    int host_errno;
    DosError expected;
  };
  // ENOENT and ENOTDIR must stay apart, as a missing file and a missing path are different DOS
  // errors. EBADMSG stands for errno values without a row of their own, which share the answer for
  // refused access.
  const Case cases[] = {
      {"missing file", ENOENT, DosError::kFileNotFound},
      {"missing directory", ENOTDIR, DosError::kPathNotFound},
      {"permission", EACCES, DosError::kPathFileAccessError},
      {"operation not permitted", EPERM, DosError::kPathFileAccessError},
      {"read-only file system", EROFS, DosError::kPathFileAccessError},
      {"directory where a file is wanted", EISDIR, DosError::kPathFileAccessError},
      {"no descriptor", EMFILE, DosError::kTooManyFiles},
      {"no descriptor system-wide", ENFILE, DosError::kTooManyFiles},
      {"no space", ENOSPC, DosError::kDiskFull},
      {"quota", EDQUOT, DosError::kDiskFull},
      {"name too long", ENAMETOOLONG, DosError::kBadFileName},
      {"I/O error", EIO, DosError::kDeviceIoError},
      {"no memory", ENOMEM, DosError::kOutOfMemory},
      {"anything else", EBADMSG, DosError::kPathFileAccessError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosErrorFromErrno(c.host_errno), c.expected);
  }
}

TEST(DosFailure, WhatIsTheErrorText) {
  const DosFailure failure(DosError::kDiskFull, DosOperation::kWrite);
  EXPECT_EQ(std::string(failure.what()), "Disk full");
}

// The line beside the error report: what was done, the host path when one
// is known, and the host's reason before the DOS text; what was missing
// where neither tells.
TEST(DosFailure, DiagnosticNamesTheDoingThePathAndTheReason) {
  struct Case {
    const char* name;
    DosFailure failure;
    std::string host_path;
    std::string missing;
    std::string expected;
  };
  // In the first case the DOS text would be "Path/File access error", but EROFS says more and
  // wins. In the last case the operation's wording is complete by itself, so no "Path not found"
  // follows it.
  const Case cases[] = {
      {"create with errno", DosFailure(DosError::kPathFileAccessError, DosOperation::kOpenAppend, EROFS),
       "/srv/bbs/WC/KAPLOR.2", "", "cannot create /srv/bbs/WC/KAPLOR.2: Read-only file system"},
      {"no errno: the DOS text", DosFailure(DosError::kFileNotFound, DosOperation::kDelete), "/b/KAPLOR.TMP", "",
       "cannot delete /b/KAPLOR.TMP: File not found"},
      {"no path", DosFailure(DosError::kOverflow, DosOperation::kArithmetic), "", "",
       "a number out of range: Overflow"},
      {"what was missing", DosFailure(DosError::kIllegalFunctionCall, DosOperation::kRunProgram), "",
       "COMSPEC is set but empty", "cannot start the command processor: COMSPEC is set but empty"},
      {"working directory off the drives", DosFailure(DosError::kPathNotFound, DosOperation::kCurrentDirectory), "", "",
       "the working directory lies on no mapped drive (KAPLOR_DRIVE_x)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const and naming a path changes the failure, so each round works on a copy. An
    // empty host path is passed on as well and must count as none: the overflow line shows no
    // path.
    DosFailure failure = c.failure;
    failure.NameHostPath(c.host_path);
    if (!c.missing.empty()) failure.NameMissing(c.missing);
    EXPECT_EQ(FailureDiagnostic(failure), c.expected);
  }
}

TEST(DosFailure, TheDeepestHostPathIsKept) {
  DosFailure failure(DosError::kDiskFull, DosOperation::kWrite, ENOSPC);
  failure.NameHostPath("/b/WC/KAPLOR.TMP");
  // As a failure travels outwards, a caller may know only the directory. The name given first is
  // the more exact one, so this second call must change nothing.
  failure.NameHostPath("/b/WC");
  EXPECT_EQ(failure.host_path(), "/b/WC/KAPLOR.TMP");
}

}  // namespace
}  // namespace kaplor::platform
