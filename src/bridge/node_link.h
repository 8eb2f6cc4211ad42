// The line to one node's DOS: the TCP port on the loopback where its
// DOSBox listens for its serial port, a terminal device (a serial port, a
// pseudo-terminal that an emulator's COM port uses), or the bridge's own
// standard input and output (an emulator that runs the bridge on a COM
// port). Every line serves its calls alike.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/kaplor_call.h"

namespace kaplor::bridge {

// Connects to 127.0.0.1:port, and connects again every second while nothing
// listens or after the connection is lost; serves each hello that comes.
// Returns when the bridge stops, having told a DOS in mid-call and ended
// its run.
void ServeNode(std::uint16_t port, const BridgeSettings& settings);

// Opens the terminal device raw (115200 8N1, no flow control, no modem
// control), and opens it again every second while it cannot be opened or
// after it went away (a read that fails or ends: a hang-up, a closed
// pseudo-terminal); serves each hello that comes. Returns when the bridge
// stops.
void ServeDevice(const std::string& path, const BridgeSettings& settings);

// Serves the calls that come on standard input, answered on standard
// output, until the input ends (the emulator closed the line) or the
// bridge stops. A terminal there is made raw as a device is.
void ServeStandardStreams(const BridgeSettings& settings);

}  // namespace kaplor::bridge
