// The ring's reads against ReadAhead's, file by file: whatever a worker
// thread makes of a name, the ring must make of it too, on a host that gives
// rings (elsewhere the tests skip, as the program falls back to threads).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/file_access_posix.h"
#include "platform/read_ahead/prefetched_file_posix.h"
#include "platform/read_ahead/ring_reads_posix.h"
#include "test_support/temp_dir.h"

namespace kaplor::platform::read_ahead {
namespace {

namespace fs = std::filesystem;
using posix::HoldDescriptorLinks;

// A picture's probe: the header, and a window that ends at the next-to-last
// byte.
const std::vector<ReadRange> kProbe = {{6, 4}, {-3501, 3500}};

std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xff);
  return bytes;
}

struct Held {
  std::shared_ptr<const HostFd> directory;
  std::shared_ptr<const HostFd> links;
};

std::shared_ptr<PrefetchedFile> Job(const fs::path& path, const std::vector<ReadRange>& ranges, const Held& held) {
  auto job = std::make_shared<PrefetchedFile>(path.string(), ranges);
  job->links = held.links ? held.links->get() : -1;
  if (held.directory) {
    job->directory = held.directory->get();
    job->name_at = path.string().rfind('/') + 1;
  }
  return job;
}

// Every job through one ring, which is smaller than the batch, so that
// files are begun as others end.
std::vector<std::shared_ptr<PrefetchedFile>> ReadOnRing(const std::vector<std::shared_ptr<PrefetchedFile>>& jobs,
                                                        std::size_t files) {
  std::unique_ptr<RingReads> ring = RingReads::Open(files);
  if (!ring) return {};
  std::size_t next = 0;
  std::vector<std::shared_ptr<PrefetchedFile>> done;
  ring->Run([&]() { return next < jobs.size() ? jobs[next++] : nullptr; },
            [&](const std::shared_ptr<PrefetchedFile>& job) { done.push_back(job); });
  EXPECT_FALSE(ring->Broken());
  return done;
}

void ExpectSame(const PrefetchedFile& ring, const PrefetchedFile& thread) {
  SCOPED_TRACE(thread.host_path);
  EXPECT_EQ(ring.regular, thread.regular);
  EXPECT_EQ(ring.error, thread.error) << std::strerror(ring.error) << " / " << std::strerror(thread.error);
  EXPECT_EQ(ring.length, thread.length);
  if (thread.regular) {
    EXPECT_EQ(ring.bytes, thread.bytes);
  }
}

class RingReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RingReads::Open(1)) GTEST_SKIP() << "this host gives no io_uring";
  }

  // Names like pictures of every kind a directory may hold.
  std::vector<fs::path> MakeNames() const {
    const fs::path& d = dir_.path();
    std::vector<fs::path> names;
    names.push_back(dir_.Write("LONG.GIF", Pattern(100000, 1)));
    names.push_back(dir_.Write("WINDOW.GIF", Pattern(3501, 2)));
    names.push_back(dir_.Write("SHORT.GIF", Pattern(9, 3)));
    names.push_back(dir_.Write("EMPTY.GIF", ""));
    names.push_back(d / "GONE.GIF");
    EXPECT_EQ(::mkfifo((d / "PIPE.GIF").c_str(), 0644), 0);
    names.push_back(d / "PIPE.GIF");
    names.push_back(dir_.MakeDir("SUB.GIF"));
    fs::create_symlink(d / "LONG.GIF", d / "LINK.GIF");
    names.push_back(d / "LINK.GIF");
    fs::create_symlink(d / "NOWHERE", d / "DANGLING.GIF");
    names.push_back(d / "DANGLING.GIF");
    fs::create_symlink("/dev/null", d / "DEVICE.GIF");
    names.push_back(d / "DEVICE.GIF");
    const fs::path locked = dir_.Write("LOCKED.GIF", Pattern(5000, 4));
    fs::permissions(locked, fs::perms::none);
    names.push_back(locked);
    // A regular file whose reads fail: the process's own memory at an
    // address nothing is mapped at.
    fs::create_symlink("/proc/self/mem", d / "MEMORY.GIF");
    names.push_back(d / "MEMORY.GIF");
    names.push_back(d / "NOTDIR.GIF" / "X.GIF");
    return names;
  }

  test_support::TempDir dir_;
};

