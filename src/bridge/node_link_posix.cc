// The POSIX side of a node's link: a TCP client socket on the loopback, and
// nothing that listens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "bridge/bridge_log.h"
#include "bridge/hello.h"
#include "bridge/node_link.h"

namespace kaplor::bridge {
namespace {

constexpr auto kReconnectInterval = std::chrono::seconds(1);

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

// The next hello of the connection; anything before it is a stray answer
// of a call that has ended, and so is a repeated hello once a call has been
// served here. Nothing when the connection is lost or broken.
std::optional<std::string> NextHello(FrameStream& dos, bool served_a_call) {
  for (;;) {
    for (platform::DecodedFrame d = dos.Next(); d.status != platform::FrameStatus::kIncomplete; d = dos.Next()) {
      if (d.status == platform::FrameStatus::kTooLong) return std::nullopt;
      if (d.frame.type != platform::kHelloFrame) continue;
      if (served_a_call && IsRepeatHello(d.frame.payload)) continue;
      return std::move(d.frame.payload);
    }
    if (!dos.ReadSome()) return std::nullopt;
  }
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
  for (;;) {
    const int fd = ConnectLoopback(port);
    if (fd < 0) {
      // Said once, not every second, until the port answers again.
      if (!told_unreachable) Log(node + ": no DOSBox listens (" + strerror(errno) + "); trying every second");
      told_unreachable = true;
      std::this_thread::sleep_for(kReconnectInterval);
      continue;
    }
    told_unreachable = false;
    Log(node + ": connected to DOSBox");
    ServeConnection(fd, settings, node);
    Log(node + ": connection to DOSBox lost; connecting again");
    std::this_thread::sleep_for(kReconnectInterval);
  }
}

}  // namespace kaplor::bridge
