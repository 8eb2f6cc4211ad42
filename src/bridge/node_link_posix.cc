// The POSIX side of a node's link: a TCP client socket on the loopback, and
// nothing that listens.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "bridge/bridge_log.h"
#include "bridge/bridge_stop.h"
#include "bridge/hello.h"
#include "bridge/node_link.h"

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

// The terminal raw at 115200 baud, 8 data bits, no parity, one stop bit,
// no flow control, and without modem control: no carrier is waited for
// (CLOCAL) and closing it does not hang the line up (no HUPCL), so a
// null-modem cable or a pseudo-terminal without modem lines serves. False
// with errno when the descriptor is no terminal.
bool MakeLineRaw(int fd) {
  termios line{};
  if (tcgetattr(fd, &line) != 0) return false;
  cfmakeraw(&line);
  line.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS | HUPCL | PARENB);
  line.c_cflag |= CLOCAL | CREAD | CS8;
  line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  line.c_cc[VMIN] = 1;
  line.c_cc[VTIME] = 0;
  cfsetispeed(&line, B115200);
  cfsetospeed(&line, B115200);
  return tcsetattr(fd, TCSANOW, &line) == 0;
}

// The device opened as a node's line, or -1 with errno set. Opened without
// waiting for a carrier, then made to block, as the relay expects.
int OpenDevice(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  const int flags = fcntl(fd, F_GETFL);
  if (!MakeLineRaw(fd) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// What the log says of a kind of line as it comes and goes.
struct LineTexts {
  const char* unreachable;
  const char* reached;
  const char* lost;
};

// Opens the line (open_line gives a descriptor, or -1 with errno set) and
// serves it, and opens it again every second while it cannot be opened or
// after it is lost, until the bridge stops.
template <typename OpenLine>
void ServeLine(const std::string& node, OpenLine open_line, const LineTexts& texts, const BridgeSettings& settings) {
  bool told_unreachable = false;
  while (!Stopping()) {
    const int fd = open_line();
    if (fd < 0) {
      // Said once, not every second, until the line answers again.
      if (!told_unreachable) Log(node + ": " + texts.unreachable + " (" + strerror(errno) + "); trying every second");
      told_unreachable = true;
      PauseUnlessStopping(kReconnectMs);
      continue;
    }
    told_unreachable = false;
    Log(node + ": " + texts.reached);
    FrameStream dos(fd);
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

void ServeNode(std::uint16_t port, const BridgeSettings& settings) {
  ServeLine(
      "port " + std::to_string(port), [port] { return ConnectLoopback(port); },
      {.unreachable = "no DOSBox listens",
       .reached = "connected to DOSBox",
       .lost = "connection to DOSBox lost; connecting again"},
      settings);
}

}  // namespace kaplor::bridge
