// The POSIX side of a call: the proof file made by the root's descriptor,
// kaplor started with posix_spawn (no shell, no descriptor of the bridge but
// its channel and its standard error's pipe), and poll over the streams.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "bridge/bridge_log.h"
#include "bridge/bridge_stop.h"
#include "bridge/hello.h"
#include "bridge/kaplor_call.h"
#include "bridge/kaplor_environment.h"
#include "bridge/run_errors.h"

namespace kaplor::bridge {
namespace {

using Clock = std::chrono::steady_clock;
using platform::DecodedFrame;
using platform::FrameStatus;

// Well within DOS's ten seconds without a frame, and seldom enough to cost
// nothing on the serial line.
constexpr auto kNothingInterval = std::chrono::milliseconds(500);
constexpr std::uint8_t kFailedStatus = 255;
constexpr int kEndGraceMs = 2000;
// How long DOS may take to find the proof and send its call.
constexpr auto kCallWait = std::chrono::seconds(10);
// What one turn of the relay reads of a run's standard error.
constexpr std::size_t kErrorReadSize = 4096;

// A descriptor that is closed with its owner.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) close(fd_);
  }
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  // Gives the descriptor up, to an owner of its own.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// A started kaplor, our end of its channel and the read end of its
// standard error.
struct Run {
  pid_t pid = -1;
  int channel = -1;
  OwnedFd errors;
};

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The child's end of the channel becomes descriptor 3, its standard input
// and output the null device, its standard error the pipe's end; every
// other descriptor is closed in it.
int SpawnKaplor(const BridgeSettings& settings, const Call& call, int channel_end, int errors_end, pid_t& pid) {
  std::vector<std::string> argv = {settings.kaplor, call.tail};
  std::vector<std::string> env = KaplorEnvironment(settings.drives->DrivesNow(settings.environment), call);
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> env_pointers = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard error first: the pipe's end may be descriptor 3 itself, which
  // the channel takes next (the channel's end lies above it).
  posix_spawn_file_actions_adddup2(&actions, errors_end, STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, channel_end, kChannelDescriptor);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, kChannelDescriptor + 1);
  // The bridge holds back its stop signals; the run must take SIGTERM.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const int result =
      posix_spawn(&pid, settings.kaplor.c_str(), &actions, &attributes, argv_pointers.data(), env_pointers.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

// Starts kaplor; the run's pid is -1 when it could not start.
Run StartKaplor(const BridgeSettings& settings, const Call& call, const std::string& node) {
  int ends[2];
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) {
    Log(node + ": no pipe for kaplor's standard error: " + strerror(errno));
    return {};
  }
  Run run;
  run.errors = OwnedFd(errors[0]);
  const OwnedFd errors_end(errors[1]);
  // Only our end: the relay never waits for the run's messages, and the run
  // loses none to a full pipe.
  fcntl(run.errors.get(), F_SETFL, O_NONBLOCK);
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    Log(node + ": no socket pair for kaplor: " + strerror(errno));
    return {};
  }
  // Above the descriptor it becomes, so that the child's dup2 clears its
  // close-on-exec flag.
  const int child_end = fcntl(ends[1], F_DUPFD_CLOEXEC, kChannelDescriptor + 1);
  close(ends[1]);
  run.channel = ends[0];
  const int result = child_end < 0 ? errno : SpawnKaplor(settings, call, child_end, errors_end.get(), run.pid);
  if (child_end >= 0) close(child_end);
  if (result != 0) {
    Log(node + ": cannot start " + settings.kaplor + ": " + strerror(result));
    run.pid = -1;
  }
  return run;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// SIGTERM lets the run end as any interrupted run does; one that has not
// ended after a while is killed, so a node is never held by it.
void EndRun(const Run& run) {
  // glibc 2.36's <sys/pidfd.h> lacks C linkage for C++; the call is plain.
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, run.pid, 0));
  kill(run.pid, SIGTERM);
  pollfd watch{ended, POLLIN, 0};
  if (ended < 0 || poll(&watch, 1, kEndGraceMs) != 1) kill(run.pid, SIGKILL);
  if (ended >= 0) close(ended);
  WaitForExit(run.pid);
}

