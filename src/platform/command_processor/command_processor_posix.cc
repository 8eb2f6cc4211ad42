// Starting the command processor as a POSIX child process; no shell stands
// between it and the program.
//
// The command processor is not the program's own child: a small keeper
// process stands between them, forked once, at the first import, and serving
// every import of the run. It is a subreaper, so that whatever the command
// processor starts (DOSBox behind dosbox-comspec) stays in its tree, and it
// holds one end of a stream pair whose other end only the program has: the
// program sends each import's command over it and reads back how it ended;
// when the program ends, however it ends (SIGKILL too), the keeper's end
// reads as ended and the keeper ends every process of the import before it
// goes. The program is a subreaper too: when the keeper itself is killed,
// what it started comes to the program, which ends it before it reports
// the import as failed and goes on. Forking the program for every import would copy its page tables and
// fault in both processes on every page written afterwards; the keeper is
// forked once and starts each command processor on its own memory, as
// posix_spawn would.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command_processor/command_processor.h"
#include "platform/disk/drives.h"
#include "platform/dos/dos_error.h"
#include "platform/system/host_calls_posix.h"
#include "platform/system/host_fd.h"
#include "platform/system/process.h"

extern char** environ;

namespace kaplor::platform {
namespace {

// What the keeper tells the program: that it is ready for imports, or
// after each import the command processor's wait status, or the errno of a
// start that failed (an exec's), or of a call of its own that failed.
struct KeeperReport {
  enum : std::int32_t { kFailed = 0, kEnded = 1, kReady = 2, kBroken = 3 };
  std::int32_t kind = kFailed;
  std::int32_t value = 0;  // kEnded: a wait status; kFailed, kBroken: an errno
};

// The fixed head of an import's request; `size` bytes follow: the program's
// path, then argc arguments and envc environment entries, each ended by a
// NUL.
struct KeeperRequest {
  std::uint64_t size = 0;
  std::uint32_t argc = 0;
  std::uint32_t envc = 0;
  sigset_t mask{};  // the program's signal mask at the import
  // What the program found ignored when it started (a background job's
  // SIGINT and SIGQUIT), which stays ignored for the command processor,
  // as with system(3).
  std::uint32_t ignored = 0;
  enum : std::uint32_t { kInterruptIgnored = 1, kQuitIgnored = 2 };
};

// The keeper's end costs the program a descriptor for as long as it lasts.
// Where few are free at an import, a run may need every one of them
// between two imports (an area takes the catalogue, a picture and the
// listing, besides the standard streams and whatever it inherited): each
// import then has a keeper of its own, ended before the run goes on. This
// many free is what a limit of 64 leaves beside the standard streams and
// the catalogue.
constexpr rlim_t kLastingKeeperRoom = 60;

std::size_t OpenDescriptors();

bool KeeperMayLast() {
  rlimit limit{};
  if (host::DescriptorLimit(&limit) != 0) return false;
  const std::size_t open = OpenDescriptors();
  return open > 0 && limit.rlim_cur >= open && limit.rlim_cur - open >= kLastingKeeperRoom;
}

// Bounds a request the keeper takes, so that a wrong head cannot make it
// map the address space away.
constexpr std::uint64_t kRequestLimit = std::uint64_t{1} << 30;

// The grace a process of the import has to end by SIGTERM before SIGKILL:
// twice what dosbox-comspec takes to end its DOSBox and remove its work
// directory, and short enough that a Ctrl+C or a SIGTERM ends a busy
// import within a second.
constexpr long kGraceMs = 600;

// How often, 20 ms apart, the keeper looks for what is left after SIGKILL.
constexpr int kKillPasses = 100;

DosFailure StartFailure(int host_errno, const std::string& host_path) {
  const bool lacks_resources = host_errno == ENOMEM || host_errno == EAGAIN;
  DosFailure failure(lacks_resources ? DosError::kOutOfMemory : DosError::kIllegalFunctionCall,
                     DosOperation::kRunProgram, host_errno);
  failure.NameHostPath(host_path);
  return failure;
}

// What the keeper needs from the program, made before the fork: after it
// the keeper may not allocate.
struct KeeperPlan {
  // A stream pair: the program holds one end for the whole run, the keeper
  // the other. The program writes each import's request into it, the
  // keeper its reports; once the program has ended, the keeper's end reads
  // as ended.
  int program_end = -1;
  int keeper_end = -1;
  sigset_t mask{};  // the program's signal mask before the fork
  // The program sets its signals' dispositions when it starts: what it
  // ignores at the first import it ignores at every one.
  bool hangup_ignored = false;
  bool terminate_ignored = false;
};

// --- The keeper: only async-signal-safe calls from here to its end. They
// are made directly, not through the host-call seam, whose fault build
// keeps a log that a forked child must not touch.

// Whether the whole report went; a failed or short write leaves the link
// useless (the program would wait for the rest), so the keeper ends then,
// which the program sees as the link's end.
bool Report(int keeper_end, std::int32_t kind, std::int32_t value) {
  const KeeperReport report{kind, value};
  for (;;) {
    const ssize_t n = ::write(keeper_end, &report, sizeof report);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(sizeof report);
  }
}

// Closes a descriptor of the keeper for sure: a close that failed but left
// it open (nothing else can have taken its number meanwhile, the keeper
// has one thread) is made again. A program end left open would hide the
// program's end from the keeper.
void CloseSurely(int fd) {
  if (::close(fd) == 0 || errno == EBADF) return;
  if (::fcntl(fd, F_GETFD) >= 0) ::close(fd);
}

// Reads exactly size bytes; false when the program's end closed (or failed)
// first.
bool ReadWhole(int fd, void* into, std::size_t size) {
  auto* bytes = static_cast<char*>(into);
  std::size_t have = 0;
  while (have < size) {
    const ssize_t n = ::read(fd, bytes + have, size - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    have += static_cast<std::size_t>(n);
  }
  return true;
}

// Parses the decimal numbers of a /proc children list, calling visit for
// each.
template <typename Visit>
void ForEachNumber(const char* text, ssize_t size, Visit visit) {
  pid_t value = 0;
  bool in_number = false;
  for (ssize_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      in_number = true;
    } else {
      if (in_number) visit(value);
      value = 0;
      in_number = false;
    }
  }
  if (in_number) visit(value);
}

// Writes the decimal digits of a positive number at `into`; returns the end.
char* PutNumber(char* into, long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) *into++ = digits[--n];
  return into;
}

char* PutText(char* into, const char* text) {
  while (*text) *into++ = *text++;
  return into;
}

struct LinuxDirent {
  std::uint64_t inode;
  std::int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// The calls of the walks of /proc and of an import's end below, which both
// ends make: the keeper's directly (only async-signal-safe calls after its
// fork, none of the seam's), the program's through the seam, so that the
// fault build can fail each of them there too. Each descriptor lives only
// within one walk's step, closed before the step returns.
struct KeeperCalls {
  static int Open(const char* path, int flags) { return ::open(path, flags); }
  static long Entries(int fd, void* into, std::size_t size) {
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, into, size);
      if (n >= 0 || errno != EINTR) return n;
    }
  }
  static ssize_t Read(int fd, void* into, std::size_t size) {
    for (;;) {
      const ssize_t n = ::read(fd, into, size);
      if (n >= 0 || errno != EINTR) return n;
    }
  }
  static void Close(int fd) { ::close(fd); }
  static void Kill(pid_t pid, int signal_number) { ::kill(pid, signal_number); }
  static pid_t ReapOne(int* status) { return ::waitpid(-1, status, WNOHANG); }
  // A pause until a child ends or the time runs out, SIGCHLD let through.
  static void Pause(int timeout_ms, const sigset_t& waking) {
    timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    ::ppoll(nullptr, 0, &limit, &waking);
  }
};

