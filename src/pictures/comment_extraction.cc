#include "pictures/comment_extraction.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "pictures/boilerplate.h"

namespace kaplor::pictures {

namespace {

constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
// A sub-block length of 0 ends the comment extension.
constexpr std::uint8_t kBlockTerminator = 0;
constexpr std::uint8_t kFirstKeptCharacter = 32;
constexpr std::uint8_t kLastKeptCharacter = 127;

std::string_view TrimBlanks(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = line.find_last_not_of(' ');
  return line.substr(first, last - first + 1);
}

// A line of a comment is never longer than a tail window's text; a longer
// text (a caller other than the probe) gathers its lines on the heap.
constexpr std::size_t kLineOnStack = 4096;

// The line being gathered, in room enough for the whole text so that no
// byte needs a check of its own, and the lines accepted so far.
class LineCollector {
 public:
  explicit LineCollector(std::size_t text_size) {
    if (text_size > on_stack_.size()) {
      on_heap_.resize(text_size);
      line_ = on_heap_.data();
    }
  }
  LineCollector(const LineCollector&) = delete;
  LineCollector& operator=(const LineCollector&) = delete;

  // A byte outside 32 to 127 is written and not counted: the next one
  // takes its place.
  void Append(std::uint8_t byte) {
    line_[size_] = static_cast<char>(byte);
    size_ += static_cast<std::size_t>(byte >= kFirstKeptCharacter && byte <= kLastKeptCharacter);
  }

  // Ends the current line: kept when something is left after trimming and
  // it is not boilerplate.
  void EndLine() {
    const std::string_view trimmed = TrimBlanks({line_, size_});
    if (!trimmed.empty() && !HoldsBoilerplate(trimmed)) lines_.emplace_back(trimmed);
    size_ = 0;
  }

  CommentLines TakeLines() { return std::move(lines_); }

 private:
  std::array<char, kLineOnStack> on_stack_;  // NOLINT(cppcoreguidelines-pro-type-member-init): written before read
  std::string on_heap_;
  char* line_ = on_stack_.data();
  std::size_t size_ = 0;
  CommentLines lines_;
};

}  // namespace

CommentLines ParseComment(std::span<const std::uint8_t> text) {
  LineCollector collector(text.size());
  std::size_t next_length_at = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint8_t length = text[i];
    if (length == kBlockTerminator) {
      collector.EndLine();
      return collector.TakeLines();
    }
    next_length_at = i + length + 1;
    // The sub-block's bytes up to the next length or the end of the text; a
    // CR LF pair is passed over whole, so the position never steps past the
    // next length.
    const std::size_t end = std::min(next_length_at, text.size());
    for (++i; i < end; ++i) {
      const std::uint8_t byte = text[i];
      if (byte == kCarriageReturn) {
        collector.EndLine();
        // The line feed of a CR LF pair is passed over; a length byte right
        // after the CR must still be read as a length.
        if (i + 1 < end && text[i + 1] == kLineFeed) ++i;
      } else {
        collector.Append(byte);
      }
    }
  }
  // The bytes ran out before the terminator: the window cut the comment off,
  // and its unfinished line is not trusted.
  return collector.TakeLines();
}

}  // namespace kaplor::pictures
