// Only TRULY host-independent code: a stream cut into bounded lines.
#include "bridge/run_errors.h"

namespace kaplor::bridge {

std::vector<std::string> ErrorLines::Feed(std::string_view bytes) {
  std::vector<std::string> lines;
  for (;;) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // partial_ never holds more than kMaxErrorLine bytes, so this cannot wrap. With 1,000 bytes
    // held, a piece of 24 still fits whole and one of 25 is cut.
    const std::size_t room = kMaxErrorLine - partial_.size();
    if (!dropping_ && piece.size() > room) {
      partial_.append(piece.substr(0, room));
      lines.push_back(std::move(partial_) + " ...");
      partial_.clear();
      dropping_ = true;
    } else if (!dropping_) {
      partial_.append(piece);
    }
    if (end == std::string_view::npos) return lines;
    if (!dropping_) lines.push_back(std::move(partial_));
    // A moved-from string has an unspecified value, so it is emptied before the next line builds
    // on it.
    partial_.clear();
    dropping_ = false;
    bytes.remove_prefix(end + 1);
  }
}

std::optional<std::string> ErrorLines::Finish() {
  dropping_ = false;
  // Also empty after a cut line, which Feed has already handed out.
  if (partial_.empty()) return std::nullopt;
  std::string last = std::move(partial_);
  partial_.clear();
  return last;
}

}  // namespace kaplor::bridge
