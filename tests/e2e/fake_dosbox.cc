// The DOS side of the bridge for the tests: frames encoded here on their
// own, from the wire format, so the test checks the bridge against the
// format rather than against its own code.
#include "fake_dosbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "harness.h"

namespace kaplor::e2e {
namespace {

namespace fs = std::filesystem;

// Safety nets: a passing call answers far sooner. Longer than the bridge's
// reconnect interval.
constexpr int kWaitMs = 10000;

// A frame is the type byte, the payload's length as two bytes with the low one first, then the
// payload. A payload of 300 bytes gets the length bytes 2C 01. Two bytes hold no more than 65535,
// so a payload has to stay within that.
std::string Encode(char type, const std::string& payload) {
  std::string bytes(1, type);
  bytes += static_cast<char>(payload.size() & 0xff);
  bytes += static_cast<char>(payload.size() >> 8);
  return bytes + payload;
}

// One blocking call has to take the whole frame. A short count is not retried but fails the test.
// MSG_NOSIGNAL turns a closed connection into an error here instead of a SIGPIPE that would end
// the test program.
void SendAll(int fd, const std::string& bytes) {
  ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // A pseudo-terminal's master.
  if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data(), bytes.size());
  if (n != static_cast<ssize_t>(bytes.size())) ADD_FAILURE() << "the bridge's connection did not take a frame";
}

// A write to a pseudo-terminal's master that takes what fits.
ssize_t WriteWithoutWaiting(int fd, const char* bytes, std::size_t size) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const ssize_t n = write(fd, bytes, size);
  // The second fcntl may change errno, and Flood tells a full line (EAGAIN) from a broken one by
  // it. The flags belong to the open file, not to this call, so they go back to what they were for
  // SendAll's blocking writes.
  const int error = errno;
  fcntl(fd, F_SETFL, flags);
  errno = error;
  return n;
}

}  // namespace

FakeDosbox::FakeDosbox(fs::path proof_root, Listening listening) : proof_root_(std::move(proof_root)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("no loopback port for the fake DOSBox");
  // The address was bound with port 0, so the kernel chose a free port and getsockname told which.
  // The port is taken from here on even with kLater, so a test can hand it to the bridge before
  // anything listens.
  port_ = ntohs(address.sin_port);
  if (listening == Listening::kNow) StartListening();
}

FakeDosbox::~FakeDosbox() {
  if (link_ >= 0) close(link_);
  if (listener_ >= 0) close(listener_);
}

void FakeDosbox::StartListening() {
  if (listen(listener_, 1) != 0) ADD_FAILURE() << "listen failed";
}

bool FakeDosbox::Accept() {
  // Each connection starts with no keys and no leftover bytes, so keys given to Type before Accept
  // are lost. Half a frame from a dropped connection would otherwise be read as the start of the
  // next one's first frame.
  next_key_ = 0;
  keys_.clear();
  pollfd ready{listener_, POLLIN, 0};
  if (poll(&ready, 1, kWaitMs) != 1) return false;
  link_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  pending_.clear();
  return link_ >= 0;
}

void FakeDosbox::Drop() {
  close(link_);
  // Keeps the destructor from closing the same number again, which by then may belong to another
  // file.
  link_ = -1;
}

void FakeDosbox::Send(char type, const std::string& payload) { SendAll(link_, Encode(type, payload)); }

namespace {

// A name no other hello of this process has had, of the shape KAPLOR.COM
// makes: "KP" and six upper-case hexadecimal digits.
std::string NewProofName() {
  // The process id shifted by 8 bits sets the start, so test processes with neighbouring ids begin
  // 256 names apart. Process 1234h starts with KP123400. The mask keeps the number to six digits,
  // and the name to the eight characters DOS allows before the extension.
  static unsigned next = static_cast<unsigned>(getpid()) << 8;
  char name[16];
  std::snprintf(name, sizeof name, "KP%06X", next++ & 0xffffffu);
  return name;
}

std::string HelloPayload(char proof_drive, const std::string& proof_name) {
  // Built from a brace list because a string literal would end at its zero byte. With an
  // eight-letter proof name the payload is 3 + 8 + 1 = 12 bytes.
  return std::string{'\x02', '\0', proof_drive} + proof_name + '\0';
}

// Flags and drive take a byte each, then come the strings, each closed by a zero byte, and one
// more zero ends the environment. Directory "WC", tail " A=1" and no entries make 2 + 3 + 5 + 1 =
// 11 bytes. An empty entry would look like the end of the list.
std::string CallPayload(const DosCall& call) {
  std::string payload = {static_cast<char>(call.flags), call.drive};
  payload += call.directory + '\0' + call.tail + '\0';
  for (const std::string& entry : call.environment) payload += entry + '\0';
  return payload + '\0';
}

}  // namespace

