// A run's standard error as the bridge's log takes it: whole lines, each of
// a bounded length, however the run writes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaplor::bridge {

// Longer than any line kaplor writes; a run that writes without end is
// held to this much.
constexpr std::size_t kMaxErrorLine = 1024;

class ErrorLines {
 public:
  // The lines that the bytes end, without their line ends, in order. A line
  // that grows past kMaxErrorLine is handed out at that length with " ..."
  // after it, and the rest of it up to its end is dropped.
  std::vector<std::string> Feed(std::string_view bytes);
  // The last line, when the stream ended without its line end.
  std::optional<std::string> Finish();

 private:
  std::string partial_;
  bool dropping_ = false;  // the rest of a line already handed out cut
};

}  // namespace kaplor::bridge
