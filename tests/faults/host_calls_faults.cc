// The host layer's system calls with a failure on demand, for the build of
// the program that the fault tests run (never the program users get).
//
//   KAPLOR_FAULT_LOG=file    each call appends its kind to the file, a line
//                            each, so a clean run tells what each call was;
//                            calls of the threads that read ahead are
//                            logged as "ahead <kind>"
//   KAPLOR_FAULT_AT=n        the n-th call of the program's own thread
//                            (counting from 1, every kind alike), whose order
//                            is the same in every run, fails without being
//                            made...
//   KAPLOR_FAULT_AHEAD_AT=n  ...or the n-th call of the reading-ahead threads,
//                            taken together in whatever order they come...
//   KAPLOR_FAULT_ERRNO=e     ...with errno e (EIO without it)
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/host_calls_posix.h"

namespace kaplor::platform::host {
namespace {

struct FaultPlan {
  long fail_at = 0;        // 0: none fails
  long fail_ahead_at = 0;  // 0: none fails
  int error = EIO;
  int log = -1;
  std::thread::id program_thread;  // the first to call: the program's own
  long calls = 0;
  std::atomic<long> ahead_calls = 0;
};

void ReadPlan(FaultPlan& plan) {
  plan.program_thread = std::this_thread::get_id();
  if (const char* at = std::getenv("KAPLOR_FAULT_AT")) plan.fail_at = std::strtol(at, nullptr, 10);
  if (const char* at = std::getenv("KAPLOR_FAULT_AHEAD_AT")) plan.fail_ahead_at = std::strtol(at, nullptr, 10);
  if (const char* error = std::getenv("KAPLOR_FAULT_ERRNO"))
    plan.error = static_cast<int>(std::strtol(error, nullptr, 10));
  if (const char* log = std::getenv("KAPLOR_FAULT_LOG")) {
    plan.log = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
}

FaultPlan& Plan() {
  static FaultPlan plan;
  static const bool read = [] {
    ReadPlan(plan);
    return true;
  }();
  static_cast<void>(read);
  return plan;
}

// Counts the call and tells whether it is the one to fail; errno is set
// for it then.
bool Fails(const char* kind) {
  FaultPlan& plan = Plan();
  const bool ahead = std::this_thread::get_id() != plan.program_thread;
  const long call = ahead ? ++plan.ahead_calls : ++plan.calls;
  if (plan.log >= 0) {
    const std::string line = std::string(ahead ? "ahead " : "") + kind + "\n";
    const ssize_t ignored = ::write(plan.log, line.data(), line.size());
    static_cast<void>(ignored);
  }
  if (call != (ahead ? plan.fail_ahead_at : plan.fail_at)) return false;
  errno = plan.error;
  return true;
}

}  // namespace

int OpenAt(int directory, const char* name, int flags, mode_t mode) {
  return Fails("open") ? -1 : ::openat(directory, name, flags, mode);
}
int Close(int fd) {
  if (!Fails("close")) return ::close(fd);
  // A close that reports a failure has still let the descriptor go.
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}
ssize_t Read(int fd, void* into, std::size_t size) { return Fails("read") ? -1 : ::read(fd, into, size); }
ssize_t PRead(int fd, void* into, std::size_t size, off_t offset) {
  return Fails("read") ? -1 : ::pread(fd, into, size, offset);
}
ssize_t PReadNoWait(int fd, void* into, std::size_t size, off_t offset) {
  if (Fails("read")) return -1;
  iovec part{into, size};
  return ::preadv2(fd, &part, 1, offset, RWF_NOWAIT);
}
ssize_t Write(int fd, const void* bytes, std::size_t size) { return Fails("write") ? -1 : ::write(fd, bytes, size); }
ssize_t ConsoleRead(int fd, void* into, std::size_t size) { return Fails("keys") ? -1 : ::read(fd, into, size); }
ssize_t ConsoleWrite(int fd, const void* bytes, std::size_t size) {
  return Fails("screen") ? -1 : ::write(fd, bytes, size);
}
int FStat(int fd, struct stat* status) { return Fails("size") ? -1 : ::fstat(fd, status); }
int FStatAt(int directory, const char* name, struct stat* status, int flags) {
  return Fails("size") ? -1 : ::fstatat(directory, name, status, flags);
}
int FTruncate(int fd, off_t length) { return Fails("truncate") ? -1 : ::ftruncate(fd, length); }
int UnlinkAt(int directory, const char* name, int flags) {
  return Fails("delete") ? -1 : ::unlinkat(directory, name, flags);
}
DIR* OpenDir(const char* path) { return Fails("dirread") ? nullptr : ::opendir(path); }
dirent* ReadDir(DIR* dir) {
  if (Fails("dirread")) return nullptr;
  errno = 0;
  return ::readdir(dir);
}
int CloseDir(DIR* dir) {
  if (!Fails("dirread")) return ::closedir(dir);
  const int error = errno;
  ::closedir(dir);
  errno = error;
  return -1;
}
ssize_t ReadLink(const char* path, char* into, std::size_t size) {
  return Fails("link") ? -1 : ::readlink(path, into, size);
}
char* RealPath(const char* path) { return Fails("link") ? nullptr : ::realpath(path, nullptr); }
char* GetCwd() { return Fails("cwd") ? nullptr : ::getcwd(nullptr, 0); }
int Spawn(pid_t* child, const char* path, const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  if (Fails("start")) return errno;
  return ::posix_spawn(child, path, nullptr, attributes, argv, envp);
}
pid_t WaitPid(pid_t child, int* status, int options) { return Fails("wait") ? -1 : ::waitpid(child, status, options); }

}  // namespace kaplor::platform::host

namespace kaplor::platform::host {

pid_t Fork() { return Fails("start") ? -1 : ::fork(); }
int SocketPair(int ends[2]) { return Fails("start") ? -1 : ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends); }

}  // namespace kaplor::platform::host
