// The host layer's system calls with a failure on demand, for the build of
// the program that the fault tests run (never the program users get).
//
//   KAPLOR_FAULT_LOG=file    each call appends its kind to the file, a line
//                            each, so a clean run tells what each call was;
//                            calls made reading ahead (by the threads that
//                            read ahead, or by the program's own thread in
//                            a host::ReadingAhead scope) are logged as
//                            "ahead <kind>"
//   KAPLOR_FAULT_AT=n        the n-th of the program's own calls (counting
//                            from 1, every kind alike), whose order is the
//                            same in every run, fails without being made...
//   KAPLOR_FAULT_AHEAD_AT=n  ...or the n-th call made reading ahead, on all
//                            threads together in whatever order they come...
//   KAPLOR_FAULT_ERRNO=e     ...with errno e (EIO without it)
//   KAPLOR_FAULT_INTERRUPT=1 every call that a signal can interrupt is first
//                            interrupted once (EINTR, made again at once by
//                            the retry of the calls, which both builds
//                            share), before it is counted; a run then ends
//                            as it would without
//   KAPLOR_FAULT_COLD=1      every read from memory only declines, as on a
//                            disk the reads wait for, so the reads ahead
//                            turn to the ring
//   KAPLOR_FAULT_RING_SETUP=e every setup of a ring fails with errno e, as
//                            on a kernel without io_uring (ENOSYS) or in a
//                            sandbox that forbids it (EPERM)
//
// The ring's completions are counted as the calls they stand for ("open",
// "read"), its setups and submissions as "ring".
#include <fcntl.h>
#if KAPLOR_RINGS
#include <liburing.h>
#endif
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/system/host_calls_posix.h"
#include "platform/system/openat2_posix.h"