bool IsFromHost(char type) {
  switch (type) {
    case platform::kColourFrame:
    case platform::kPrintFrame:
    case platform::kClearFrame:
    case platform::kMoveFrame:
    case platform::kKeyPollFrame:
    case platform::kRunFrame: return true;
    default: return false;
  }
}

bool IsAnswer(char type) {
  return type == platform::kKeyFrame || type == platform::kEndOfInputFrame || type == platform::kRanFrame;
}

// The lines of a run's standard error, each logged with the node and the
// call, as DOS would have shown the command: "port 7001: C:\WC>KAPLOR A=1:
// kaplor: ...".
class RunErrors {
 public:
  RunErrors(OwnedFd descriptor, std::string label) : descriptor_(std::move(descriptor)), label_(std::move(label)) {}

  // -1 once the stream has ended, so that poll passes it over.
  int Descriptor() const { return descriptor_.get(); }
  // Logs the lines of one read of what has come; never waits.
  void ReadSome();
  // Logs what is left, the last line without its end too: the run has ended.
  void ReadToEnd();

 private:
  bool LogRead();

  OwnedFd descriptor_;
  std::string label_;
  ErrorLines lines_;
};

// False when nothing more is there now, or ever.
bool RunErrors::LogRead() {
  if (descriptor_.get() < 0) return false;
  char buffer[kErrorReadSize];
  const ssize_t n = read(descriptor_.get(), buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) {
    if (n == 0 || errno != EAGAIN) descriptor_ = OwnedFd();
    return false;
  }
  for (const std::string& line : lines_.Feed({buffer, static_cast<std::size_t>(n)})) Log(label_ + Printable(line));
  return true;
}

void RunErrors::ReadSome() { LogRead(); }

void RunErrors::ReadToEnd() {
  // Bounded, as a process the run left behind could hold the pipe and
  // write on; what it writes later is not the call's.
  for (int reads = 0; reads < kReadsAtOnce && LogRead(); ++reads) {
  }
  if (const std::optional<std::string> last = lines_.Finish()) Log(label_ + Printable(*last));
}

// The relay of one running call.
class Relay {
 public:
  Relay(FrameStream& dos, Run& run, const std::string& node, std::string call_label)
      : dos_(dos),
        kaplor_(run.channel),
        run_(run),
        node_(node),
        errors_(std::move(run.errors), std::move(call_label)) {}

  // Relays until kaplor closes its channel or the call has to end; status()
  // is then kaplor's wait status, or -1 when the relay ended the run. The
  // run's standard error is in the log when it returns.
  CallEnd Go();
  int status() const { return status_; }

 private:
  enum class Step { kGoOn, kKaplorEnded, kFailed, kLinkLost, kNewHello, kStopping };
  Step FromKaplor();
  Step FromDos();
  Step Turn();
  int PollTimeout() const;
  void End();

  FrameStream& dos_;
  FrameStream kaplor_;
  const Run& run_;
  const std::string& node_;
  RunErrors errors_;
  bool dos_runs_program_ = false;
  Clock::time_point last_nothing_ = Clock::now();
  std::optional<std::string> next_hello_;
  int status_ = -1;
};

int Relay::PollTimeout() const {
  if (dos_runs_program_) return -1;
  const auto due = last_nothing_ + kNothingInterval - Clock::now();
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(due).count();
  return static_cast<int>(std::max<std::int64_t>(0, milliseconds));
}

Relay::Step Relay::FromKaplor() {
  if (!kaplor_.ReadSome()) return Step::kKaplorEnded;
  for (DecodedFrame d = kaplor_.Next(); d.status != FrameStatus::kIncomplete; d = kaplor_.Next()) {
    if (d.status == FrameStatus::kTooLong || !IsFromHost(d.frame.type)) {
      Log(node_ + ": kaplor sent a frame the bridge does not know; the run is ended");
      return Step::kFailed;
    }
    if (d.frame.type == platform::kRunFrame) dos_runs_program_ = true;
    if (!dos_.Send(d.frame.type, d.frame.payload)) return Step::kLinkLost;
  }
  return Step::kGoOn;
}