struct ProgramCalls {
  static int Open(const char* path, int flags) { return host::OpenAt(AT_FDCWD, path, flags); }
  static long Entries(int fd, void* into, std::size_t size) { return host::DirectoryEntries(fd, into, size); }
  static ssize_t Read(int fd, void* into, std::size_t size) { return host::Read(fd, into, size); }
  static void Close(int fd) { static_cast<void>(host::Close(fd)); }
  static void Kill(pid_t pid, int signal_number) { static_cast<void>(host::Kill(pid, signal_number)); }
  static pid_t ReapOne(int* status) { return host::WaitPid(-1, status, WNOHANG); }
  // The program's signals stay as they are: it takes SIGCHLD by no handler,
  // and looks again after the pause.
  static void Pause(int timeout_ms, const sigset_t& /*waking*/) {
    static_cast<void>(host::Poll(nullptr, 0, timeout_ms));
  }
};

// Calls visit(name) for every entry of the directory at `path`, by the
// system calls alone (no allocation: the keeper may only make
// async-signal-safe calls); the directory's own descriptor is handed too,
// so that a visit can tell it apart.
template <typename Calls, typename Visit>
void ForEachEntry(const char* path, Visit visit) {
  const int directory = Calls::Open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  alignas(8) char entries[2048];
  for (;;) {
    const long size = Calls::Entries(directory, entries, sizeof entries);
    if (size <= 0) break;
    for (long at = 0; at < size;) {
      const auto* entry = reinterpret_cast<const LinuxDirent*>(entries + at);
      at += entry->length;
      visit(static_cast<const char*>(entry->name), directory);
    }
  }
  Calls::Close(directory);
}

