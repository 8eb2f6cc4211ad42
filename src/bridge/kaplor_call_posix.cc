// The POSIX side of a call: kaplor started with posix_spawn (no shell, no
// descriptor of the bridge but its channel), and poll over the two streams.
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

#include "bridge/bridge_log.h"
#include "bridge/bridge_stop.h"
#include "bridge/hello.h"
#include "bridge/kaplor_call.h"
#include "bridge/kaplor_environment.h"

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

// A started kaplor and our end of its channel.
struct Run {
  pid_t pid = -1;
  int channel = -1;
};

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The child's end of the channel becomes descriptor 3, its standard streams
// the null device; every other descriptor is closed in it.
int SpawnKaplor(const BridgeSettings& settings, const Hello& hello, int channel_end, pid_t& pid) {
  std::vector<std::string> argv = {settings.kaplor, hello.tail};
  std::vector<std::string> env = KaplorEnvironment(settings.environment, hello);
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> env_pointers = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, channel_end, kChannelDescriptor);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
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
Run StartKaplor(const BridgeSettings& settings, const Hello& hello, const std::string& node) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    Log(node + ": no socket pair for kaplor: " + strerror(errno));
    return {};
  }
  // Above the descriptor it becomes, so that the child's dup2 clears its
  // close-on-exec flag.
  const int child_end = fcntl(ends[1], F_DUPFD_CLOEXEC, kChannelDescriptor + 1);
  close(ends[1]);
  Run run{-1, ends[0]};
  const int result = child_end < 0 ? errno : SpawnKaplor(settings, hello, child_end, run.pid);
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

// The relay of one running call.
class Relay {
 public:
  Relay(FrameStream& dos, const Run& run, const std::string& node)
      : dos_(dos), kaplor_(run.channel), run_(run), node_(node) {}

  // Relays until kaplor closes its channel or the call has to end; status()
  // is then kaplor's wait status, or -1 when the relay ended the run.
  CallEnd Go();
  int status() const { return status_; }

 private:
  enum class Step { kGoOn, kKaplorEnded, kFailed, kLinkLost, kNewHello, kStopping };
  Step FromKaplor();
  Step FromDos();
  int PollTimeout() const;

  FrameStream& dos_;
  FrameStream kaplor_;
  const Run& run_;
  const std::string& node_;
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

CallEnd Relay::Go() {
  for (;;) {
    pollfd watch[3] = {
        {kaplor_.Descriptor(), POLLIN, 0}, {dos_.Descriptor(), POLLIN, 0}, {StopDescriptor(), POLLIN, 0}};
    const int ready = poll(watch, 3, PollTimeout());
    Step step = ready < 0 && errno != EINTR ? Step::kLinkLost : Step::kGoOn;
    if (step == Step::kGoOn && Stopping()) step = Step::kStopping;
    if (step == Step::kGoOn && !dos_runs_program_ && Clock::now() - last_nothing_ >= kNothingInterval) {
      if (!dos_.Send(platform::kNothingFrame, {})) step = Step::kLinkLost;
      last_nothing_ = Clock::now();
    }
    if (step == Step::kGoOn && ready > 0 && watch[0].revents != 0) step = FromKaplor();
    if (step == Step::kGoOn && ready > 0 && watch[1].revents != 0) step = FromDos();
    switch (step) {
      case Step::kGoOn: continue;
      case Step::kKaplorEnded: status_ = WaitForExit(run_.pid); return {true, {}};
      case Step::kFailed: EndRun(run_); return {true, {}};
      case Step::kLinkLost: EndRun(run_); return {false, {}};
      case Step::kNewHello: EndRun(run_); return {true, std::move(next_hello_)};
      case Step::kStopping:
        // DOS first, so that it ends at once, even while the run takes its
        // time to end; a DOS inside an import reads it after the import.
        dos_.Send(platform::kGoingFrame, {});
        Log(node_ + ": the bridge is stopping; DOS is told and the run is ended");
        EndRun(run_);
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

void Quit(FrameStream& dos, std::uint8_t status) {
  dos.Send(platform::kQuitFrame, std::string(1, static_cast<char>(status)));
}

}  // namespace

CallEnd ServeCall(FrameStream& dos, const std::string& hello_payload, const BridgeSettings& settings,
                  const std::string& node) {
  if (!dos.Send(platform::kWelcomeFrame, {})) return {false, {}};
  const std::optional<Hello> hello = ParseHello(hello_payload);
  if (!hello) {
    Log(node + ": a hello the bridge cannot read");
    SendLine(dos, "kaplor-bridge: the call could not be read; KAPLOR.COM and the bridge do not match.");
    Quit(dos, kFailedStatus);
    return {};
  }
  Log(node + ": call in " + Printable(DosDirectory(*hello)) + ": KAPLOR" + Printable(hello->tail));
  const Run run = StartKaplor(settings, *hello, node);
  if (run.pid < 0) {
    if (run.channel >= 0) close(run.channel);
    SendLine(dos, "kaplor-bridge: kaplor cannot be started on the host.");
    Quit(dos, kFailedStatus);
    return {};
  }
  Relay relay(dos, run, node);
  CallEnd end = relay.Go();
  if (!end.link_alive || end.next_hello) return end;
  const std::uint8_t status = QuitStatus(dos, relay.status(), node);
  // Logged before DOS hears of the end, so the log is whole once the caller goes on.
  Log(node + ": call ended with status " + std::to_string(status));
  Quit(dos, status);
  return end;
}

}  // namespace kaplor::bridge
