// Runs of the real program as a child process: redirected, through pipes,
// or on a pseudo-terminal. The one place of the tests that starts kaplor;
// it needs process and terminal calls.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "harness.h"

namespace kaplor::e2e {

namespace fs = std::filesystem;

void CloseInheritedDescriptors() { close_range(3, ~0U, 0); }

namespace {

using Clock = std::chrono::steady_clock;

// Safety nets against a program that hangs; a passing run ends far sooner.
constexpr auto kWaitForText = std::chrono::seconds(10);
constexpr auto kWaitForEnd = std::chrono::seconds(20);
// How often a wait for a state that sends no event (a process blocked in a
// call, a stand-in come to its wait) looks again.
constexpr auto kLookAgain = std::chrono::milliseconds(2);

constexpr unsigned short kRows = 25;
constexpr unsigned short kColumns = 80;

// A poll's timeout for the time; never negative, which would wait forever.
int Milliseconds(Clock::duration time) {
  return static_cast<int>(
      std::max<std::chrono::milliseconds::rep>(0, std::chrono::duration_cast<std::chrono::milliseconds>(time).count()));
}

}  // namespace

bool Eventually(const std::function<bool()>& condition) {
  const Clock::time_point deadline = Clock::now() + kWaitForText;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(kLookAgain);
  }
  return false;
}

namespace {

// The environment of a run: only what the test asks for.
std::vector<std::string> Environment(const TempBoard& board, const RunOptions& options,
                                     std::optional<std::string> default_term) {
  std::vector<std::string> env = {"PATH=" + options.path, "KAPLOR_DRIVE_C=" + board.Root().string()};
  if (options.node_id) env.push_back("WCNODEID=" + *options.node_id);
  if (options.comspec) env.push_back("COMSPEC=" + *options.comspec);
  if (options.no_color) env.push_back("NO_COLOR=" + *options.no_color);
  if (options.term) default_term = options.term;
  if (default_term) env.push_back("TERM=" + *default_term);
  env.insert(env.end(), options.extra_env.begin(), options.extra_env.end());
  return env;
}

// argv or envp for execve; the strings must outlive it.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The user of a run held to few processes: one without an account, of this
// harness's own, since the limit counts every process of the user and other
// tests run processes as nobody (65534) at the same time.
constexpr uid_t kNobody = 65533;

// For a run as that user: every file of the board readable and writable, every
// directory open, scripts runnable.
void OpenToEveryone(const fs::path& top) {
  const auto open_up = [](const fs::path& path) {
    const fs::perms now = fs::symlink_status(path).permissions();
    fs::perms more = fs::perms::others_read | fs::perms::others_write;
    if ((now & fs::perms::owner_exec) != fs::perms::none) more |= fs::perms::others_exec;
    fs::permissions(path, more, fs::perm_options::add | fs::perm_options::nofollow);
  };
  open_up(top);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
    if (!entry.is_symlink()) open_up(entry.path());
  }
}

// In the child, right before the exec: signals as a clean start leaves
// them, then the hostile parts of the start. Only calls that are safe
// between fork and exec.
void ApplyHostileStart(const RunOptions& options) {
  if (options.file_size_limit) {
    const rlimit limit{*options.file_size_limit, *options.file_size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.open_files_limit) {
    const rlimit limit{*options.open_files_limit, *options.open_files_limit};
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (options.process_limit) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
    const rlimit limit{*options.process_limit, *options.process_limit};
    setrlimit(RLIMIT_NPROC, &limit);
  }
  // Every signal at its default and none blocked, whatever the runner
  // inherited (a shell leaves SIGINT and SIGQUIT ignored in a background
  // job), but those the test has ignored.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) signal(signal_number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int signal_number : options.ignored_signals) signal(signal_number, SIG_IGN);
  for (const int fd : options.closed_streams) close(fd);
}

// Whether the process sits in a call that waits for input with no time
// limit: poll or ppoll on descriptors without a timeout, or a read of
// standard input. /proc shows the call and its arguments while it blocks.
bool BlockedInUntimedWait(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  unsigned long long args[3] = {};
  if (!(in >> number >> std::hex >> args[0] >> args[1] >> args[2])) return false;
  const auto timeout_ms = static_cast<std::int32_t>(static_cast<std::uint32_t>(args[2]));
#ifdef SYS_poll
  if (number == SYS_poll) return args[1] >= 1 && timeout_ms < 0;
#endif
  if (number == SYS_ppoll) return args[1] >= 1 && args[2] == 0;
  return number == SYS_read && args[0] == 0;
}

// The bytes the process's main thread, the one that reads the keys, has
// read so far; nullopt once /proc no longer shows it.
std::optional<unsigned long long> BytesRead(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/io");
  for (std::string name; in >> name;) {
    unsigned long long count = 0;
    if (!(in >> count)) break;
    if (name == "rchar:") return count;
  }
  return std::nullopt;
}

}  // namespace

