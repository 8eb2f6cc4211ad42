// The POSIX side of a node's link: a TCP client socket on the loopback, and
// nothing that listens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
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

void ServeConnection(int fd, const BridgeSettings& settings, const std::string& node) {
  FrameStream dos(fd);
  std::optional<std::string> hello = NextHello(dos, false);
  while (hello) {
    CallEnd end = ServeCall(dos, *hello, settings, node);
    if (!end.link_alive) return;
    hello = end.next_hello ? std::move(end.next_hello) : NextHello(dos, true);
  }
}

}  // namespace

void ServeNode(std::uint16_t port, const BridgeSettings& settings) {
  const std::string node = "port " + std::to_string(port);
  bool told_unreachable = false;
  while (!Stopping()) {
    const int fd = ConnectLoopback(port);
    if (fd < 0) {
      // Said once, not every second, until the port answers again.
      if (!told_unreachable) Log(node + ": no DOSBox listens (" + strerror(errno) + "); trying every second");
      told_unreachable = true;
      PauseUnlessStopping(kReconnectMs);
      continue;
    }
    told_unreachable = false;
    Log(node + ": connected to DOSBox");
    ServeConnection(fd, settings, node);
    if (Stopping()) break;
    Log(node + ": connection to DOSBox lost; connecting again");
    PauseUnlessStopping(kReconnectMs);
  }
}

}  // namespace kaplor::bridge