// The descriptors the program has open; 0 when /proc cannot tell.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  ForEachEntry<ProgramCalls>("/proc/self/fd", [&](const char* name, int list) {
    int fd = -1;
    ForEachNumber(name, static_cast<ssize_t>(std::strlen(name)), [&](pid_t n) { fd = n; });
    if (fd >= 0 && fd != list) ++count;
  });
  return count;
}

// Sends the signal to every child of the process (0: the caller itself),
// then to theirs: every thread's list of children, read from /proc. Depth
// is bounded so that a tree that forks as fast as it is walked cannot hold
// the keeper.
template <typename Calls>
void SignalTree(pid_t pid, int signal_number, int depth) {
  if (depth > 32) return;
  char path[64];
  char* end = PutText(path, "/proc/");
  end = pid == 0 ? PutText(end, "self") : PutNumber(end, pid);
  end = PutText(end, "/task");
  *end = '\0';
  ForEachEntry<Calls>(path, [&](const char* task, int /*directory*/) {
    if (task[0] < '0' || task[0] > '9') return;
    char children_path[96];
    char* tail = PutText(children_path, path);
    *tail++ = '/';
    tail = PutText(tail, task);
    tail = PutText(tail, "/children");
    *tail = '\0';
    const int list = Calls::Open(children_path, O_RDONLY | O_CLOEXEC);
    if (list < 0) return;
    char text[4096];
    const ssize_t length = Calls::Read(list, text, sizeof text);
    Calls::Close(list);
    if (length <= 0) return;
    ForEachNumber(text, length, [&](pid_t child) {
      Calls::Kill(child, signal_number);
      SignalTree<Calls>(child, signal_number, depth + 1);
    });
  });
}

long NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Reaps every child that has ended; false once the caller has none left.
template <typename Calls>
bool ReapEnded() {
  for (;;) {
    int status = 0;
    const pid_t pid = Calls::ReapOne(&status);
    if (pid > 0) continue;
    if (pid < 0 && errno == EINTR) continue;
    return !(pid < 0 && errno == ECHILD);
  }
}

// Waits until a child ends (SIGCHLD, blocked but for the wait), the
// descriptor reads, or the time runs out (-1: no limit).
void WaitForEvent(int fd, int timeout_ms, const sigset_t& waking) {
  pollfd watched{fd, POLLIN, 0};
  timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  ::ppoll(fd >= 0 ? &watched : nullptr, fd >= 0 ? 1 : 0, timeout_ms < 0 ? nullptr : &limit, &waking);
}

// Ends every process left of the import: SIGTERM, a grace while they end
// (orphans come to the caller, a subreaper, which reaps them), then
// SIGKILL until none is left. The keeper ends its import so, and the
// program so what a killed keeper left to it.
template <typename Calls>
void EndImport(const sigset_t& waking) {
  if (!ReapEnded<Calls>()) return;
  SignalTree<Calls>(0, SIGTERM, 0);
  SignalTree<Calls>(0, SIGCONT, 0);  // a stopped process takes SIGTERM only when it goes on
  const long deadline = NowMs() + kGraceMs;
  for (;;) {
    if (!ReapEnded<Calls>()) return;
    const long left = deadline - NowMs();
    if (left <= 0) break;
    // A process that ends while its parent lives sends the caller nothing:
    // look again every few milliseconds.
    Calls::Pause(left < 20 ? static_cast<int>(left) : 20, waking);
  }
  // Each look at the tree is made again until none is left: one that could
  // not be made (/proc failing for a moment) must not leave a wait for a
  // process that was never signalled. Waits that keep failing would never
  // tell that none is left: the look stops after a while then, every
  // process seen having had its SIGKILL.
  for (int pass = 0; pass < kKillPasses; ++pass) {
    SignalTree<Calls>(0, SIGKILL, 0);
    if (!ReapEnded<Calls>()) return;
    Calls::Pause(20, waking);
  }
}

// Where a failed start leaves its errno, on a page the keeper shares with
// its child: the exec's own, or that of a call before it.
struct StartErrors {
  int exec;
  int setup;
};

// What the keeper's child is given: the import's command, what the program
// ignores, the keeper (whose end is the child's SIGTERM) and the shared
// page of a failed start.
struct ChildStart {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const sigset_t* mask = nullptr;
  bool hangup_ignored = false;
  bool terminate_ignored = false;
  bool interrupt_ignored = false;
  bool quit_ignored = false;
  pid_t keeper = 0;
  volatile StartErrors* errors = nullptr;
};

// Enough for the few calls before the exec.
constexpr std::size_t kChildStackSize = std::size_t{64} * 1024;

