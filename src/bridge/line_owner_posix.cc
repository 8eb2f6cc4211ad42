// The POSIX side of who is at the other end of a line: the kernel's socket
// diagnostics over netlink, fstat, and the user and group databases.
#include <arpa/inet.h>
#include <grp.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <vector>

#include "bridge/line_owner.h"

namespace kaplor::bridge {
namespace {

// What the kernel may take a while to have settled, on another CPU: the
// peer's socket of a connect that has just returned may still be a
// request, or not yet in the table.
constexpr int kSettleTries = 200;
constexpr int kSettleMs = 5;

// A buffer for getpw*_r and getgr*_r that holds any entry of a sane
// database.
constexpr std::size_t kEntryBuffer = 16384;

// The name of the bridge's effective user, looked up anew.
std::string OwnUserName() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(kEntryBuffer);
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return entry.pw_name;
}

// getpwent walks one stream for the whole process.
std::mutex g_user_walk;

// The first user other than root and the bridge's own whose primary group
// is gid, as the user database shows.
std::optional<std::uint32_t> OtherUserOfPrimaryGroup(gid_t gid) {
  const std::lock_guard<std::mutex> hold(g_user_walk);
  std::optional<std::uint32_t> other;
  setpwent();
  for (passwd* entry = getpwent(); entry != nullptr && !other; entry = getpwent()) {
    if (entry->pw_gid == gid && entry->pw_uid != 0 && entry->pw_uid != geteuid()) other = entry->pw_uid;
  }
  endpwent();
  return other;
}

// A user of the group other than root and the bridge's user (a member, or
// one whose primary group it is), or "" when it holds none.
std::string OtherUserOfGroup(gid_t gid) {
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(kEntryBuffer);
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    const std::string own = OwnUserName();
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
      const std::optional<std::uint32_t> uid = ResolveUser(*member);
      if (*member == own || (uid && (*uid == 0 || *uid == geteuid()))) continue;
      return uid ? DescribeUser(*uid) : std::string("user ") + *member;
    }
  }
  if (const auto other = OtherUserOfPrimaryGroup(gid)) return DescribeUser(*other);
  return {};
}

std::string GroupName(gid_t gid) {
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(kEntryBuffer);
  std::string number = std::to_string(gid);
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return number;
  return std::string(entry.gr_name) + " (" + number + ")";
}

std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// An owner the kernel has settled on, or a reason why there is none.
struct Owner {
  std::optional<std::uint32_t> uid;  // nothing: ask again, the socket is not settled
  std::string failure;               // the diagnostics failed
};

struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

// The question: the TCP socket, in whatever state, whose own end is `peer`
// and whose other end is `local`.
DiagRequest OwnerQuestion(const sockaddr_in& peer, const sockaddr_in& local) {
  DiagRequest request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = 1;
  request.body.sdiag_family = AF_INET;
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0U;
  request.body.id.idiag_sport = peer.sin_port;
  request.body.id.idiag_dport = local.sin_port;
  request.body.id.idiag_src[0] = peer.sin_addr.s_addr;
  request.body.id.idiag_dst[0] = local.sin_addr.s_addr;
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return request;
}

// What the kernel's `size` bytes of answer say of the socket asked about.
// One request, one answer: an error or the socket found.
Owner ReadOwner(const nlmsghdr* message, int size, const sockaddr_in& peer, const sockaddr_in& local) {
  if (size < static_cast<int>(sizeof(nlmsghdr)) || message->nlmsg_len > static_cast<unsigned>(size))
    return {std::nullopt, "socket diagnostics gave a short answer"};
  if (message->nlmsg_type == NLMSG_ERROR && message->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
    const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(message))->error;
    // No such socket (yet): the peer's end not settled, or gone.
    if (error == ENOENT) return {};
    return {std::nullopt, std::string("socket diagnostics: ") + strerror(error)};
  }
  if (message->nlmsg_type == SOCK_DIAG_BY_FAMILY && message->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
    // The kernel answers with the listener where the accepted socket is not
    // in its table yet, and with a request that has no owner: ask again.
    if (found->idiag_state == TCP_LISTEN || found->idiag_state == TCP_SYN_RECV) return {};
    if (found->id.idiag_sport != peer.sin_port || found->id.idiag_dport != local.sin_port) return {};
    // A socket that is closing may be one that no process holds any more,
    // which the kernel shows as root's.
    if (found->idiag_state != TCP_ESTABLISHED) return {std::nullopt, "the other end is closing the connection"};
    return {found->idiag_uid, {}};
  }
  return {std::nullopt, "socket diagnostics gave no answer about it"};
}