void FakeDosbox::Hello(const DosCall& call) {
  proof_name_ = NewProofName();
  std::error_code ignored;
  // Has to happen before the hello goes out: a file found when the welcome comes can then only
  // have been made after this point. That there is usually nothing to delete is no error.
  fs::remove(proof_root_ / (proof_name_ + ".$$$"), ignored);
  call_ = CallPayload(call);
  Send('H', HelloPayload(call.proof_drive, proof_name_));
}

bool FakeDosbox::Welcomed(const DosFrame& welcome, DosScreen& screen) {
  // The empty welcome of another version: DOS ends, but the tests look on.
  if (welcome.payload.empty()) {
    screen.types.push_back('W');
    return true;
  }
  // With no call waiting, or another hello's name in it, the welcome is passed over and not even
  // noted in `types`. Play goes on.
  if (!call_ || welcome.payload != std::string(1, '\x02') + proof_name_) return true;
  screen.types.push_back('W');
  const fs::path proof = proof_root_ / (proof_name_ + ".$$$");
  std::error_code error;
  // symlink_status does not follow a link, so a link to an empty file is no proof. The file must
  // be a regular one of zero bytes, and deleting it is part of the check: the call goes out only
  // once it is gone.
  const bool there = fs::is_regular_file(fs::symlink_status(proof, error)) && fs::file_size(proof, error) == 0;
  if (!there || !fs::remove(proof, error)) {
    screen.problem += "no proof file " + proof.string() + "; ";
    call_.reset();
    return false;
  }
  Send('D', *call_);
  // The call is sent once. A second welcome of the same name finds no call waiting and is passed
  // over.
  call_.reset();
  return true;
}

std::optional<DosFrame> FakeDosbox::TakePending() {
  if (pending_.size() < 3) return std::nullopt;
  // The bytes go through unsigned char because a plain char of 80h or more may be negative and
  // would spread its sign over the whole length. 2C 01 gives 2Ch + 100h = 300, and the frame is
  // taken once 303 bytes are there. Until then everything stays in pending_.
  const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(pending_[1])) |
                             static_cast<std::size_t>(static_cast<unsigned char>(pending_[2])) << 8;
  if (pending_.size() < 3 + length) return std::nullopt;
  DosFrame frame{pending_[0], pending_.substr(3, length)};
  pending_.erase(0, 3 + length);
  return frame;
}