// The child runs on a stack the address sanitizer of a checked build does
// not know: what it would add there (the bookkeeping before a call that
// does not return) has nothing to check and only warns.
extern "C" [[noreturn]] __attribute__((no_sanitize("address"))) int StartCommandProcessor(void* start) {
  const ChildStart& child = *static_cast<const ChildStart*>(start);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  const auto failed = [&child] {
    child.errors->setup = errno != 0 ? errno : EINVAL;
    ::_exit(127);
  };
  // As with system(3), Ctrl+C and Ctrl+\ belong to the command processor,
  // but where the program's start ignored them. The console ignores a
  // closed screen, and the program a file-size limit, which it reports as
  // a full disk: the child inherits neither.
  for (const int signal_number : {SIGPIPE, SIGXFSZ, SIGCHLD}) {
    if (::sigaction(signal_number, &defaults, nullptr) != 0) failed();
  }
  if (!child.interrupt_ignored && ::sigaction(SIGINT, &defaults, nullptr) != 0) failed();
  if (!child.quit_ignored && ::sigaction(SIGQUIT, &defaults, nullptr) != 0) failed();
  // What the keeper ignores for itself goes back to what the program had.
  if (!child.hangup_ignored && ::sigaction(SIGHUP, &defaults, nullptr) != 0) failed();
  if (!child.terminate_ignored && ::sigaction(SIGTERM, &defaults, nullptr) != 0) failed();
  // A keeper that is killed tells its command processor to end, as the
  // program's end does; one killed before this call is seen by the parent
  // that is no longer the keeper.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0) failed();
  if (::getppid() != child.keeper) failed();
  if (::sigprocmask(SIG_SETMASK, child.mask, nullptr) != 0) failed();
  ::execve(child.program, child.argv, child.envp);
  child.errors->exec = errno;
  ::_exit(127);
}

extern "C" void ChildEnded(int /*signal_number*/) {}

// The signals the keeper sets for itself below, whatever the program had.
bool SetByTheKeeper(int signal_number) {
  for (const int own : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD, SIGKILL, SIGSTOP}) {
    if (signal_number == own) return true;
  }
  return false;
}

// False when a disposition the keeper needs could not be set.
bool ResetSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction defaults = ignore;
  defaults.sa_handler = SIG_DFL;
  // The program's handlers (the console's terminal restore) are not the
  // keeper's: each signal goes to its default in one call, and one that
  // the program ignored is ignored again. Every signal is blocked here, so
  // none is taken meanwhile (an ignored one pending is let go, as it would
  // have been).
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (SetByTheKeeper(signal_number)) continue;
    struct sigaction previous {};
    if (::sigaction(signal_number, &defaults, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) ::sigaction(signal_number, &ignore, nullptr);
  }
  // The keeper outlives whatever ends the run, to end the import after it.
  for (const int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) {
    if (::sigaction(signal_number, &ignore, nullptr) != 0) return false;
  }
  // Its children's ends wake its waits, even where the program was started
  // with SIGCHLD ignored.
  struct sigaction wake = defaults;
  wake.sa_handler = ChildEnded;
  return ::sigaction(SIGCHLD, &wake, nullptr) == 0;
}

// Closes every descriptor the keeper has from the program but the ones the
// command processor is meant to have (those without close-on-exec) and its
// own end: it lives as long as the run, and must not hold the program's
// files open meanwhile.
void CloseProgramFiles(int keeper_end) {
  ForEachEntry<KeeperCalls>("/proc/self/fd", [&](const char* name, int list) {
    int fd = -1;
    ForEachNumber(name, static_cast<ssize_t>(std::strlen(name)), [&](pid_t n) { fd = n; });
    if (fd < 0 || fd == list || fd == keeper_end) return;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) != 0) ::close(fd);
  });
}

// Where the keeper starts each command processor: the page a failed start
// writes its errno to, and the child's stack.
struct KeeperMemory {
  volatile StartErrors* errors = nullptr;
  char* stack_top = nullptr;
};

// Starts the request's command processor and waits for it; reports how it
// ended once every process it left is ended too. Returns false when the
// program ended meanwhile (the import's processes are ended then) or the
// report could not be made.
bool RunRequest(const KeeperPlan& plan, const KeeperMemory& memory, const ChildStart& start, const sigset_t& waking) {
  memory.errors->exec = 0;
  memory.errors->setup = 0;
  // The child only sets its signals and execs, on the keeper's memory and a
  // stack of its own, as posix_spawn starts one, and the keeper waits until
  // it has execed or ended.
  const pid_t child = ::clone(StartCommandProcessor, memory.stack_top, CLONE_VM | CLONE_VFORK | SIGCHLD,
                              const_cast<ChildStart*>(&start));
  if (child < 0) return Report(plan.keeper_end, KeeperReport::kFailed, errno);
  for (;;) {
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(-1, &status, WNOHANG)) > 0 || (ended < 0 && errno == EINTR)) {
      if (ended != child) continue;
      // Nothing the import started runs on into the next one.
      EndImport<KeeperCalls>(waking);
      if (memory.errors->setup != 0) return Report(plan.keeper_end, KeeperReport::kBroken, memory.errors->setup);
      if (memory.errors->exec != 0) return Report(plan.keeper_end, KeeperReport::kFailed, memory.errors->exec);
      return Report(plan.keeper_end, KeeperReport::kEnded, status);
    }
    // A wait that fails leaves the command processor's end unseen: the
    // import is ended and reported as failed.
    if (ended < 0 && errno != ECHILD) {
      const int error = errno;
      EndImport<KeeperCalls>(waking);
      return Report(plan.keeper_end, KeeperReport::kBroken, error);
    }
    // The program writes nothing while an import runs: its end reads only
    // once the program has ended, and so does its import.
    pollfd program{plan.keeper_end, POLLIN, 0};
    if (::poll(&program, 1, 0) > 0) {
      EndImport<KeeperCalls>(waking);
      return false;
    }
    WaitForEvent(plan.keeper_end, -1, waking);
  }
}