TEST_F(RingReadsTest, EveryKindOfNameEndsAsOnAThread) {
  const std::vector<fs::path> names = MakeNames();
  dir_.Write("NOTDIR.GIF", "a file, not a directory");
  const auto directory = std::make_shared<const HostFd>(::open(dir_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const auto links = std::make_shared<const HostFd>(HoldDescriptorLinks());
  ASSERT_TRUE(directory->valid() && links->valid());
  // By the held directory and /proc/self/fd, as a plan opens them, and by
  // their whole paths, as where neither could be held.
  const Held ways[] = {{directory, links}, {nullptr, nullptr}, {directory, nullptr}};
  // The probe; and a stretch past the end, an empty one and one that begins
  // before the file does.
  const std::vector<ReadRange> plans[] = {kProbe, {{0, 200000}, {10, 0}, {-50, 10}}};
  for (const Held& held : ways) {
    for (const std::vector<ReadRange>& ranges : plans) {
      std::vector<std::shared_ptr<PrefetchedFile>> on_ring;
      std::vector<std::shared_ptr<PrefetchedFile>> on_thread;
      for (const fs::path& name : names) {
        on_ring.push_back(Job(name, ranges, held));
        on_thread.push_back(Job(name, ranges, held));
        ReadAhead(*on_thread.back());
      }
      const std::vector<std::shared_ptr<PrefetchedFile>> done = ReadOnRing(on_ring, 4);
      ASSERT_EQ(done.size(), on_ring.size());
      for (std::size_t i = 0; i < names.size(); ++i) ExpectSame(*on_ring[i], *on_thread[i]);
    }
  }
  // Checks of the table itself, so that it shows what it is meant to.
  const auto thread = [&](const char* name) {
    auto job = std::make_shared<PrefetchedFile>((dir_.path() / name).string(), kProbe);
    ReadAhead(*job);
    return job;
  };
  EXPECT_TRUE(thread("LONG.GIF")->regular);
  EXPECT_EQ(thread("GONE.GIF")->error, ENOENT);
  EXPECT_EQ(thread("NOTDIR.GIF/X.GIF")->error, ENOTDIR);
  EXPECT_FALSE(thread("PIPE.GIF")->regular);
  EXPECT_EQ(thread("PIPE.GIF")->error, 0);
  EXPECT_EQ(thread("DEVICE.GIF")->error, 0);
  const auto memory = thread("MEMORY.GIF");
  EXPECT_FALSE(memory->regular);
  EXPECT_NE(memory->error, 0);
  // Nobody holds the FIFO open for reading: it was never opened.
  const int writer = ::open((dir_.path() / "PIPE.GIF").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_EQ(writer, -1);
  EXPECT_EQ(errno, ENXIO);
}

// Many more files than the ring holds, each read whole, with the bytes of
// each in its own buffers whatever order they end in; and the buffers of a
// job used before are written over, not added to.
TEST_F(RingReadsTest, ManyFilesEachWithItsOwnBytes) {
  std::vector<std::shared_ptr<PrefetchedFile>> on_ring;
  const auto links = std::make_shared<const HostFd>(HoldDescriptorLinks());
  const auto directory = std::make_shared<const HostFd>(::open(dir_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (unsigned i = 0; i < 300; ++i) {
    const fs::path name = dir_.Write("P" + std::to_string(i) + ".GIF", Pattern(4000 + i * 37, i));
    on_ring.push_back(Job(name, kProbe, {directory, links}));
  }
  for (int round = 0; round < 2; ++round) {
    const std::vector<std::shared_ptr<PrefetchedFile>> done = ReadOnRing(on_ring, 8);
    ASSERT_EQ(done.size(), on_ring.size());
    for (std::size_t i = 0; i < on_ring.size(); ++i) {
      PrefetchedFile thread(on_ring[i]->host_path, kProbe);
      ReadAhead(thread);
      ASSERT_TRUE(thread.regular);
      ExpectSame(*on_ring[i], thread);
      on_ring[i]->Reuse(on_ring[i]->host_path, kProbe);
      on_ring[i]->directory = directory->get();
      on_ring[i]->name_at = on_ring[i]->host_path.rfind('/') + 1;
      on_ring[i]->links = links->get();
    }
  }
}

}  // namespace
}  // namespace kaplor::platform::read_ahead
