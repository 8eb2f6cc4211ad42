// The line to one node's DOS: the TCP port on the loopback where its
// DOSBox listens for its serial port, a terminal device (a serial port, a
// pseudo-terminal that an emulator's COM port uses), a pseudo-terminal of
// the bridge's own, or the bridge's own standard input and output (an
// emulator that runs the bridge on a COM port). Every line serves its
// calls alike, once its other end is the board's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/kaplor_call.h"
#include "bridge/own_terminal.h"

namespace kaplor::bridge {

// Connects to 127.0.0.1:port, and connects again every second while nothing
// listens, after the connection is lost, or after a connection taken by a
// socket of a user who is neither the bridge's nor one of dosbox_uids
// (closed at once, before anything is read or sent); serves each hello
// that comes. Returns when the bridge stops, having told a DOS in mid-call
// and ended its run.
void ServeNode(std::uint16_t port, const BridgeSettings& settings, const std::vector<std::uint32_t>& dosbox_uids);

// Opens the terminal device raw (115200 8N1, no flow control, no modem
// control), and opens it again every second while it cannot be opened or
// after it went away (a read that fails or ends: a hang-up, a closed
// pseudo-terminal); serves each hello that comes. A device that belongs to
// another user than root and the bridge's, or that another user may write,
// is closed at once and tried again every second. Returns when the bridge
// stops.
void ServeDevice(const std::string& path, const BridgeSettings& settings);

// Serves each hello that comes on the master of the bridge's own
// pseudo-terminal, while the emulator has its terminal open or not.
// Returns when the bridge stops.
void ServePty(const OwnTerminal& terminal, const BridgeSettings& settings);

// Serves the calls that come on standard input, answered on standard
// output, until the input ends (the emulator closed the line) or the
// bridge stops. A terminal there is made raw as a device is.
void ServeStandardStreams(const BridgeSettings& settings);

}  // namespace kaplor::bridge
