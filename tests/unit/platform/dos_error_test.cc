/*
 * Checks how error numbers become message texts, how the host's errno values become DosError, and
 * that a thrown failure's what() gives the text of its error.
 */
#include "platform/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace kaplor::platform {
namespace {

// 54 lies between two numbers with texts of their own, 53 and 57, yet must give the default, as 0
// does. A lookup by range would fail here.
TEST(ErrorText, KnownNumbersAndTheDefault) {
  EXPECT_EQ(ErrorText(53), "File not found");
  EXPECT_EQ(ErrorText(75), "Path/File access error");
  EXPECT_EQ(ErrorText(72), "Disk-media error");
  EXPECT_EQ(ErrorText(57), "Device I/O error");
  EXPECT_EQ(ErrorText(54), "Unprintable error");
  EXPECT_EQ(ErrorText(0), "Unprintable error");
}

TEST(DosErrorFromErrno, Table) {
  struct Case {
    const char* name;
    int host_errno;
    DosError expected;
  };
  // Several host errors fall together, so the errno can't be recovered from the result. EBADMSG is
  // named by no other row and takes the fallback, which equals the result for EACCES.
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
  // Without the std::string the two character pointers would be compared, not their text.
  EXPECT_EQ(std::string(failure.what()), "Disk full");
}

}  // namespace
}  // namespace kaplor::platform
