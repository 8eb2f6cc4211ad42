// The host layer's system calls as they are: nothing but the call itself,
// made again where a signal interrupted it.
#include "platform/system/host_calls_posix.h"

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

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/system/openat2_posix.h"

namespace kaplor::platform::host {

// The value handed to Uninterrupted must be the one this call fails with, as errno is looked at
// only when the result equals it. The mode counts only where the flags create a file.
int OpenAt(int directory, const char* name, int flags, mode_t mode) {
  return Uninterrupted(-1, [&] { return ::openat(directory, name, flags, mode); });
}
int OpenRegularAt(int directory, const char* name, int flags) {
  return Uninterrupted(-1, [&] { return OpenAt2Regular(directory, name, flags); });
}
// No second try on EINTR: the number may already belong to a file another thread has just opened,
// and closing again would take that one away.
int Close(int fd) {
  const int closed = ::close(fd);
  return closed != 0 && errno == EINTR ? 0 : closed;
}
ssize_t Read(int fd, void* into, std::size_t size) {
  return Uninterrupted(ssize_t{-1}, [&] { return ::read(fd, into, size); });
}
ssize_t PRead(int fd, void* into, std::size_t size, off_t offset) {
  return Uninterrupted(ssize_t{-1}, [&] { return ::pread(fd, into, size, offset); });
}

// pread takes no flags, so the single buffer goes through preadv2 as a vector of one part. EAGAIN
// is not EINTR and so goes straight back to the caller, who may then read with a wait.
ssize_t PReadNoWait(int fd, void* into, std::size_t size, off_t offset) {
  iovec part{into, size};
  return Uninterrupted(ssize_t{-1}, [&] { return ::preadv2(fd, &part, 1, offset, RWF_NOWAIT); });
}

// May write fewer bytes than asked; the count comes back as it is, and going on with the rest is
// up to the caller.
ssize_t Write(int fd, const void* bytes, std::size_t size) {
  return Uninterrupted(ssize_t{-1}, [&] { return ::write(fd, bytes, size); });
}
ssize_t ConsoleRead(int fd, void* into, std::size_t size) {
  return Uninterrupted(ssize_t{-1}, [&] { return ::read(fd, into, size); });
}
ssize_t ConsoleWrite(int fd, const void* bytes, std::size_t size) {
  return Uninterrupted(ssize_t{-1}, [&] { return ::write(fd, bytes, size); });
}
int FStat(int fd, struct stat* status) {
  return Uninterrupted(-1, [&] { return ::fstat(fd, status); });
}
int FStatAt(int directory, const char* name, struct stat* status, int flags) {
  return Uninterrupted(-1, [&] { return ::fstatat(directory, name, status, flags); });
}
int StatFs(const char* path, struct statfs* file_system) {
  return Uninterrupted(-1, [&] { return ::statfs(path, file_system); });
}
int FTruncate(int fd, off_t length) {
  return Uninterrupted(-1, [&] { return ::ftruncate(fd, length); });
}
int UnlinkAt(int directory, const char* name, int flags) {
  return Uninterrupted(-1, [&] { return ::unlinkat(directory, name, flags); });
}
DIR* OpenDir(const char* path) {
  return Uninterrupted(static_cast<DIR*>(nullptr), [&] { return ::opendir(path); });
}

dirent* ReadDir(DIR* dir) {
  return Uninterrupted(static_cast<dirent*>(nullptr), [&] {
    // Cleared before every attempt, not once: readdir leaves errno alone at the end of the
    // directory, so an EINTR left from before would look like an interrupted call and be tried
    // again without end.
    errno = 0;
    return ::readdir(dir);
  });
}

// The stream is gone even when the close inside was interrupted, so a second closedir would use
// freed memory.
int CloseDir(DIR* dir) {
  const int closed = ::closedir(dir);
  return closed != 0 && errno == EINTR ? 0 : closed;
}
// The text gets no terminating null, and a result equal to `size` may mean that it was cut short.
ssize_t ReadLink(const char* path, char* into, std::size_t size) {
  return Uninterrupted(ssize_t{-1}, [&] { return ::readlink(path, into, size); });
}
char* RealPath(const char* path) {
  return Uninterrupted(static_cast<char*>(nullptr), [&] { return ::realpath(path, nullptr); });
}
char* GetCwd() {
  return Uninterrupted(static_cast<char*>(nullptr), [] { return ::getcwd(nullptr, 0); });
}

// With WNOHANG a child still running gives 0, which is not the failure value, so the loop ends at
// once.
pid_t WaitPid(pid_t child, int* status, int options) {
  return Uninterrupted(pid_t{-1}, [&] { return ::waitpid(child, status, options); });
}

int ChDir(const char* path) {
  return Uninterrupted(-1, [&] { return ::chdir(path); });
}
// Returns its error number instead of setting errno, so Uninterrupted's test would not fit it.
int FAdvise(int fd, off_t offset, off_t length, int advice) { return ::posix_fadvise(fd, offset, length, advice); }
// A timeout of 500 ms interrupted after 200 is polled again with 300; interrupted after 600, with
// 0, a last look without waiting.
int Poll(pollfd* fds, nfds_t count, int timeout_ms) { return UninterruptedPoll(fds, count, timeout_ms, ::poll); }
int IsTerminal(int fd) { return ::isatty(fd); }
int TermGetAttr(int fd, termios* mode) {
  return Uninterrupted(-1, [&] { return ::tcgetattr(fd, mode); });
}
int TermSetAttr(int fd, int when, const termios* mode) {
  return Uninterrupted(-1, [&] { return ::tcsetattr(fd, when, mode); });
}
int TermFlush(int fd, int queue) {
  return Uninterrupted(-1, [&] { return ::tcflush(fd, queue); });
}
ssize_t ChannelRead(int fd, void* into, std::size_t size) {
  return Uninterrupted(ssize_t{-1}, [&] { return ::read(fd, into, size); });
}
ssize_t ChannelWrite(int fd, const void* bytes, std::size_t size) {
  return Uninterrupted(ssize_t{-1}, [&] { return ::write(fd, bytes, size); });
}
int SigAction(int signal_number, const struct sigaction* action, struct sigaction* previous) {
  return ::sigaction(signal_number, action, previous);
}
// signal gives back the previous disposition, which is dropped here; a caller that has to restore
// it needs SigAction.
int SetSignalDisposition(int signal_number, void (*disposition)(int)) {
  return ::signal(signal_number, disposition) == SIG_ERR ? -1 : 0;
}
int ThreadSigMask(int how, const sigset_t* set, sigset_t* previous) { return ::pthread_sigmask(how, set, previous); }
int Kill(pid_t process, int signal_number) { return ::kill(process, signal_number); }
// The mask has a fixed size; where the kernel's own is larger the call fails, and UsableCores then
// counts one core.
int AllowedCpus(cpu_set_t* cpus) { return ::sched_getaffinity(0, sizeof *cpus, cpus); }
int DescriptorFlags(int fd) { return ::fcntl(fd, F_GETFD); }
int DescriptorLimit(rlimit* limit) { return ::getrlimit(RLIMIT_NOFILE, limit); }
long DirectoryEntries(int fd, void* into, std::size_t size) {
  return Uninterrupted(-1L, [&] { return ::syscall(SYS_getdents64, fd, into, size); });
}
int BecomeSubreaper() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }
int ShutDown(int fd, int how) { return ::shutdown(fd, how); }
std::tm* LocalTime(std::time_t when, std::tm* into) { return ::localtime_r(&when, into); }
// The body takes no stop token, so a stop request does not reach it: destroying the returned
// thread waits until the body returns by itself.
std::jthread StartThread(std::function<void()> body) { return std::jthread(std::move(body)); }

#if KAPLOR_RINGS
int RingSetup(unsigned entries, unsigned flags, io_uring* ring) { return ::io_uring_queue_init(entries, ring, flags); }
// liburing returns the negative errno rather than setting errno, hence a loop of its own in place
// of Uninterrupted. The count is of submissions, not of completions.
int RingSubmitAndWait(io_uring* ring, unsigned wait) {
  for (;;) {
    const int submitted = ::io_uring_submit_and_wait(ring, wait);
    if (submitted != -EINTR) return submitted;
  }
}
void RingExit(io_uring* ring) { ::io_uring_queue_exit(ring); }
int RingResult(const char* /*kind*/, int result) { return result; }
#endif

}  // namespace kaplor::platform::host

namespace kaplor::platform::host {

pid_t Fork() { return ::fork(); }
// Close-on-exec is set as the pair is made, leaving no moment in which another thread's fork and
// exec could carry an end along.
int SocketPair(int ends[2]) { return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends); }

}  // namespace kaplor::platform::host
