// The connection to one node's DOSBox, which listens on a TCP port of the
// loopback for its serial port.
#pragma once

#include <cstdint>

#include "bridge/kaplor_call.h"

namespace kaplor::bridge {

// Connects to 127.0.0.1:port, and connects again every second while nothing
// listens or after the connection is lost; serves each hello that comes.
// Returns when the bridge stops, having told a DOS in mid-call and ended
// its run.
void ServeNode(std::uint16_t port, const BridgeSettings& settings);

}  // namespace kaplor::bridge