// One question to the kernel: the owner of the TCP socket whose own end is
// `peer` and whose other end is `local`, that is the one DOSBox accepted.
Owner AskOwner(const sockaddr_in& peer, const sockaddr_in& local) {
  const int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0) return {std::nullopt, std::string("no socket diagnostics: ") + strerror(errno)};
  const DiagRequest request = OwnerQuestion(peer, local);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  Owner owner;
  alignas(nlmsghdr) char reply[1024];
  int n = -1;
  if (sendto(diag, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
    owner.failure = std::string("socket diagnostics: ") + strerror(errno);
  } else {
    pollfd answer{diag, POLLIN, 0};
    if (poll(&answer, 1, 1000) == 1) n = static_cast<int>(recv(diag, reply, sizeof reply, 0));
    if (n < 0) owner.failure = std::string("socket diagnostics gave no answer: ") + strerror(errno ? errno : ETIMEDOUT);
  }
  close(diag);
  if (n < 0) return owner;
  return ReadOwner(reinterpret_cast<const nlmsghdr*>(reply), n, peer, local);
}

}  // namespace

std::optional<std::uint32_t> ResolveUser(const std::string& user) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(kEntryBuffer);
  if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return entry.pw_uid;
  std::uint32_t uid = 0;
  const auto [end, error] = std::from_chars(user.data(), user.data() + user.size(), uid);
  if (user.empty() || error != std::errc{} || end != user.data() + user.size() || uid == static_cast<uid_t>(-1))
    return std::nullopt;
  return uid;
}

std::string DescribeUser(std::uint32_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(kEntryBuffer);
  const std::string number = std::to_string(uid);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return "user " + number;
  return std::string("user ") + entry.pw_name + " (" + number + ")";
}

std::string LoopbackPeerRefusal(int socket, std::uint16_t port, const std::vector<std::uint32_t>& dosbox_uids) {
  constexpr const char* kAgain = "; not served; trying again every second";
  sockaddr_in local{};
  sockaddr_in peer{};
  socklen_t local_size = sizeof local;
  socklen_t peer_size = sizeof peer;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
      getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 || peer.sin_family != AF_INET ||
      ntohs(peer.sin_port) != port)
    return std::string("cannot tell whose the other end is (") + strerror(errno) + ")" + kAgain;
  for (int tries = 0; tries < kSettleTries; ++tries) {
    const Owner owner = AskOwner(peer, local);
    if (!owner.failure.empty()) return "cannot tell whose the other end is (" + owner.failure + ")" + kAgain;
    if (owner.uid) {
      if (*owner.uid == geteuid()) return {};
      for (const std::uint32_t uid : dosbox_uids) {
        if (*owner.uid == uid) return {};
      }
      return "the other end belongs to " + DescribeUser(*owner.uid) +
             "; not DOSBox of this board; trying again every second";
    }
    poll(nullptr, 0, kSettleMs);
  }
  return std::string("cannot tell whose the other end is (the kernel does not know its socket)") + kAgain;
}

std::string DeviceRefusal(int device) {
  constexpr const char* kAgain = "; not served; trying again every second";
  struct stat status {};
  if (fstat(device, &status) != 0)
    return std::string("cannot tell who may write it (") + strerror(errno) + ")" + kAgain;
  if (status.st_uid != 0 && status.st_uid != geteuid())
    return "it belongs to " + DescribeUser(status.st_uid) + ", neither root nor the bridge's user" + kAgain;
  if ((status.st_mode & S_IWOTH) != 0) return "every user may write it (mode " + Mode(status.st_mode) + ")" + kAgain;
  if ((status.st_mode & S_IWGRP) != 0) {
    const std::string other = OtherUserOfGroup(status.st_gid);
    if (!other.empty())
      return "its group " + GroupName(status.st_gid) + " may write it (mode " + Mode(status.st_mode) + ") and holds " +
             other + kAgain;
  }
  return {};
}

}  // namespace kaplor::bridge