// Points argv and envp, laid out after the strings, at the NUL-ended strings
// of a request; false when it holds fewer than it says.
bool SplitRequest(const KeeperRequest& head, char* strings, char** pointers, ChildStart& start) {
  char* at = strings;
  char* const end = strings + head.size;
  const std::uint64_t count = std::uint64_t{1} + head.argc + head.envc;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at >= end) return false;
    // argv's pointers first, a null, then envp's.
    if (i == 0) {
      start.program = at;
    } else {
      pointers[i <= head.argc ? i - 1 : i] = at;
    }
    while (at < end && *at != '\0') ++at;
    if (at == end) return false;
    ++at;
  }
  pointers[head.argc] = nullptr;
  pointers[head.argc + 1 + head.envc] = nullptr;
  start.argv = pointers;
  start.envp = pointers + head.argc + 1;
  return true;
}

// The keeper's end when it can serve no more: the program sees its link
// end and reports the import under way, if any, as failed.
[[noreturn]] void Leave(const KeeperPlan& plan) {
  ::shutdown(plan.keeper_end, SHUT_RDWR);
  ::_exit(1);
}

// Makes the forked program a keeper: its signals, its mask, the reaping of
// what its imports leave, and none of the program's files. Gives the mask
// its waits take signals under; leaves when it cannot be set.
sigset_t BecomeKeeper(const KeeperPlan& plan) {
  // The program's end goes first: left open here, it would hide the
  // program's end from the keeper.
  CloseSurely(plan.program_end);
  const bool signals_set = ResetSignals();
  // SIGCHLD stays blocked but within the waits, so none is missed between
  // a look at the children and the wait.
  sigset_t waking = plan.mask;
  sigdelset(&waking, SIGCHLD);
  sigset_t blocked = plan.mask;
  sigaddset(&blocked, SIGCHLD);
  if (!signals_set || ::sigprocmask(SIG_SETMASK, &blocked, nullptr) != 0 ||
      ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    Report(plan.keeper_end, KeeperReport::kBroken, errno != 0 ? errno : EINVAL);
    Leave(plan);
  }
  CloseProgramFiles(plan.keeper_end);
  return waking;
}

// The memory every command processor is started on, mapped once; leaves
// when there is none.
KeeperMemory MapKeeperMemory(const KeeperPlan& plan) {
  // A failed start's errno comes back through a shared page: no descriptor
  // is spent on it, as a run short of descriptors must still start its
  // import.
  void* page = ::mmap(nullptr, sizeof(StartErrors), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  void* stack = page == MAP_FAILED ? MAP_FAILED
                                   : ::mmap(nullptr, kChildStackSize, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) {
    Report(plan.keeper_end, KeeperReport::kFailed, errno);
    Leave(plan);
  }
  return {static_cast<volatile StartErrors*>(page), static_cast<char*>(stack) + kChildStackSize};
}

// The block a request is read into, kept for the next while it is big
// enough: one import's request is much like the last.
struct RequestBlock {
  void* base = nullptr;
  std::size_t capacity = 0;
};

// Makes the block hold `length` bytes. False, with no block left and
// mmap's errno, when there is no memory for it.
bool Fit(RequestBlock& block, std::size_t length) {
  if (length <= block.capacity) return true;
  if (block.base != nullptr) ::munmap(block.base, block.capacity);
  block.capacity = length;
  block.base = ::mmap(nullptr, block.capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block.base != MAP_FAILED) return true;
  block.base = nullptr;
  block.capacity = 0;
  return false;
}

// Reads away a request there is no room for, for the next one to follow;
// the keeper ends where the program has.
void Discard(const KeeperPlan& plan, std::uint64_t size) {
  char discard[4096];
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t part = left < sizeof discard ? left : sizeof discard;
    if (!ReadWhole(plan.keeper_end, discard, part)) ::_exit(0);
    left -= part;
  }
}

