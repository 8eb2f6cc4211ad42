// The POSIX side of a node's link: a TCP client socket on the loopback, and
// nothing that listens.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "bridge/bridge_log.h"
#include "bridge/bridge_stop.h"
#include "bridge/hello.h"
#include "bridge/line_owner.h"
#include "bridge/node_link.h"
#include "bridge/terminal_line.h"

namespace kaplor::bridge {
namespace {

constexpr int kReconnectMs = 1000;

// A connected socket, or -1 with errno set.
int ConnectLoopback(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  // Frames are small and answered at once: none may wait for a full segment.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Whether the stream has something to read before the bridge stops.
bool AwaitInput(const FrameStream& dos) {
  pollfd watch[2] = {{dos.Descriptor(), POLLIN, 0}, {StopDescriptor(), POLLIN, 0}};
  while (poll(watch, 2, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return !Stopping();
}

// The next hello of the connection, with everything that has come with it
// read and handled at once: anything before it is a stray answer of a call
// that has ended, and so is a repeated hello once a call has been served
// here; of several hellos the newest is the call DOS waits on. Nothing when
// the connection is lost or broken, or the bridge stops.
std::optional<std::string> NextHello(FrameStream& dos, bool served_a_call) {
  std::optional<std::string> hello;
  while (!hello) {
    int reads = 0;
    do {
      if (!AwaitInput(dos) || !dos.ReadSome()) return std::nullopt;
      for (platform::DecodedFrame d = dos.Next(); d.status != platform::FrameStatus::kIncomplete; d = dos.Next()) {
        if (d.status == platform::FrameStatus::kTooLong) return std::nullopt;
        if (d.frame.type != platform::kHelloFrame) continue;
        const bool repeat = IsRepeatHello(d.frame.payload);
        if (repeat && (served_a_call || hello)) continue;
        hello = std::move(d.frame.payload);
      }
    } while (++reads < kReadsAtOnce && dos.HasWaiting());
  }
  return hello;
}

void ServeConnection(FrameStream& dos, const BridgeSettings& settings, const std::string& node) {
  std::optional<std::string> hello = NextHello(dos, false);
  while (hello) {
    CallEnd end = ServeCall(dos, *hello, settings, node);
    if (!end.link_alive) return;
    hello = end.next_hello ? std::move(end.next_hello) : NextHello(dos, true);
  }
}

// A line opened (fd), or not: refused for the reason, or not reached
// (errno says why).
struct OpenedLine {
  int fd = -1;
  std::string refusal;
};

// The device opened as a node's line, or why not. Opened without waiting
// for a carrier, checked on the descriptor (so that nothing can be put in
// its place after the check), then made raw and to block, as the relay
// expects.
OpenedLine OpenDevice(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  if (std::string refusal = DeviceRefusal(fd); !refusal.empty()) {
    close(fd);
    return {-1, std::move(refusal)};
  }
  const int flags = fcntl(fd, F_GETFL);
  if (!MakeLineRaw(fd) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return {};
  }
  return {fd, {}};
}

// A connection to DOSBox's port, served only when the kernel says whose
// the socket that took it is: the port may have been bound on the
// loopback by another user while DOSBox was not listening.
OpenedLine ConnectToDosbox(std::uint16_t port, const std::vector<std::uint32_t>& dosbox_uids) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return {};
  if (std::string refusal = LoopbackPeerRefusal(fd, port, dosbox_uids); !refusal.empty()) {
    close(fd);
    return {-1, std::move(refusal)};
  }
  return {fd, {}};
}

// What the log says of a kind of line as it comes and goes.
struct LineTexts {
  std::string unreachable;
  std::string reached;
  std::string lost;
};

// Opens the line (open_line gives an OpenedLine) and serves it, and opens
// it again every second while it cannot be opened or is refused, or after
// it is lost, until the bridge stops.
template <typename OpenLine>
void ServeLine(const std::string& node, OpenLine open_line, const LineTexts& texts, const BridgeSettings& settings) {
  // Said once, not every second, until what keeps the line changes.
  std::string told;
  while (!Stopping()) {
    const OpenedLine opened = open_line();
    if (opened.fd < 0) {
      const int error = errno;
      std::string why = node + ": ";
      why += !opened.refusal.empty() ? opened.refusal
                                     : texts.unreachable + " (" + strerror(error) + "); trying every second";
      if (why != told) Log(why);
      told = std::move(why);
      PauseUnlessStopping(kReconnectMs);
      continue;
    }
    told.clear();
    Log(node + ": " + texts.reached);
    FrameStream dos(opened.fd);
    ServeConnection(dos, settings, node);
    if (Stopping()) break;
    Log(node + ": " + texts.lost);
    PauseUnlessStopping(kReconnectMs);
  }
}

}  // namespace

void ServeDevice(const std::string& path, const BridgeSettings& settings) {
  ServeLine(
      "device " + path, [&] { return OpenDevice(path); },
      {.unreachable = "cannot open it", .reached = "opened", .lost = "the line went away; opening it again"}, settings);
}

void ServeStandardStreams(const BridgeSettings& settings) {
  const std::string node = "standard input and output";
  // A terminal is a line like a device; a pipe or socket needs nothing.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    if (isatty(fd)) MakeLineRaw(fd);
  }
  Log(node + ": serving");
  FrameStream dos(STDIN_FILENO, STDOUT_FILENO);
  ServeConnection(dos, settings, node);
  if (!Stopping()) Log(node + ": the line ended");
}

void ServePty(const OwnTerminal& terminal, const BridgeSettings& settings) {
  // The bridge holds the terminal's other end too: the master reads no end
  // while the emulator has closed it, and the same call waits for it.
  ServeLine(
      "pseudo-terminal " + terminal.Link(),
      [&] {
        return OpenedLine{terminal.DuplicateMaster(), {}};
      },
      {.unreachable = "cannot take its master",
       .reached = "serving " + terminal.Terminal(),
       .lost = "the line went away; serving it again"},
      settings);
}

void ServeNode(std::uint16_t port, const BridgeSettings& settings, const std::vector<std::uint32_t>& dosbox_uids) {
  ServeLine(
      "port " + std::to_string(port), [&] { return ConnectToDosbox(port, dosbox_uids); },
      {.unreachable = "no DOSBox listens",
       .reached = "connected to DOSBox",
       .lost = "connection to DOSBox lost; connecting again"},
      settings);
}

}  // namespace kaplor::bridge
