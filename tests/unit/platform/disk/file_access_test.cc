// The one-call open of a regular file against the look and the reopen it
// stands in for, name by name: whatever it answers must be what the long way
// answers, and where it cannot tell, it must say so rather than guess.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/disk/file_access_posix.h"
#include "platform/dos/dos_error.h"
#include "test_support/temp_dir.h"

namespace kaplor::platform::posix {
namespace {

namespace fs = std::filesystem;
using Outcome = OpenedRegular::Outcome;

// What the look and the reopen make of a name: opened (a regular file read
// whole), not a regular file, or the errno of the call that failed.
struct LongWay {
  bool opened = false;
  bool regular = false;
  int error = 0;
};

LongWay TakeTheLongWay(const fs::path& path) {
  LongWay way;
  const int look = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (look < 0) {
    way.error = errno;
    return way;
  }
  struct stat status {};
  EXPECT_EQ(::fstat(look, &status), 0);
  way.regular = S_ISREG(status.st_mode);
  if (way.regular) {
    const int fd = ::open(DescriptorLink(look).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) way.error = errno;
    way.opened = fd >= 0;
    if (fd >= 0) ::close(fd);
  }
  ::close(look);
  return way;
}

TEST(OpenIfRegular, AnswersAsTheLookAndTheReopenDoOrLeavesTheNameToThem) {
  test_support::TempDir dir;
  const fs::path& d = dir.path();
  std::vector<fs::path> names;
  names.push_back(dir.Write("PIC.GIF", "GIF89a and more"));
  names.push_back(dir.Write("EMPTY.GIF", ""));
  ASSERT_EQ(::mkfifo((d / "PIPE.GIF").c_str(), 0644), 0);
  names.push_back(d / "PIPE.GIF");
  ASSERT_EQ(::mkfifo((d / "LOCKED_PIPE.GIF").c_str(), 0), 0);
  names.push_back(d / "LOCKED_PIPE.GIF");
  fs::create_directory(d / "SUB.GIF");
  names.push_back(d / "SUB.GIF");
  fs::create_symlink(d / "PIC.GIF", d / "LINK.GIF");
  names.push_back(d / "LINK.GIF");
  fs::create_symlink("/dev/null", d / "DEVICE.GIF");
  names.push_back(d / "DEVICE.GIF");
  fs::create_symlink(d / "NOWHERE", d / "DANGLING.GIF");
  names.push_back(d / "DANGLING.GIF");
  names.push_back(d / "GONE.GIF");
  names.push_back(d / "PIC.GIF" / "X.GIF");
  const fs::path locked = dir.Write("LOCKED.GIF", "GIF87a");
  fs::permissions(locked, fs::perms::none);
  names.push_back(locked);

  for (const fs::path& name : names) {
    SCOPED_TRACE(name.filename().string());
    const LongWay way = TakeTheLongWay(name);
    OpenedRegular quick = OpenIfRegular(AT_FDCWD, name.c_str());
    switch (quick.outcome) {
      case Outcome::kOpened: {
        EXPECT_TRUE(way.opened);
        struct stat status {};
        ASSERT_EQ(::fstat(quick.fd.get(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        char byte = 0;
        EXPECT_GE(::read(quick.fd.get(), &byte, 1), 0) << "opened for reading";
        break;
      }
      case Outcome::kNotRegular:
        EXPECT_EQ(way.error, 0);
        EXPECT_FALSE(way.regular);
        break;
      case Outcome::kFailed:
        EXPECT_NE(quick.error, 0);
        EXPECT_EQ(quick.error, way.error) << std::strerror(quick.error) << " / " << std::strerror(way.error);
        EXPECT_FALSE(way.regular);
        break;
      case Outcome::kTakeTheLongWay:
        // An older host, or a refusal the long way tells apart: nothing to
        // compare, and nothing may have been opened.
        EXPECT_FALSE(quick.fd.valid());
        break;
    }
    // A FIFO is not left open for reading: a writer that will not wait
    // finds no reader.
    if (name.filename() == "PIPE.GIF") {
      const int writer = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      EXPECT_EQ(writer, -1);
      EXPECT_EQ(errno, ENXIO);
      if (writer >= 0) ::close(writer);
    }
  }
}

}  // namespace
}  // namespace kaplor::platform::posix