// Reads the program's next request and serves it. The keeper ends where
// the program has, and leaves where it can serve no more.
void ServeRequest(const KeeperPlan& plan, const KeeperMemory& memory, RequestBlock& block, const sigset_t& waking) {
  KeeperRequest head;
  // The program ended between imports: nothing is left to end.
  if (!ReadWhole(plan.keeper_end, &head, sizeof head)) ::_exit(0);
  if (head.size > kRequestLimit || head.argc > kRequestLimit || head.envc > kRequestLimit) ::_exit(0);
  const std::size_t pointers_at = (head.size + 7) / 8 * 8;
  const std::size_t length = pointers_at + (std::size_t{head.argc} + head.envc + 2) * sizeof(char*);
  if (!Fit(block, length)) {
    const int error = errno;
    Discard(plan, head.size);
    if (!Report(plan.keeper_end, KeeperReport::kFailed, error)) Leave(plan);
    return;
  }
  char* strings = static_cast<char*>(block.base);
  if (!ReadWhole(plan.keeper_end, strings, head.size)) ::_exit(0);
  ChildStart start{.mask = &head.mask,
                   .hangup_ignored = plan.hangup_ignored,
                   .terminate_ignored = plan.terminate_ignored,
                   .interrupt_ignored = (head.ignored & KeeperRequest::kInterruptIgnored) != 0,
                   .quit_ignored = (head.ignored & KeeperRequest::kQuitIgnored) != 0,
                   .keeper = ::getpid(),
                   .errors = memory.errors};
  if (!SplitRequest(head, strings, reinterpret_cast<char**>(strings + pointers_at), start)) {
    if (!Report(plan.keeper_end, KeeperReport::kFailed, EINVAL)) Leave(plan);
  } else if (!RunRequest(plan, memory, start, waking)) {
    Leave(plan);
  }
}

[[noreturn]] void Keep(const KeeperPlan& plan) {
  const sigset_t waking = BecomeKeeper(plan);
  const KeeperMemory memory = MapKeeperMemory(plan);
  if (!Report(plan.keeper_end, KeeperReport::kReady, 0)) Leave(plan);
  RequestBlock block;
  for (;;) ServeRequest(plan, memory, block, waking);
}

// --- The program's side: every call through the seam.

// A link to the keeper that serves no more: the keeper ended, or a call on
// the link failed or went short. The import under way, if any, is ended
// and reported as failed.
struct LinkBroken {
  std::string what;  // "the link to its keeper failed (Input/output error)"; "" when the keeper ended
};

std::string FailedCall(const char* what, int error) { return std::string(what) + " (" + std::strerror(error) + ")"; }

// The keeper's next report, read whole in one read as it was written in
// one write: nullopt when the keeper ended without one.
std::optional<KeeperReport> ReadReport(int fd) {
  KeeperReport report{};
  for (;;) {
    const ssize_t n = host::Read(fd, &report, sizeof report);
    if (n < 0 && errno == EINTR) continue;  // a SIGINT meanwhile is noted by its handler
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return std::nullopt;
    if (n < 0) throw LinkBroken{FailedCall("the link to its keeper failed", errno)};
    if (n != static_cast<ssize_t>(sizeof report)) throw LinkBroken{"its keeper's report came short"};
    return report;
  }
}

extern "C" void NoteInterrupt(int /*signal_number*/) { NoteInterruptDuringImport(); }

// While the command processor runs, Ctrl+C and Ctrl+\ belong to it, as with
// system(3): the program ignores Ctrl+\ meanwhile, and takes Ctrl+C only as
// a note for the next key poll.
class ChildSignals {
 public:
  // A disposition that could not be read is neither changed nor put back:
  // the console's handlers stay where they were.
  ChildSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    quit_saved_ = host::SigAction(SIGQUIT, &action, &saved_quit_) == 0;
    interrupt_saved_ = host::SigAction(SIGINT, nullptr, &saved_interrupt_) == 0;
    // A SIGINT ignored from the start (a background job) stays ignored.
    if (interrupt_saved_ && saved_interrupt_.sa_handler != SIG_IGN) {
      action.sa_handler = NoteInterrupt;
      static_cast<void>(host::SigAction(SIGINT, &action, nullptr));
    }
  }
  ~ChildSignals() {
    if (interrupt_saved_) static_cast<void>(host::SigAction(SIGINT, &saved_interrupt_, nullptr));
    if (quit_saved_) static_cast<void>(host::SigAction(SIGQUIT, &saved_quit_, nullptr));
  }
  ChildSignals(const ChildSignals&) = delete;
  ChildSignals& operator=(const ChildSignals&) = delete;

  // What the program's start left ignored (the console's handlers are put
  // only where it did not), for the command processor to keep.
  std::uint32_t Ignored() const {
    std::uint32_t ignored = 0;
    if (saved_interrupt_.sa_handler == SIG_IGN) ignored |= KeeperRequest::kInterruptIgnored;
    if (saved_quit_.sa_handler == SIG_IGN) ignored |= KeeperRequest::kQuitIgnored;
    return ignored;
  }

 private:
  struct sigaction saved_interrupt_ {};
  struct sigaction saved_quit_ {};
  bool interrupt_saved_ = false;
  bool quit_saved_ = false;
};

