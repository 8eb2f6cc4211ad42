// A terminal as a node's line: a serial port, a pseudo-terminal.
#pragma once

namespace kaplor::bridge {

// The terminal raw at 115200 baud, 8 data bits, no parity, one stop bit,
// no flow control, and without modem control: no carrier is waited for
// (CLOCAL) and closing it does not hang the line up (no HUPCL), so a
// null-modem cable or a pseudo-terminal without modem lines serves. False
// with errno when the descriptor is no terminal.
bool MakeLineRaw(int fd);

}  // namespace kaplor::bridge
