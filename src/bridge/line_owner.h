// Who is at the other end of a node's line: the owner of the socket that a
// DOSBox accepted on the loopback, the owner and writers of a terminal
// device. The bridge serves a line only when these are the board's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kaplor::bridge {

// The uid of the user named (a name, else a number), or nothing when there
// is no such user.
std::optional<std::uint32_t> ResolveUser(const std::string& user);

// "user NAME (UID)", or "user UID" for a uid without a name.
std::string DescribeUser(std::uint32_t uid);

// For a socket connected to 127.0.0.1:port: why its other end is not to be
// served ("" when it is). That end is served when the kernel's socket
// diagnostics say it belongs to the bridge's effective user or to one of
// the uids given; a diagnostic that fails refuses it. Reads and sends
// nothing on the socket.
std::string LoopbackPeerRefusal(int socket, std::uint16_t port, const std::vector<std::uint32_t>& dosbox_uids);

// For an open terminal device: why it is not to be served ("" when it is).
// It is served when it belongs to root or the bridge's effective user and
// no other user may write it: no write bit for others, and a group write
// bit only for a group that, as the group and user databases show, holds
// no other user (setgid programs of the group, such as write(1) for tty,
// are not counted).
std::string DeviceRefusal(int device);

}  // namespace kaplor::bridge