bool IsIgnored(int signal_number) {
  struct sigaction current {};
  return host::SigAction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

std::string SignalEnd(int signal_number) {
  std::string text = "ended by signal " + std::to_string(signal_number);
  const char* name = strsignal(signal_number);
  if (name != nullptr) text += std::string(" (") + name + ")";
  return text;
}

// An import's request: its head, then the program's path, the arguments and
// the environment of the moment.
std::string MakeRequest(const std::string& program, const std::string& command, const sigset_t& mask,
                        std::uint32_t ignored) {
  KeeperRequest head{.argc = 3, .mask = mask, .ignored = ignored};
  std::string strings;
  // The path to start, then argv: the same path, "/C", the command.
  strings += program;
  strings += '\0';
  strings += program;
  strings += '\0';
  strings += "/C";
  strings += '\0';
  strings += command;
  strings += '\0';
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    strings += *entry;
    strings += '\0';
    ++head.envc;
  }
  head.size = strings.size();
  std::string request(reinterpret_cast<const char*>(&head), sizeof head);
  request += strings;
  return request;
}

// The identity of the working directory; {0, 0} when it cannot be had.
std::pair<dev_t, ino_t> WorkingDirectory() {
  struct stat status {};
  if (host::FStatAt(AT_FDCWD, ".", &status, 0) != 0) return {0, 0};
  return {status.st_dev, status.st_ino};
}

}  // namespace

// What a keeper that ended left for the import's line: "by signal 9
// (Killed)", "with status 1"; "" when it could not be seen.
std::string KeeperEnd(int status) {
  if (WIFEXITED(status)) return "with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    std::string text = "by signal " + std::to_string(WTERMSIG(status));
    const char* name = strsignal(WTERMSIG(status));
    if (name != nullptr) text += std::string(" (") + name + ")";
    return text;
  }
  return "";
}

