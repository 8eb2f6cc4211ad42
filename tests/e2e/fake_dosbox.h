// A node's DOSBox as kaplor-bridge meets it: a TCP listener on 127.0.0.1
// whose one connection plays the DOS side of the bridge, KAPLOR.COM's proof
// of the bridge included, and the bridge itself started as a sysop would
// start it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kaplor::e2e {

struct DosFrame {
  char type = 0;
  std::string payload;
};

// What DOS puts into its hello and its call.
struct DosCall {
  char proof_drive = 'C';  // the drive of KAPLOR.COM, whose root gets the proof
  int flags = 0;           // bit 0 standard input, bit 1 standard output the console
  char drive = 'C';
  std::string directory;                 // "WC", as INT 21h 47h gives it
  std::string tail;                      // " A=1", as the PSP holds it
  std::vector<std::string> environment;  // DOS's entries
};

// What the DOS side saw of a call, up to where it stopped playing.
struct DosScreen {
  std::vector<char> types;       // every frame but N, in order
  std::string text;              // the P payloads, joined
  int nothings = 0;              // N frames
  std::optional<DosFrame> last;  // the frame it stopped at
  std::string problem;           // "" unless a wait ran out or the link ended
};

class FakeDosbox {
 public:
  enum class Listening { kNow, kLater };
  // `proof_root` is the host directory of the calls' proof drive, where
  // DOS looks for the bridge's proof file.
  explicit FakeDosbox(std::filesystem::path proof_root, Listening listening = Listening::kNow);
  // DOS on a line that is already there (a socket pair, a pseudo-terminal's
  // master), which it takes and closes; no listener.
  FakeDosbox(int line, std::filesystem::path proof_root) : link_(line), proof_root_(std::move(proof_root)) {}
  ~FakeDosbox();
  FakeDosbox(const FakeDosbox&) = delete;
  FakeDosbox& operator=(const FakeDosbox&) = delete;

  std::uint16_t Port() const { return port_; }
  // For a listener made kLater: the bridge's connects are refused until now.
  void StartListening();
  // Waits for the bridge to connect; false when it does not in time.
  bool Accept();
  // Drops the bridge's connection, as a DOSBox that restarts would.
  void Drop();

  // Sends the hello of a new call, with a proof name of its own, after
  // deleting any file of that name (as DOS does); the call itself goes
  // when a welcome of that name comes and its proof file is there (which
  // DOS deletes). A welcome without the proof is a problem of the screen.
  void Hello(const DosCall& call);
  void Send(char type, const std::string& payload);
  // The proof name of the last hello.
  const std::string& ProofName() const { return proof_name_; }
  // Sends the call's hello again and again, the bytes of `count` hellos in
  // all, as fast as the bridge takes them, while it reads and drops what
  // the bridge sends meanwhile (a DOS that never reads would hold the
  // bridge in its writes); the count of welcomes among them.
  int Flood(const DosCall& call, std::size_t count);

  // Keys for the next K polls, one an entry; "no key" when none is left.
  void Type(std::vector<std::string> keys) { keys_ = std::move(keys); }

  // Takes frames, answering each K with a key typed or "no key" and the
  // welcome of the last hello with its call, until one of the type comes
  // (it is `last`, and counts in `types`) or a wait runs out. Welcomes of
  // other names are passed over, as DOS passes them over. Played until a
  // W, the first W is taken as it is, its proof left alone.
  DosScreen PlayUntil(char type, DosScreen screen = {});
  // Waits, answering nothing, until an N comes; false when another frame
  // comes first or none in time.
  bool AwaitNothing();

 private:
  std::optional<DosFrame> Receive();
  std::optional<DosFrame> TakePending();
  // What DOS does with a welcome; false when it ends the call there.
  bool Welcomed(const DosFrame& welcome, DosScreen& screen);

  int listener_ = -1;
  int link_ = -1;
  std::uint16_t port_ = 0;
  std::filesystem::path proof_root_;
  std::string proof_name_;
  std::optional<std::string> call_;  // the call waiting for its welcome
  std::string pending_;
  std::vector<std::string> keys_;
  std::size_t next_key_ = 0;
};

// kaplor-bridge on the ports, with KAPLOR_DRIVE_C set to the directory and
// nothing else of the test's environment; ended when destroyed.
class BridgeProcess {
 public:
  BridgeProcess(const std::vector<std::uint16_t>& ports, const std::filesystem::path& drive_c,
                const std::filesystem::path& log);
  // On the ports with exactly this environment.
  BridgeProcess(const std::vector<std::uint16_t>& ports, std::vector<std::string> environment,
                const std::filesystem::path& log);
  // With these arguments; `line`, when not -1, is its standard input and
  // output (for --stdio), and standard error too when `errors_on_line`;
  // else standard error goes to the log. A `wrapper` (a program by its
  // path, and its arguments) runs the bridge's command line.
  BridgeProcess(const std::vector<std::string>& args, const std::filesystem::path& drive_c,
                const std::filesystem::path& log, int line, bool errors_on_line = false,
                const std::vector<std::string>& wrapper = {});
  BridgeProcess(const std::vector<std::string>& args, std::vector<std::string> environment,
                const std::filesystem::path& log, int line, bool errors_on_line,
                const std::vector<std::string>& wrapper = {});
  ~BridgeProcess();
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  // The kaplor runs the bridge has started and not yet reaped.
  std::vector<pid_t> Runs() const;
  // Waits until the bridge has logged a line holding the text; false when
  // it does not in time.
  bool Logged(const std::string& text) const;
  // A figure of the bridge's /proc/PID/status in kB, such as "VmRSS" or
  // "VmHWM" (the most it has held).
  long MemoryKb(const std::string& figure) const;
  // Sends the signal and waits for the bridge's end; its wait status, or
  // -1 when it did not end in time.
  int StopWith(int signal_number);
  // Waits for the bridge to end by itself; as StopWith.
  int AwaitItsEnd();
  // The process started: the bridge, or its wrapper.
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::filesystem::path log_;
};

// kaplor-bridge started with the arguments (one port by default) and
// exactly this environment and left to end by itself: its wait status, or
// -1 when it is still running after a while (it is then killed). Its
// standard output goes to the file named `output`, its standard error to
// the log.
int RunBridgeToItsEnd(const std::vector<std::string>& environment, const std::filesystem::path& log,
                      const std::vector<std::string>& args = {"7001"}, const std::string& output = "/dev/null");

}  // namespace kaplor::e2e
