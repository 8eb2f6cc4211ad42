// The system calls of the host layer's POSIX files, each in one place: the
// program links the plain pass-through of host_calls_posix.cc, the fault
// tests a build that can fail any one call with a chosen errno. A call that
// a signal can interrupt is made again here when it was (EINTR), so no
// caller ever sees EINTR; close is the exception, since Linux has let the
// descriptor go by then, and an interrupted close counts as done. Only the
// host layer's *_posix.cc files include this header; nothing above the host
// layer sees it.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>

#include <cerrno>
#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>

struct io_uring;

namespace kaplor::platform::host {

// Makes the call until it ends otherwise than by a signal: a result other
// than `failed`, or `failed` with an errno other than EINTR. Both builds of
// the calls use it, so the fault tests show it at work.
template <typename Call, typename Result>
Result Uninterrupted(Result failed, Call call) {
  for (;;) {
    const Result result = call();
    if (result != failed || errno != EINTR) return result;
  }
}

// A poll that a signal interrupts is made again for what is left of its
// timeout (a negative one waits for ever, a zero one never waits).
template <typename RawPoll>
int UninterruptedPoll(pollfd* fds, nfds_t count, int timeout_ms, RawPoll raw_poll) {
  timespec start{};
  if (timeout_ms > 0) clock_gettime(CLOCK_MONOTONIC, &start);
  int left_ms = timeout_ms;
  for (;;) {
    const int ready = raw_poll(fds, count, left_ms);
    if (ready >= 0 || errno != EINTR) return ready;
    if (timeout_ms <= 0) continue;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long spent_ms = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    left_ms = spent_ms >= timeout_ms ? 0 : timeout_ms - static_cast<int>(spent_ms);
  }
}

int OpenAt(int directory, const char* name, int flags, mode_t mode = 0);
// openat2 with OPENAT2_REGULAR: the name opened only where it is a regular
// file, refused with EFTYPE before anything else is opened; EINVAL (or
// ENOSYS, E2BIG) where the host does not know the call or the flag.
int OpenRegularAt(int directory, const char* name, int flags);
int Close(int fd);
ssize_t Read(int fd, void* into, std::size_t size);
ssize_t PRead(int fd, void* into, std::size_t size, off_t offset);
// A read that the host serves from memory only (RWF_NOWAIT): EAGAIN when it
// would have to wait for the disk.
ssize_t PReadNoWait(int fd, void* into, std::size_t size, off_t offset);
ssize_t Write(int fd, const void* bytes, std::size_t size);
// The console's own reads of keys and writes of the screen, told apart from
// those of files.
ssize_t ConsoleRead(int fd, void* into, std::size_t size);
ssize_t ConsoleWrite(int fd, const void* bytes, std::size_t size);
int FStat(int fd, struct stat* status);
int FStatAt(int directory, const char* name, struct stat* status, int flags);
// The file system a path lies on.
int StatFs(const char* path, struct statfs* file_system);
int FTruncate(int fd, off_t length);
int UnlinkAt(int directory, const char* name, int flags);
DIR* OpenDir(const char* path);
// The next entry; nullptr at the end with errno 0, or on a failure with
// errno telling it (readdir alone cannot tell the two apart).
dirent* ReadDir(DIR* dir);
int CloseDir(DIR* dir);
ssize_t ReadLink(const char* path, char* into, std::size_t size);
// realpath(3) and getcwd(3) with a buffer of their own, to be freed.
char* RealPath(const char* path);
char* GetCwd();
pid_t WaitPid(pid_t child, int* status, int options);

int ChDir(const char* path);
// posix_fadvise: 0, or the error number.
int FAdvise(int fd, off_t offset, off_t length, int advice);
// poll(2); a wait that a signal interrupts goes on for what is left of the
// timeout.
int Poll(pollfd* fds, nfds_t count, int timeout_ms);
// The terminal's mode and queues, and whether a descriptor is a terminal
// (isatty: 1 or 0).
int IsTerminal(int fd);
int TermGetAttr(int fd, termios* mode);
int TermSetAttr(int fd, int when, const termios* mode);
int TermFlush(int fd, int queue);
// The bridge channel's reads and writes of its socket, told apart from
// those of files and of the console.
ssize_t ChannelRead(int fd, void* into, std::size_t size);
ssize_t ChannelWrite(int fd, const void* bytes, std::size_t size);
// Signal dispositions and masks. The handlers themselves call the system
// directly: what the fault build counts and logs is not async-signal-safe.
int SigAction(int signal_number, const struct sigaction* action, struct sigaction* previous);
// Sets SIG_IGN or SIG_DFL.
int SetSignalDisposition(int signal_number, void (*disposition)(int));
int ThreadSigMask(int how, const sigset_t* set, sigset_t* previous);
// kill(2).
int Kill(pid_t process, int signal_number);
// The cores the process may run on (sched_getaffinity of itself).
int AllowedCpus(cpu_set_t* cpus);
// fcntl(F_GETFD): the descriptor's flags, or -1 with errno (EBADF where it
// is not open).
int DescriptorFlags(int fd);
// getrlimit(RLIMIT_NOFILE): how many descriptors the process may have.
int DescriptorLimit(rlimit* limit);
// The raw entries of a directory read by its descriptor (getdents64): the
// bytes given, 0 at the end, or -1 with errno.
long DirectoryEntries(int fd, void* into, std::size_t size);
// prctl(PR_SET_CHILD_SUBREAPER): orphans of the process's descendants come
// to it, not to init.
int BecomeSubreaper();
// shutdown(2) of a socket.
int ShutDown(int fd, int how);
// localtime_r(3): the broken-down local time, or nullptr (the time zone's
// file is read at the first call).
std::tm* LocalTime(std::time_t when, std::tm* into);
// A thread running `body`: std::jthread's start, std::system_error where
// none can be had. The fault build can fail it as such.
std::jthread StartThread(std::function<void()> body);

// An io_uring of `entries` submissions with the setup flags, as liburing
// makes one: 0, or the negative errno (ENOSYS where the kernel has none,
// EPERM where a sandbox or a setting forbids it).
int RingSetup(unsigned entries, unsigned flags, io_uring* ring);
// What is queued on the ring submitted, with a wait for `wait` completions:
// how many were submitted, or the negative errno; made again when a signal
// interrupted the wait.
int RingSubmitAndWait(io_uring* ring, unsigned wait);
void RingExit(io_uring* ring);
// What a completion of the ring reports for an operation of the kind
// ("open", "read"): the result itself here; the fault build can make it a
// failure, as if the call had been made by itself.
int RingResult(const char* kind, int result);
#if !KAPLOR_RINGS
// Built without liburing: no host gives a ring, and the reads stay on
// threads; both builds of the seam take these.
inline int RingSetup(unsigned /*entries*/, unsigned /*flags*/, io_uring* /*ring*/) { return -ENOSYS; }
inline int RingSubmitAndWait(io_uring* /*ring*/, unsigned /*wait*/) { return -ENOSYS; }
inline void RingExit(io_uring* /*ring*/) {}
inline int RingResult(const char* /*kind*/, int result) { return result; }
#endif

// Marks the calls a thread makes while it reads a plan's file ahead of its
// turn: on the reading-ahead threads and, for a file none of them has begun,
// on the program's own thread too. The fault build counts these apart from
// the program's own calls, whose order then stays the same in every run,
// whichever thread got to a file first.
class ReadingAhead {
 public:
  ReadingAhead() : outer_(g_reading_ahead) { g_reading_ahead = true; }
  ~ReadingAhead() { g_reading_ahead = outer_; }
  ReadingAhead(const ReadingAhead&) = delete;
  ReadingAhead& operator=(const ReadingAhead&) = delete;
  static bool Active() { return g_reading_ahead; }

 private:
  static inline thread_local bool g_reading_ahead = false;
  bool outer_;
};

// A directory stream that closes itself: no path closes one by hand.
struct DirCloser {
  void operator()(DIR* dir) const { static_cast<void>(CloseDir(dir)); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

}  // namespace kaplor::platform::host

namespace kaplor::platform::host {

// fork(2), and socketpair(2) of a close-on-exec stream pair, for the keeper
// of the command processor; what the keeper itself calls after the fork
// stays out of this seam, as a forked child of a program with threads may
// only make async-signal-safe calls.
pid_t Fork();
int SocketPair(int ends[2]);

}  // namespace kaplor::platform::host