std::optional<DosFrame> FakeDosbox::Receive() {
  for (;;) {
    // Looked at before polling, since one read can bring several frames. Waiting first would time
    // out on a frame that is already here.
    if (std::optional<DosFrame> frame = TakePending()) return frame;
    pollfd ready{link_, POLLIN, 0};
    if (poll(&ready, 1, kWaitMs) != 1) return std::nullopt;
    char buffer[8192];
    const ssize_t n = read(link_, buffer, sizeof buffer);
    // The end of the connection and a read error both count as no frame, as a timeout does. The
    // callers cannot tell them apart.
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

DosScreen FakeDosbox::PlayUntil(char type, DosScreen screen) {
  // Also a bridge that keeps sending other frames cannot hold the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * kWaitMs);
  for (;;) {
    // The deadline of 30 seconds is checked before each frame, while each wait inside Receive has
    // its own 10 seconds.
    std::optional<DosFrame> frame = std::chrono::steady_clock::now() < deadline ? Receive() : std::optional<DosFrame>();
    if (!frame) {
      screen.problem += std::string("no ") + type + " frame came; ";
      return screen;
    }
    // Counted before the type is compared, so PlayUntil('N') would not stop at an N. AwaitNothing
    // is there for that.
    if (frame->type == 'N') {
      ++screen.nothings;
      continue;
    }
    // Asked for, a welcome is only looked at: the call is the test's.
    if (frame->type == 'W' && type != 'W') {
      if (!Welcomed(*frame, screen)) return screen;
      continue;
    }
    screen.types.push_back(frame->type);
    if (frame->type == 'P') screen.text += frame->payload;
    if (frame->type == type) {
      screen.last = std::move(frame);
      return screen;
    }
    // Comes after the stop check, so a K that ends the play is left unanswered for the test to
    // answer.
    if (frame->type == 'K') Send('k', next_key_ < keys_.size() ? keys_[next_key_++] : "");
  }
}

int FakeDosbox::Flood(const DosCall& call, std::size_t count) {
  // Every copy carries the same proof name, which is kept neither in proof_name_ nor with a call
  // in call_. Late welcomes to the flood therefore set off no call.
  const std::string hello = Encode('H', HelloPayload(call.proof_drive, NewProofName()));
  // A few hundred kilobytes at a time, so the bridge always finds whole
  // hellos and more on its way.
  std::string chunk;
  while (chunk.size() < 256 * 1024) chunk += hello;
  // A hello with its header is 15 bytes, so the chunk ends up with 17477 of them, 262155 bytes. A
  // flood of 20000 is sent as one full chunk and then the first 2523 hellos of it.
  const std::size_t per_chunk = chunk.size() / hello.size();
  std::size_t left = count;
  std::size_t sent_of_chunk = 0;
  int welcomes = 0;
  while (left > 0) {
    const std::size_t hellos = std::min(left, per_chunk);
    const std::size_t size = hellos * hello.size();
    pollfd ready{link_, POLLIN | POLLOUT, 0};
    if (poll(&ready, 1, kWaitMs) != 1) {
      ADD_FAILURE() << "the bridge took no more of the flood";
      return welcomes;
    }
    if ((ready.revents & POLLIN) != 0) {
      char buffer[65536];
      const ssize_t n = read(link_, buffer, sizeof buffer);
      if (n <= 0) {
        ADD_FAILURE() << "the bridge dropped the connection in the flood";
        return welcomes;
      }
      pending_.append(buffer, static_cast<std::size_t>(n));
      while (std::optional<DosFrame> frame = TakePending()) welcomes += frame->type == 'W' ? 1 : 0;
    }
    if ((ready.revents & POLLOUT) != 0) {
      // POLLOUT promises some room, not room for the rest of the chunk. A send that waited would
      // stop the reading above, and both sides could then wait for each other.
      ssize_t n = send(link_, chunk.data() + sent_of_chunk, size - sent_of_chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == ENOTSOCK)
        n = WriteWithoutWaiting(link_, chunk.data() + sent_of_chunk, size - sent_of_chunk);
      if (n < 0 && errno != EAGAIN) {
        ADD_FAILURE() << "the bridge's connection took no more of the flood";
        return welcomes;
      }
      // EAGAIN counts as nothing sent. The next round goes on at this offset, even in the middle
      // of a hello, so the stream stays whole. `left` changes only when a chunk is through, which
      // keeps `size` the same until then.
      sent_of_chunk += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
      if (sent_of_chunk == size) {
        left -= hellos;
        sent_of_chunk = 0;
      }
    }
  }
  // Welcomes that arrive after the last byte was sent are not in this count. They wait for the
  // next Receive.
  return welcomes;
}

bool FakeDosbox::AwaitNothing() {
  const std::optional<DosFrame> frame = Receive();
  return frame && frame->type == 'N';
}

namespace {

std::vector<std::string> PortArguments(const std::vector<std::uint16_t>& ports) {
  std::vector<std::string> args;
  for (const std::uint16_t port : ports) args.push_back(std::to_string(port));
  return args;
}

}  // namespace

BridgeProcess::BridgeProcess(const std::vector<std::uint16_t>& ports, const fs::path& drive_c, const fs::path& log)
    : BridgeProcess(PortArguments(ports), drive_c, log, -1) {}

BridgeProcess::BridgeProcess(const std::vector<std::uint16_t>& ports, std::vector<std::string> environment,
                             const fs::path& log)
    : BridgeProcess(PortArguments(ports), std::move(environment), log, -1, false) {}

BridgeProcess::BridgeProcess(const std::vector<std::string>& args, const fs::path& drive_c, const fs::path& log,
                             int line, bool errors_on_line, const std::vector<std::string>& wrapper)
    : BridgeProcess(args, std::vector<std::string>{"KAPLOR_DRIVE_C=" + drive_c.string()}, log, line, errors_on_line,
                    wrapper) {}

BridgeProcess::BridgeProcess(const std::vector<std::string>& args, std::vector<std::string> environment,
                             const fs::path& log, int line, bool errors_on_line,
                             const std::vector<std::string>& wrapper)
    : log_(log) {
  std::vector<std::string> argv = wrapper;
  argv.emplace_back(KAPLOR_BRIDGE_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  // The pointers lead into the strings of `argv` and `environment`, so neither may change from
  // here to the execve. All of it is built before the fork, which leaves the child little more to
  // do than system calls.
  std::vector<char*> argv_pointers;
  for (std::string& arg : argv) argv_pointers.push_back(arg.data());
  argv_pointers.push_back(nullptr);
  std::vector<char*> env_pointers;
  for (std::string& entry : environment) env_pointers.push_back(entry.data());
  env_pointers.push_back(nullptr);
  const std::string log_path = log.string();
  pid_ = fork();
  if (pid_ == 0) {
    const int in = line >= 0 ? line : open("/dev/null", O_RDONLY);
    const int err = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The dup2 calls need the original descriptors, so they come before CloseInheritedDescriptors.
    // Status 126 means this setup failed, 127 that the program could not be started. _exit keeps
    // the child from running the test program's exit handlers.
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(line >= 0 ? line : err, 1) < 0 ||
        dup2(errors_on_line ? line : err, 2) < 0)
      _exit(126);
    CloseInheritedDescriptors();
    execve(argv_pointers[0], argv_pointers.data(), env_pointers.data());
    _exit(127);
  }
}

BridgeProcess::~BridgeProcess() {
  // Negative after a failed fork or once the end has been awaited. The check matters: kill with -1
  // would signal every process the user may signal.
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

long BridgeProcess::MemoryKb(const std::string& figure) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The line looks like "VmRSS:", blanks, "1234 kB". stol skips the blanks and stops behind the
    // digits. The colon in the comparison keeps a shorter name from matching a longer one.
    if (line.starts_with(figure + ":")) return std::stol(line.substr(figure.size() + 1));
  }
  return -1;
}

namespace {

// The wait status of the child once it has ended, or -1 when it has not
// in time (it is then killed and reaped).
int AwaitEnd(pid_t pid) {
  // The result is the raw status of waitpid, to be read with WIFEXITED and its kin: an exit with 3
  // comes back as 768 on Linux.
  int status = 0;
  if (Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return status;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

}  // namespace

int BridgeProcess::StopWith(int signal_number) {
  kill(pid_, signal_number);
  const int status = AwaitEnd(pid_);
  // The process is reaped and its number may be given to another, so the destructor must not
  // signal it.
  pid_ = -1;
  return status;
}

int BridgeProcess::AwaitItsEnd() {
  const int status = AwaitEnd(pid_);
  pid_ = -1;
  return status;
}

int RunBridgeToItsEnd(const std::vector<std::string>& environment, const fs::path& log,
                      const std::vector<std::string>& args, const std::string& output) {
  std::vector<std::string> argv = {KAPLOR_BRIDGE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = environment;
  std::vector<char*> argv_pointers;
  for (std::string& arg : argv) argv_pointers.push_back(arg.data());
  argv_pointers.push_back(nullptr);
  std::vector<char*> env_pointers;
  for (std::string& entry : env) env_pointers.push_back(entry.data());
  env_pointers.push_back(nullptr);
  const std::string log_path = log.string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    // Opened without O_CREAT, so the file must exist already. If it does not, the child ends with
    // 126.
    const int out = open(output.c_str(), O_WRONLY);
    const int err = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    CloseInheritedDescriptors();
    execve(argv_pointers[0], argv_pointers.data(), env_pointers.data());
    _exit(127);
  }
  return AwaitEnd(pid);
}

std::vector<pid_t> BridgeProcess::Runs() const {
  std::vector<pid_t> runs;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ...": the command name may hold blanks.
    const std::size_t after_name = line.rfind(')');
    // A process can end between the listing of /proc and this read. Its line is then empty and it
    // is skipped.
    if (after_name == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    // Only direct children count, and one that has ended but is not yet reaped (state Z) is left
    // out.
    if (std::sscanf(line.c_str() + after_name + 1, " %c %ld", &state, &parent) == 2 && parent == pid_ && state != 'Z')
      runs.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return runs;
}

bool BridgeProcess::Logged(const std::string& text) const {
  // The whole log is read again on each try, so a line written before this call satisfies it too.
  return Eventually([&] { return ReadHostFile(log_).find(text) != std::string::npos; });
}

}  // namespace kaplor::e2e