// Everything DOS has sent, read at once: of the hellos, the newest is the
// call DOS waits on (a DOS end that gave up has gone, and so has each hello
// before the last of a node that floods them); the rest is dropped.
Relay::Step Relay::FromDos() {
  int reads = 0;
  do {
    if (!dos_.ReadSome()) return Step::kLinkLost;
    for (DecodedFrame d = dos_.Next(); d.status != FrameStatus::kIncomplete; d = dos_.Next()) {
      if (d.status == FrameStatus::kTooLong) return Step::kLinkLost;
      // A copy of the hello of this call, sent before its welcome reached DOS.
      if (d.frame.type == platform::kHelloFrame && IsRepeatHello(d.frame.payload)) continue;
      if (d.frame.type == platform::kHelloFrame) {
        next_hello_ = std::move(d.frame.payload);
        continue;
      }
      // Answers after a new call belong to a DOS end that has gone.
      if (next_hello_ || !IsAnswer(d.frame.type)) continue;
      if (d.frame.type == platform::kRanFrame) dos_runs_program_ = false;
      // A run that has just ended reads no more; its end shows on its channel.
      kaplor_.Send(d.frame.type, d.frame.payload);
    }
  } while (++reads < kReadsAtOnce && dos_.HasWaiting());
  if (!next_hello_) return Step::kGoOn;
  Log(node_ + ": a new call came before the last one ended; that run is ended");
  return Step::kNewHello;
}

// One wait for whatever comes first, and what it brought handled.
Relay::Step Relay::Turn() {
  pollfd watch[4] = {{kaplor_.Descriptor(), POLLIN, 0},
                     {dos_.Descriptor(), POLLIN, 0},
                     {StopDescriptor(), POLLIN, 0},
                     {errors_.Descriptor(), POLLIN, 0}};
  const int ready = poll(watch, 4, PollTimeout());
  if (ready < 0 && errno != EINTR) return Step::kLinkLost;
  if (Stopping()) return Step::kStopping;
  if (!dos_runs_program_ && Clock::now() - last_nothing_ >= kNothingInterval) {
    if (!dos_.Send(platform::kNothingFrame, {})) return Step::kLinkLost;
    last_nothing_ = Clock::now();
  }
  if (ready <= 0) return Step::kGoOn;
  if (watch[3].revents != 0) errors_.ReadSome();
  Step step = Step::kGoOn;
  if (watch[0].revents != 0) step = FromKaplor();
  if (step == Step::kGoOn && watch[1].revents != 0) step = FromDos();
  return step;
}

void Relay::End() {
  EndRun(run_);
  errors_.ReadToEnd();
}

CallEnd Relay::Go() {
  for (;;) {
    switch (Turn()) {
      case Step::kGoOn: continue;
      case Step::kKaplorEnded:
        status_ = WaitForExit(run_.pid);
        errors_.ReadToEnd();
        return {true, {}};
      case Step::kFailed: End(); return {true, {}};
      case Step::kLinkLost: End(); return {false, {}};
      case Step::kNewHello: End(); return {true, std::move(next_hello_)};
      case Step::kStopping:
        // DOS first, so that it ends at once, even while the run takes its
        // time to end; a DOS inside an import reads it after the import.
        dos_.Send(platform::kGoingFrame, {});
        Log(node_ + ": the bridge is stopping; DOS is told and the run is ended");
        End();
        return {false, {}};
    }
  }
}

void SendLine(FrameStream& dos, const std::string& line) { dos.Send(platform::kPrintFrame, "\r\n" + line + "\r\n"); }

// The Q of a call, and a line first when there is no status of kaplor's.
std::uint8_t QuitStatus(FrameStream& dos, int wait_status, const std::string& node) {
  if (wait_status >= 0 && WIFEXITED(wait_status)) return static_cast<std::uint8_t>(WEXITSTATUS(wait_status));
  if (wait_status >= 0 && WIFSIGNALED(wait_status)) {
    const std::string signal_number = std::to_string(WTERMSIG(wait_status));
    Log(node + ": the run was ended by signal " + signal_number);
    SendLine(dos, "kaplor-bridge: the run on the host was ended by signal " + signal_number + ".");
  } else {
    SendLine(dos, "kaplor-bridge: the run on the host was ended by the bridge.");
  }
  return kFailedStatus;
}

