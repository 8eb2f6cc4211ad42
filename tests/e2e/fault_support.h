// Helpers of the fault tests on top of the harness: pictures made to
// measure, a small file system that fills up, the special files a board's
// directory can hold, and looks at the running program from outside.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace kaplor::e2e::fault {

// A picture of `size` bytes whose comment, at its end, holds the lines, each
// ended by CR LF. The lines are to be accepted as they stand: trimmed, no
// boilerplate, characters 32 to 126.
std::string MakePicture(unsigned width, unsigned height, const std::vector<std::string>& lines,
                        std::size_t size = 6000);

// The listing lines of such a picture.
std::string DescriptionOf(const std::string& name, unsigned width, unsigned height,
                          const std::vector<std::string>& lines);

// Every file and directory below the directory, relative to it, sorted.
std::vector<std::string> Tree(const std::filesystem::path& directory);

// A socket file, bound and left behind when the socket is closed.
void MakeSocket(const std::filesystem::path& path);

// Whether the terminal that is the process's standard input has echo and
// line editing off.
bool InKeyMode(int pid);

// A tmpfs of the size mounted on the directory for one test, unmounted at
// its end. Mounting needs privileges the machine may not give.
class TmpfsMount {
 public:
  TmpfsMount(const std::filesystem::path& directory, const std::string& size);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& failure() const { return failure_; }

 private:
  std::filesystem::path directory_;
  bool mounted_ = false;
  std::string failure_;
};

// Tells whether anyone opens the FIFO for reading: a writer waits in its
// open until a reader comes. Release() opens it itself to end the wait.
class FifoOpenWatch {
 public:
  explicit FifoOpenWatch(const std::filesystem::path& path);
  ~FifoOpenWatch();
  FifoOpenWatch(const FifoOpenWatch&) = delete;
  FifoOpenWatch& operator=(const FifoOpenWatch&) = delete;
  // Whether a reader other than Release() opened the FIFO.
  bool Release();

 private:
  std::filesystem::path path_;
  std::atomic<bool> released_{false};
  std::atomic<bool> opened_by_other_{false};
  std::thread writer_;
};

}  // namespace kaplor::e2e::fault
