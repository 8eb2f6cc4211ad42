// The bridge's messages: one line each on standard error, where systemd's
// journal takes them.
#pragma once

#include <string>
#include <string_view>

namespace kaplor::bridge {

// Writes "kaplor-bridge: " and the line in one write, so lines of the nodes'
// threads never mix.
void Log(std::string_view line);

// The text with every byte outside printable ASCII shown as "?", for DOS
// bytes in a log line.
std::string Printable(std::string_view text);

}  // namespace kaplor::bridge