// The proof file of a call, made at the root of its drive by the root's
// descriptor (no link in the drive can lead it elsewhere), and removed with
// its owner where DOS has not removed it.
class Proof {
 public:
  // Not made when the drive is none of the bridge's or the file cannot be
  // made; the log then says why.
  Proof(const std::vector<std::string>& drives, const Challenge& challenge, const std::string& node);
  ~Proof();
  Proof(const Proof&) = delete;
  Proof& operator=(const Proof&) = delete;

  bool made() const { return made_; }

 private:
  OwnedFd root_;
  std::string name_;
  bool made_ = false;
};

Proof::Proof(const std::vector<std::string>& drives, const Challenge& challenge, const std::string& node)
    : name_(challenge.proof_name + std::string(kProofExtension)) {
  const std::string shown = std::string{challenge.drive, ':', '\\'} + name_;
  const std::optional<std::string> root = DriveRoot(drives, challenge.drive);
  if (!root) {
    Log(node + ": the hello's drive " + challenge.drive + ": is no drive of the bridge's; no proof made for it");
    return;
  }
  root_ = OwnedFd(open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const OwnedFd file(
      root_.get() < 0 ? -1
                      : openat(root_.get(), name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // One that is there already was made for this name: by a hello sent again.
  made_ = file.get() >= 0 || errno == EEXIST;
  if (!made_) Log(node + ": cannot make the proof file " + shown + ": " + strerror(errno));
}

Proof::~Proof() {
  if (made_) unlinkat(root_.get(), name_.c_str(), 0);
}

void Quit(FrameStream& dos, std::uint8_t status) {
  dos.Send(platform::kQuitFrame, std::string(1, static_cast<char>(status)));
}

// The answer to a hello the bridge cannot serve: the empty welcome of a
// bridge older than version 2, which every KAPLOR.COM takes as the end,
// and for an older one, which reads on, the line and Q 255.
void RefuseHello(FrameStream& dos, HelloFault fault, const std::string& node) {
  const char* line = "kaplor-bridge: the call could not be read; KAPLOR.COM and the bridge do not match.";
  if (fault == HelloFault::kOlderDos) {
    Log(node + ": a KAPLOR.COM older than the bridge called; it is told to be replaced");
    line =
        "kaplor-bridge: this KAPLOR.COM is older than the bridge; copy the KAPLOR.COM of the installed kaplor to "
        "the board.";
  } else if (fault == HelloFault::kNewerDos) {
    Log(node + ": a KAPLOR.COM newer than the bridge called; it is told to install the same version of both");
    line = "kaplor-bridge: this kaplor-bridge is older than KAPLOR.COM; install the same version of both.";
  } else {
    Log(node + ": a hello the bridge cannot read");
  }
  if (!dos.Send(platform::kWelcomeFrame, {})) return;
  SendLine(dos, line);
  Quit(dos, kFailedStatus);
}

// What came after the welcome.
struct Awaited {
  enum class Kind { kCall, kNewHello, kNothing, kLinkLost, kStopping } kind = Kind::kNothing;
  std::string payload;  // the call's, or the new hello's
};

// The frames of one read: the newest hello wins over everything before it,
// and a call after a new hello belongs to a DOS end that has gone.
void TakeAwaited(FrameStream& dos, Awaited& awaited) {
  for (DecodedFrame d = dos.Next(); d.status != FrameStatus::kIncomplete; d = dos.Next()) {
    if (d.status == FrameStatus::kTooLong) {
      awaited.kind = Awaited::Kind::kLinkLost;
      return;
    }
    const bool new_hello = d.frame.type == platform::kHelloFrame && !IsRepeatHello(d.frame.payload);
    const bool call = d.frame.type == platform::kCallFrame && awaited.kind != Awaited::Kind::kNewHello;
    if (new_hello || call) awaited = {new_hello ? Awaited::Kind::kNewHello : Awaited::Kind::kCall, d.frame.payload};
  }
}

// Waits for the call of the hello just welcomed; a repeat of that hello
// and any stray answer of an earlier call are passed over.
Awaited AwaitCall(FrameStream& dos) {
  const Clock::time_point deadline = Clock::now() + kCallWait;
  Awaited awaited;
  while (awaited.kind == Awaited::Kind::kNothing) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return awaited;
    pollfd watch[2] = {{dos.Descriptor(), POLLIN, 0}, {StopDescriptor(), POLLIN, 0}};
    const int ready = poll(watch, 2, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return {Awaited::Kind::kLinkLost, {}};
    if (Stopping()) return {Awaited::Kind::kStopping, {}};
    if (ready <= 0 || watch[0].revents == 0) continue;
    int reads = 0;
    do {
      if (!dos.ReadSome()) return {Awaited::Kind::kLinkLost, {}};
      TakeAwaited(dos, awaited);
    } while (awaited.kind != Awaited::Kind::kLinkLost && ++reads < kReadsAtOnce && dos.HasWaiting());
  }
  return awaited;
}

// The call served: kaplor run and relayed to its end.
CallEnd ServeRun(FrameStream& dos, const std::string& call_payload, const BridgeSettings& settings,
                 const std::string& node) {
  const std::optional<Call> call = ParseCall(call_payload);
  if (!call) {
    Log(node + ": a call the bridge cannot read");
    SendLine(dos, "kaplor-bridge: the call could not be read; KAPLOR.COM and the bridge do not match.");
    Quit(dos, kFailedStatus);
    return {};
  }
  Log(node + ": call in " + Printable(DosDirectory(*call)) + ": KAPLOR" + Printable(call->tail));
  Run run = StartKaplor(settings, *call, node);
  if (run.pid < 0) {
    if (run.channel >= 0) close(run.channel);
    SendLine(dos, "kaplor-bridge: kaplor cannot be started on the host.");
    Quit(dos, kFailedStatus);
    return {};
  }
  Relay relay(dos, run, node, node + ": " + Printable(DosDirectory(*call) + ">KAPLOR" + call->tail) + ": ");
  CallEnd end = relay.Go();
  if (!end.link_alive || end.next_hello) return end;
  const std::uint8_t status = QuitStatus(dos, relay.status(), node);
  // Logged before DOS hears of the end, so the log is whole once the caller goes on.
  Log(node + ": call ended with status " + std::to_string(status));
  Quit(dos, status);
  return end;
}

}  // namespace

CallEnd ServeCall(FrameStream& dos, const std::string& hello_payload, const BridgeSettings& settings,
                  const std::string& node) {
  const ParsedHello hello = ParseHello(hello_payload);
  if (!hello.challenge) {
    RefuseHello(dos, hello.fault, node);
    return {};
  }
  std::string welcome(1, static_cast<char>(kProtocolVersion));
  welcome += hello.challenge->proof_name;
  Awaited awaited;
  {
    const Proof proof(settings.drives->DrivesNow(settings.environment), *hello.challenge, node);
    // Without the file DOS finds no proof, says so and ends: no call follows.
    if (!dos.Send(platform::kWelcomeFrame, welcome)) return {false, {}};
    if (!proof.made()) return {};
    awaited = AwaitCall(dos);
  }
  switch (awaited.kind) {
    case Awaited::Kind::kCall: return ServeRun(dos, awaited.payload, settings, node);
    case Awaited::Kind::kNewHello: return {true, std::move(awaited.payload)};
    case Awaited::Kind::kNothing: Log(node + ": no call came within 10 s of the welcome"); return {};
    case Awaited::Kind::kLinkLost: return {false, {}};
    case Awaited::Kind::kStopping:
      dos.Send(platform::kGoingFrame, {});
      Log(node + ": the bridge is stopping; DOS is told");
      return {false, {}};
  }
  return {};
}

}  // namespace kaplor::bridge