// The program's end of one keeper.
class CommandProcessorStarter::Keeper {
 public:
  // Forks the keeper.
  explicit Keeper(const std::string& host_path) : directory_(WorkingDirectory()), lasting_(KeeperMayLast()) {
    // What a killed keeper leaves running comes to the program, which ends
    // it: nothing of an import escapes to init.
    static_cast<void>(host::BecomeSubreaper());
    int ends[2] = {-1, -1};
    if (host::SocketPair(ends) != 0) throw StartFailure(errno, host_path);
    HostFd program_end(ends[0]);
    HostFd keeper_end(ends[1]);
    KeeperPlan plan{.program_end = program_end.get(),
                    .keeper_end = keeper_end.get(),
                    .hangup_ignored = IsIgnored(SIGHUP),
                    .terminate_ignored = IsIgnored(SIGTERM)};
    // No signal handler of the program may run in the keeper before it has
    // put its own in place.
    sigset_t all;
    sigfillset(&all);
    static_cast<void>(host::ThreadSigMask(SIG_SETMASK, &all, &plan.mask));
    pid_ = host::Fork();
    const int fork_error = errno;
    // The keeper's copies of the two ends are its own, closed by hand: it
    // never returns here, so no destructor runs in it.
    if (pid_ == 0) Keep(plan);
    static_cast<void>(host::ThreadSigMask(SIG_SETMASK, &plan.mask, nullptr));
    // Should this close fail and leave the keeper's end open here, the
    // program's end is shut down before it is closed all the same.
    keeper_end.Reset();
    link_ = std::move(program_end);
    if (pid_ < 0) {
      CloseLink();
      throw StartFailure(fork_error, host_path);
    }
  }
  // Waits for the keeper's word that it can start imports.
  void WaitUntilReady(const std::string& host_path) {
    const KeeperReport ready = Report();
    if (ready.kind == KeeperReport::kReady) return;
    if (ready.kind == KeeperReport::kFailed) throw StartFailure(ready.value, host_path);
    throw LinkBroken{FailedCall("its keeper failed", ready.value)};
  }
  // The keeper, idle, ends as soon as its end reads as ended.
  ~Keeper() {
    CloseLink();
    if (pid_ <= 0) return;
    int status = 0;
    while (host::WaitPid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Left unreaped where the wait failed: it ends by itself all the same.
  }
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;

  // Whether the keeper starts its command processors where the program is:
  // it took the program's working directory when it was forked.
  bool InWorkingDirectory() const { return directory_.second != 0 && directory_ == WorkingDirectory(); }

  // Hands the request on in one write; false when the keeper was gone
  // before it took any of it (nothing was started then). A write that
  // fails otherwise or goes short leaves the keeper waiting for the rest:
  // the link is broken.
  bool Send(const std::string& request) {
    for (;;) {
      const ssize_t n = host::Write(link_.get(), request.data(), request.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return false;
      if (n < 0) throw LinkBroken{FailedCall("the link to its keeper failed", errno)};
      if (n != static_cast<ssize_t>(request.size())) throw LinkBroken{"the request to its keeper went short"};
      return true;
    }
  }

  // The keeper's next report, of a kind it sends.
  KeeperReport Report() {
    const std::optional<KeeperReport> report = ReadReport(link_.get());
    if (!report) throw LinkBroken{};
    if (report->kind < KeeperReport::kFailed || report->kind > KeeperReport::kBroken) {
      throw LinkBroken{"its keeper's report made no sense"};
    }
    return *report;
  }

  // Whether the keeper stays for the next import.
  bool Lasting() const { return lasting_; }

  // Once the link is broken: the keeper, its end read as ended, ends the
  // import and itself within its grace; what is left then (all of the
  // import where the keeper was killed, and the keeper itself where it
  // did not end) the program ends the same way, until it has no child
  // left, so no two imports overlap. Returns how the keeper ended.
  std::string EndBroken() {
    CloseLink();
    std::string end;
    const long deadline = NowMs() + kGraceMs + 1000;
    while (pid_ > 0) {
      int status = 0;
      const pid_t ended = host::WaitPid(pid_, &status, WNOHANG);
      if (ended == pid_) {
        end = KeeperEnd(status);
        pid_ = -1;
      } else if ((ended < 0 && errno != EINTR) || NowMs() >= deadline) {
        pid_ = -1;
      } else {
        static_cast<void>(host::Poll(nullptr, 0, 20));
      }
    }
    EndImport<ProgramCalls>(sigset_t{});
    return end;
  }

 private:
  // Shut down before the close: the keeper's reads end even where a copy
  // of the program's end lives on (a close that failed and left it open).
  void CloseLink() {
    if (!link_.valid()) return;
    static_cast<void>(host::ShutDown(link_.get(), SHUT_RDWR));
    link_.Reset();
  }

  std::pair<dev_t, ino_t> directory_;
  bool lasting_ = true;
  pid_t pid_ = -1;
  HostFd link_;
};

CommandProcessorStarter::CommandProcessorStarter() = default;
CommandProcessorStarter::~CommandProcessorStarter() = default;

std::string CommandProcessorPath(DosDisk& disk, std::string_view comspec) {
  if (!comspec.empty() && comspec.front() == '/') return std::string(comspec);
  return Resolve(disk, comspec).path;
}

// A failed exec is told apart from a started program that exits with 127
// by the page the keeper shares with its child: only a failed exec writes
// its errno there. A file without a program header is never retried
// through /bin/sh.
std::optional<std::string> CommandProcessorStarter::Run(const std::string& host_path, std::string_view command) {
  const ChildSignals signals;
  sigset_t mask;
  sigemptyset(&mask);
  static_cast<void>(host::ThreadSigMask(SIG_BLOCK, nullptr, &mask));
  const std::string request = MakeRequest(host_path, std::string(command), mask, signals.Ignored());
  // A keeper forked in another directory, or gone (killed) since the last
  // import, is replaced by a new one; nothing of the import had started.
  if (keeper_ && !keeper_->InWorkingDirectory()) keeper_.reset();
  KeeperReport ended;
  try {
    if (!keeper_ || !keeper_->Send(request)) {
      keeper_.reset();
      keeper_ = std::make_unique<Keeper>(host_path);
      keeper_->WaitUntilReady(host_path);
      if (!keeper_->Send(request)) throw LinkBroken{};
    }
    ended = keeper_->Report();
  } catch (const LinkBroken& broken) {
    const std::string end = keeper_->EndBroken();
    keeper_.reset();
    if (!broken.what.empty()) return "failed: " + broken.what;
    return end.empty() ? "failed: its keeper ended" : "failed: its keeper ended " + end;
  } catch (...) {
    keeper_.reset();
    throw;
  }
  if (!keeper_->Lasting()) keeper_.reset();
  if (ended.kind == KeeperReport::kFailed) throw StartFailure(ended.value, host_path);
  if (ended.kind != KeeperReport::kEnded) return "failed: " + FailedCall("its keeper failed", ended.value);
  const int status = ended.value;
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::nullopt;
    return "ended with status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) return SignalEnd(WTERMSIG(status));
  return "ended with wait status " + std::to_string(status);
}

}  // namespace kaplor::platform