// How the program's standard streams are set up: `input` and `output`
// become descriptors 0 and 1 (standard error goes to the board's harness
// file), `screen` is where the harness reads what it writes, and with
// `terminal` the input is made its controlling terminal in a session of
// its own.
struct ChildStreams {
  int input = -1;
  int output = -1;
  int screen = -1;
  bool terminal = false;
};

class ChildProcess {
 public:
  ChildProcess(const TempBoard& board, const std::vector<std::string>& args, const RunOptions& options,
               const ChildStreams& streams, std::optional<std::string> default_term);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  bool Ended();
  // Waits until the text appears at or after the position where the last
  // wait ended; false when it does not within the time.
  bool WaitFor(std::string_view text);
  // Waits until the program blocks in a wait for input without a time
  // limit; false when it ends first or does not within the time.
  bool WaitsForInput();
  // Reads what comes within the time, or until the program ends; returns
  // at once when nothing more can come.
  void Pump(Clock::duration time);
  // Stops reading the screen: the harness's side of a terminal is closed.
  void CloseScreen();
  // Waits for the end, reading the output meanwhile, and kills the program
  // when it does not end within the time.
  void AwaitEnd(RunResult& result);
  // Reads the output up to its end, once nothing else holds the program's
  // side open.
  void DrainScreen();
  // The output, standard error and peak memory of the ended run.
  void Collect(RunResult& result) const;

 private:
  // True when the program has ended (and is reaped).
  bool Reap(int flags);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int screen_ = -1;
  bool ended_ = false;
  int status_ = 0;
  rusage usage_{};
  std::string output_;
  std::size_t seen_ = 0;
  fs::path errors_path_;
};

ChildProcess::ChildProcess(const TempBoard& board, const std::vector<std::string>& args, const RunOptions& options,
                           const ChildStreams& streams, std::optional<std::string> default_term)
    : screen_(streams.screen), errors_path_(board.Private() / "stderr") {
  const std::string errors_path = errors_path_.string();
  const std::string directory = board.PathOf(options.directory).string();
  std::vector<std::string> argv = {options.binary.empty() ? KAPLOR_BINARY : options.binary};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = Environment(board, options, std::move(default_term));
  if (options.process_limit && geteuid() == 0) {
    // that user may not reach the build tree (a checkout under a private
    // home), so the program runs from a copy in the board.
    const fs::path copy = board.Private() / "kaplor";
    fs::copy_file(argv.front(), copy, fs::copy_options::overwrite_existing);
    argv.front() = copy.string();
    OpenToEveryone(board.Root().parent_path());
  }
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> env_pointers = Pointers(env);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int err = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (streams.terminal && (setsid() < 0 || ioctl(streams.input, TIOCSCTTY, 0) != 0)) _exit(126);
    const int errors = streams.terminal && options.errors_on_terminal ? streams.output : err;
    if (err < 0 || dup2(streams.input, 0) < 0 || dup2(streams.output, 1) < 0 || dup2(errors, 2) < 0 ||
        chdir(directory.c_str()) != 0)
      _exit(126);
    CloseInheritedDescriptors();
    ApplyHostileStart(options);
    execve(argv_pointers[0], argv_pointers.data(), env_pointers.data());
    _exit(127);
  }
  // Readable when the program ends, so no wait needs a fixed time.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ >= 0) fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
}