namespace kaplor::platform::host {
namespace {

struct FaultPlan {
  long fail_at = 0;        // 0: none fails
  long fail_ahead_at = 0;  // 0: none fails
  int error = EIO;
  bool interrupt = false;
  bool cold = false;
  int ring_setup_error = 0;  // 0: rings are set up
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
  if (const char* interrupt = std::getenv("KAPLOR_FAULT_INTERRUPT")) plan.interrupt = std::string(interrupt) == "1";
  if (const char* cold = std::getenv("KAPLOR_FAULT_COLD")) plan.cold = std::string(cold) == "1";
  if (const char* error = std::getenv("KAPLOR_FAULT_RING_SETUP"))
    plan.ring_setup_error = static_cast<int>(std::strtol(error, nullptr, 10));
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

// Whether this attempt of an interruptible call is the interrupted one
// (every other attempt of the thread, so each call is interrupted once and
// its retry goes through); errno is EINTR then.
thread_local bool g_interrupted = false;
bool Interrupted(const FaultPlan& plan) {
  if (!plan.interrupt) return false;
  g_interrupted = !g_interrupted;
  if (g_interrupted) errno = EINTR;
  return g_interrupted;
}

// Counts the call and tells whether it is the one to fail; errno is set
// for it then.
bool Fails(const char* kind) {
  FaultPlan& plan = Plan();
  const bool ahead = ReadingAhead::Active() || std::this_thread::get_id() != plan.program_thread;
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

// The same for a call that a signal can interrupt: interrupted first when
// the plan says so, then counted.
bool FailsOrInterrupted(const char* kind) { return Interrupted(Plan()) || Fails(kind); }

}  // namespace

int OpenAt(int directory, const char* name, int flags, mode_t mode) {
  return Uninterrupted(-1, [&] { return FailsOrInterrupted("open") ? -1 : ::openat(directory, name, flags, mode); });
}
int OpenRegularAt(int directory, const char* name, int flags) {
  return Uninterrupted(-1, [&] { return FailsOrInterrupted("open") ? -1 : OpenAt2Regular(directory, name, flags); });
}
int Close(int fd) {
  if (!Fails("close")) {
    const int closed = ::close(fd);
    return closed != 0 && errno == EINTR ? 0 : closed;
  }
  // A close that reports a failure has still let the descriptor go.
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}
ssize_t Read(int fd, void* into, std::size_t size) {
  return Uninterrupted(ssize_t{-1}, [&] { return FailsOrInterrupted("read") ? -1 : ::read(fd, into, size); });
}
ssize_t PRead(int fd, void* into, std::size_t size, off_t offset) {
  return Uninterrupted(ssize_t{-1}, [&] { return FailsOrInterrupted("read") ? -1 : ::pread(fd, into, size, offset); });
}
ssize_t PReadNoWait(int fd, void* into, std::size_t size, off_t offset) {
  iovec part{into, size};
  return Uninterrupted(ssize_t{-1}, [&]() -> ssize_t {
    if (FailsOrInterrupted("read")) return -1;
    if (Plan().cold) {
      errno = EAGAIN;
      return -1;
    }
    return ::preadv2(fd, &part, 1, offset, RWF_NOWAIT);
  });
}
ssize_t Write(int fd, const void* bytes, std::size_t size) {
  return Uninterrupted(ssize_t{-1}, [&] { return FailsOrInterrupted("write") ? -1 : ::write(fd, bytes, size); });
}
ssize_t ConsoleRead(int fd, void* into, std::size_t size) {
  return Uninterrupted(ssize_t{-1}, [&] { return FailsOrInterrupted("keys") ? -1 : ::read(fd, into, size); });
}
ssize_t ConsoleWrite(int fd, const void* bytes, std::size_t size) {
  return Uninterrupted(ssize_t{-1}, [&] { return FailsOrInterrupted("screen") ? -1 : ::write(fd, bytes, size); });
}
int FStat(int fd, struct stat* status) {
  return Uninterrupted(-1, [&] { return FailsOrInterrupted("size") ? -1 : ::fstat(fd, status); });
}
int FStatAt(int directory, const char* name, struct stat* status, int flags) {
  return Uninterrupted(-1, [&] { return FailsOrInterrupted("size") ? -1 : ::fstatat(directory, name, status, flags); });
}
int StatFs(const char* path, struct statfs* file_system) {
  return Uninterrupted(-1, [&] { return FailsOrInterrupted("size") ? -1 : ::statfs(path, file_system); });
}
int FTruncate(int fd, off_t length) {
  return Uninterrupted(-1, [&] { return FailsOrInterrupted("truncate") ? -1 : ::ftruncate(fd, length); });
}
int UnlinkAt(int directory, const char* name, int flags) {
  return Uninterrupted(-1, [&] { return FailsOrInterrupted("delete") ? -1 : ::unlinkat(directory, name, flags); });
}
DIR* OpenDir(const char* path) {
  return Uninterrupted(static_cast<DIR*>(nullptr),
                       [&] { return FailsOrInterrupted("dirread") ? nullptr : ::opendir(path); });
}
dirent* ReadDir(DIR* dir) {
  return Uninterrupted(static_cast<dirent*>(nullptr), [&]() -> dirent* {
    if (FailsOrInterrupted("dirread")) return nullptr;
    errno = 0;
    return ::readdir(dir);
  });
}
int CloseDir(DIR* dir) {
  if (!Fails("dirread")) {
    const int closed = ::closedir(dir);
    return closed != 0 && errno == EINTR ? 0 : closed;
  }
  const int error = errno;
  ::closedir(dir);
  errno = error;
  return -1;
}
ssize_t ReadLink(const char* path, char* into, std::size_t size) {
  return Uninterrupted(ssize_t{-1}, [&] { return FailsOrInterrupted("link") ? -1 : ::readlink(path, into, size); });
}
char* RealPath(const char* path) {
  return Uninterrupted(static_cast<char*>(nullptr),
                       [&] { return FailsOrInterrupted("link") ? nullptr : ::realpath(path, nullptr); });
}
char* GetCwd() {
  return Uninterrupted(static_cast<char*>(nullptr),
                       [] { return FailsOrInterrupted("cwd") ? nullptr : ::getcwd(nullptr, 0); });
}
pid_t WaitPid(pid_t child, int* status, int options) {
  return Uninterrupted(pid_t{-1}, [&] { return FailsOrInterrupted("wait") ? -1 : ::waitpid(child, status, options); });
}
int ChDir(const char* path) {
  return Uninterrupted(-1, [&] { return FailsOrInterrupted("cwd") ? -1 : ::chdir(path); });
}
int FAdvise(int fd, off_t offset, off_t length, int advice) {
  return Fails("advise") ? errno : ::posix_fadvise(fd, offset, length, advice);
}
int Poll(pollfd* fds, nfds_t count, int timeout_ms) {
  return UninterruptedPoll(fds, count, timeout_ms, [](pollfd* polled, nfds_t n, int wait_ms) {
    return FailsOrInterrupted("poll") ? -1 : ::poll(polled, n, wait_ms);
  });
}
int IsTerminal(int fd) {
  if (Fails("terminal")) return 0;
  return ::isatty(fd);
}
int TermGetAttr(int fd, termios* mode) {
  return Uninterrupted(-1, [&] { return FailsOrInterrupted("terminal") ? -1 : ::tcgetattr(fd, mode); });
}
int TermSetAttr(int fd, int when, const termios* mode) {
  return Uninterrupted(-1, [&] { return FailsOrInterrupted("terminal") ? -1 : ::tcsetattr(fd, when, mode); });
}
int TermFlush(int fd, int queue) {
  return Uninterrupted(-1, [&] { return FailsOrInterrupted("terminal") ? -1 : ::tcflush(fd, queue); });
}
ssize_t ChannelRead(int fd, void* into, std::size_t size) {
  return Uninterrupted(ssize_t{-1}, [&] { return FailsOrInterrupted("channel") ? -1 : ::read(fd, into, size); });
}
ssize_t ChannelWrite(int fd, const void* bytes, std::size_t size) {
  return Uninterrupted(ssize_t{-1}, [&] { return FailsOrInterrupted("channel") ? -1 : ::write(fd, bytes, size); });
}
int SigAction(int signal_number, const struct sigaction* action, struct sigaction* previous) {
  return Fails("signal") ? -1 : ::sigaction(signal_number, action, previous);
}
int SetSignalDisposition(int signal_number, void (*disposition)(int)) {
  if (Fails("signal")) return -1;
  return ::signal(signal_number, disposition) == SIG_ERR ? -1 : 0;
}
int ThreadSigMask(int how, const sigset_t* set, sigset_t* previous) {
  return Fails("signal") ? errno : ::pthread_sigmask(how, set, previous);
}
int Kill(pid_t process, int signal_number) { return Fails("signal") ? -1 : ::kill(process, signal_number); }
int AllowedCpus(cpu_set_t* cpus) { return Fails("cpus") ? -1 : ::sched_getaffinity(0, sizeof *cpus, cpus); }
int DescriptorFlags(int fd) { return Fails("descriptor") ? -1 : ::fcntl(fd, F_GETFD); }
int DescriptorLimit(rlimit* limit) { return Fails("limit") ? -1 : ::getrlimit(RLIMIT_NOFILE, limit); }
long DirectoryEntries(int fd, void* into, std::size_t size) {
  return Uninterrupted(-1L,
                       [&] { return FailsOrInterrupted("dirread") ? -1L : ::syscall(SYS_getdents64, fd, into, size); });
}
int BecomeSubreaper() { return Fails("process") ? -1 : ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }
int ShutDown(int fd, int how) { return Fails("close") ? -1 : ::shutdown(fd, how); }
std::tm* LocalTime(std::time_t when, std::tm* into) { return Fails("clock") ? nullptr : ::localtime_r(&when, into); }
std::jthread StartThread(std::function<void()> body) {
  if (Fails("thread")) throw std::system_error(errno, std::generic_category(), "thread");
  return std::jthread(std::move(body));
}

#if KAPLOR_RINGS
int RingSetup(unsigned entries, unsigned flags, io_uring* ring) {
  if (Fails("ring")) return -errno;
  if (Plan().ring_setup_error != 0) return -Plan().ring_setup_error;
  return ::io_uring_queue_init(entries, ring, flags);
}
int RingSubmitAndWait(io_uring* ring, unsigned wait) {
  for (;;) {
    if (Interrupted(Plan())) continue;
    if (Fails("ring")) return -errno;
    const int submitted = ::io_uring_submit_and_wait(ring, wait);
    if (submitted != -EINTR) return submitted;
  }
}
void RingExit(io_uring* ring) { ::io_uring_queue_exit(ring); }
int RingResult(const char* kind, int result) { return Fails(kind) ? -errno : result; }
#endif

}  // namespace kaplor::platform::host

namespace kaplor::platform::host {

pid_t Fork() { return Fails("start") ? -1 : ::fork(); }
int SocketPair(int ends[2]) { return Fails("start") ? -1 : ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends); }

}  // namespace kaplor::platform::host