ChildProcess::~ChildProcess() {
  if (!ended_) {
    kill(pid_, SIGKILL);
    Reap(0);
  }
  if (pidfd_ >= 0) close(pidfd_);
  if (screen_ >= 0) close(screen_);
}

bool ChildProcess::Reap(int flags) {
  if (ended_) return true;
  if (wait4(pid_, &status_, flags, &usage_) == pid_) ended_ = true;
  return ended_;
}

bool ChildProcess::Ended() { return Reap(WNOHANG); }

void ChildProcess::Pump(Clock::duration time) {
  // Nothing is left to come: the caller's loop sees the end.
  if (Ended() && screen_ < 0) return;
  // A negative descriptor is one poll does not watch.
  pollfd watch[2] = {{screen_, POLLIN, 0}, {ended_ ? -1 : pidfd_, POLLIN, 0}};
  int timeout = Milliseconds(time);
  // Without a process descriptor the end is seen at the next look.
  if (!ended_ && pidfd_ < 0) timeout = std::min(timeout, 10);
  if (poll(watch, 2, timeout) > 0 && screen_ >= 0 && (watch[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    char buffer[4096];
    const ssize_t got = read(screen_, buffer, sizeof buffer);
    if (got > 0) {
      output_.append(buffer, static_cast<std::size_t>(got));
    } else if (!(got < 0 && (errno == EINTR || errno == EAGAIN))) {
      // The end of a pipe, or EIO once no one holds a terminal's other side.
      CloseScreen();
    }
  }
  Ended();
}

void ChildProcess::CloseScreen() {
  if (screen_ >= 0) close(screen_);
  screen_ = -1;
}

bool ChildProcess::WaitFor(std::string_view text) {
  const Clock::time_point deadline = Clock::now() + kWaitForText;
  for (;;) {
    const std::size_t at = output_.find(text, seen_);
    if (at != std::string::npos) {
      seen_ = at + text.size();
      return true;
    }
    if ((ended_ && screen_ < 0) || Clock::now() > deadline) return false;
    Pump(deadline - Clock::now());
  }
}

bool ChildProcess::WaitsForInput() {
  const Clock::time_point deadline = Clock::now() + kWaitForText;
  while (!Ended() && Clock::now() < deadline) {
    if (BlockedInUntimedWait(pid_)) return true;
    Pump(kLookAgain);
  }
  return false;
}

void ChildProcess::AwaitEnd(RunResult& result) {
  const Clock::time_point deadline = Clock::now() + kWaitForEnd;
  while (!Ended() && Clock::now() < deadline) Pump(deadline - Clock::now());
  if (!ended_) {
    kill(pid_, SIGKILL);
    Reap(0);
    result.problem += "the program did not end and was killed; ";
  }
}

void ChildProcess::DrainScreen() {
  const Clock::time_point deadline = Clock::now() + kWaitForText;
  while (screen_ >= 0 && Clock::now() < deadline) Pump(deadline - Clock::now());
}

void ChildProcess::Collect(RunResult& result) const {
  result.exit_status = ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  result.output = output_;
  result.errors = ReadHostFile(errors_path_);
  // The closing line comes last; it is kept apart from the diagnostics.
  const std::size_t line_start = result.errors.rfind('\n', result.errors.size() >= 2 ? result.errors.size() - 2 : 0);
  const std::size_t start = line_start == std::string::npos ? 0 : line_start + 1;
  if (result.errors.ends_with('\n')) {
    const std::string last = result.errors.substr(start, result.errors.size() - start - 1);
    if (IsClosingLine(last)) {
      result.closing_line = last;
      result.errors.resize(start);
    }
  }
  result.max_rss_kb = usage_.ru_maxrss;
}

RunResult RunKaplor(const TempBoard& board, const std::vector<std::string>& args, const RunOptions& options) {
  RunResult result;
  fs::path input_path = "/dev/null";
  if (options.input) {
    input_path = board.Private() / "stdin";
    WriteHostFile(input_path, *options.input);
  }
  const int input = open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
  int out[2];
  if (input < 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no standard streams for the run");
  ChildProcess child(board, args, options, {.input = input, .output = out[1], .screen = out[0]}, std::nullopt);
  close(input);
  close(out[1]);
  child.AwaitEnd(result);
  child.DrainScreen();
  child.Collect(result);
  return result;
}

PipedRun::PipedRun(const TempBoard& board, const std::vector<std::string>& args, const RunOptions& options) {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  child_ = std::make_unique<ChildProcess>(
      board, args, options, ChildStreams{.input = in[0], .output = out[1], .screen = out[0]}, std::nullopt);
  close(in[0]);
  close(out[1]);
  input_ = in[1];
}

PipedRun::~PipedRun() {
  if (input_ >= 0) close(input_);
}

int PipedRun::pid() const { return child_->pid(); }

bool PipedRun::WaitFor(std::string_view text) { return child_->WaitFor(text); }

// A program that ended before reading its keys must not end the test with
// SIGPIPE; the signal is ignored only meanwhile, since children inherit an
// ignored signal.
void PipedRun::Type(std::string_view keys) {
  if (input_ < 0 || keys.empty()) return;
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  if (write(input_, keys.data(), keys.size()) < 0) problem_ += "typing failed; ";
  sigaction(SIGPIPE, &saved, nullptr);
}

RunResult PipedRun::Finish() {
  if (input_ >= 0) close(input_);
  input_ = -1;
  RunResult result;
  child_->AwaitEnd(result);
  child_->DrainScreen();
  child_->Collect(result);
  result.problem = problem_ + result.problem;
  return result;
}

namespace {

// The program on the terminal. The harness keeps the terminal's own side
// open, so the mode can be read before, during and after the run.
class PtySession {
 public:
  PtySession(const TempBoard& board, const std::vector<std::string>& args, const RunOptions& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  ChildProcess& Child() { return *child_; }
  // Types the keys one at a time, as a person who watches the screen: each
  // once the program has read the one before. False when the program, still
  // running, does not read a key within the time.
  bool TypeOneAtATime(std::string_view keys);
  // Types the keys at once, for keys that nothing reads meanwhile.
  void TypeAhead(std::string_view keys);
  // Whether `count` bytes lie in the terminal's input buffer within the time.
  bool Buffered(std::size_t count);
  // Closes the terminal's own side: the program's side is hung up.
  void HangUp();
  // Waits for the end and takes the rest of the output; returns the
  // terminal's mode after the run.
  termios Finish(PtyResult& result);
  termios Mode() const;
  const termios& ModeBefore() const { return before_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  termios before_{};
  std::unique_ptr<ChildProcess> child_;
};

PtySession::PtySession(const TempBoard& board, const std::vector<std::string>& args, const RunOptions& options) {
  winsize size{kRows, kColumns, 0, 0};
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  tcgetattr(slave_, &before_);
  before_.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
  before_.c_cc[VERASE] = 0x7f;
  tcsetattr(slave_, TCSANOW, &before_);
  tcgetattr(slave_, &before_);
  if (!options.typed_ahead.empty() && write(master_, options.typed_ahead.data(), options.typed_ahead.size()) !=
                                          static_cast<ssize_t>(options.typed_ahead.size()))
    throw std::runtime_error("typing ahead failed");
  child_ = std::make_unique<ChildProcess>(
      board, args, options, ChildStreams{.input = slave_, .output = slave_, .screen = master_, .terminal = true},
      "xterm");
}

PtySession::~PtySession() {
  child_.reset();
  if (slave_ >= 0) close(slave_);
}

bool PtySession::TypeOneAtATime(std::string_view keys) {
  for (char key : keys) {
    const std::optional<unsigned long long> before = BytesRead(child_->pid());
    if (master_ < 0 || write(master_, &key, 1) != 1) return true;
    const Clock::time_point deadline = Clock::now() + kWaitForText;
    for (;;) {
      const std::optional<unsigned long long> now = BytesRead(child_->pid());
      if (child_->Ended() || !before || !now || *now > *before) break;
      if (Clock::now() > deadline) return false;
      child_->Pump(kLookAgain);
    }
  }
  return true;
}

void PtySession::TypeAhead(std::string_view keys) {
  if (master_ >= 0 && write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    ADD_FAILURE() << "the terminal did not take the keys";
}

bool PtySession::Buffered(std::size_t count) {
  const Clock::time_point deadline = Clock::now() + kWaitForText;
  int waiting = 0;
  while (ioctl(slave_, FIONREAD, &waiting) == 0 && static_cast<std::size_t>(waiting) < count) {
    if (Clock::now() > deadline || child_->Ended()) return false;
    child_->Pump(kLookAgain);
  }
  return true;
}

void PtySession::HangUp() {
  child_->CloseScreen();
  master_ = -1;
}

termios PtySession::Mode() const {
  termios mode{};
  tcgetattr(slave_, &mode);
  return mode;
}

termios PtySession::Finish(PtyResult& result) {
  child_->AwaitEnd(result);
  // With the harness's own copy of the program's side closed, reading the
  // terminal ends once the output is all read.
  const termios after = Mode();
  close(slave_);
  slave_ = -1;
  child_->DrainScreen();
  child_->Collect(result);
  return after;
}

// The fields of two terminal modes that differ, "" when none does.
std::string ModeDifference(const termios& before, const termios& after) {
  std::ostringstream out;
  auto field = [&](const char* name, unsigned long a, unsigned long b) {
    if (a != b) out << name << " 0x" << std::hex << a << " -> 0x" << b << std::dec << "; ";
  };
  field("c_iflag", before.c_iflag, after.c_iflag);
  field("c_oflag", before.c_oflag, after.c_oflag);
  field("c_cflag", before.c_cflag, after.c_cflag);
  field("c_lflag", before.c_lflag, after.c_lflag);
  for (std::size_t i = 0; i < NCCS; ++i)
    if (before.c_cc[i] != after.c_cc[i])
      out << "c_cc[" << i << "] " << +before.c_cc[i] << " -> " << +after.c_cc[i] << "; ";
  field("ispeed", cfgetispeed(&before), cfgetispeed(&after));
  field("ospeed", cfgetospeed(&before), cfgetospeed(&after));
  return out.str();
}

}  // namespace

PtyResult RunKaplorOnPty(const TempBoard& board, const std::vector<std::string>& args,
                         const std::vector<PtyStep>& steps, const RunOptions& options) {
  PtyResult result;
  PtySession session(board, args, options);
  PtyControl control{session.Child().pid(), [&session] { session.HangUp(); }};
  for (std::size_t i = 0; i < steps.size() && result.problem.empty(); ++i) {
    const PtyStep& step = steps[i];
    const std::string name = "step " + std::to_string(i + 1) + ": ";
    if (!session.Child().WaitFor(step.wait_for)) {
      result.problem += name + "\"" + step.wait_for + "\" did not appear; ";
      break;
    }
    if (i == 0) result.key_mode_at_first_step = (session.Mode().c_lflag & (ECHO | ICANON)) == 0;
    if (step.expect_waiting && !session.Child().WaitsForInput())
      result.problem += name + "the program did not wait for a key; ";
    if (step.act) step.act(control);
    if (!step.once_buffered) {
      if (!session.TypeOneAtATime(step.keys)) result.problem += name + "the program did not read a key; ";
    } else {
      session.TypeAhead(step.keys);
      if (session.Buffered(step.keys.size())) {
        step.once_buffered(control);
      } else {
        result.problem += name + "the keys did not reach the terminal's buffer; ";
      }
    }
  }
  const termios after = session.Finish(result);
  result.mode_difference = ModeDifference(session.ModeBefore(), after);
  result.mode_restored = result.mode_difference.empty();
  return result;
}

}  // namespace kaplor::e2e
