#include "pictures/comment_extraction.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "platform/dos_name.h"

namespace kaplor::pictures {

namespace {

constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
// A sub-block length of 0 ends the comment extension.
constexpr std::uint8_t kBlockTerminator = 0;
constexpr std::uint8_t kFirstKeptCharacter = 32;
constexpr std::uint8_t kLastKeptCharacter = 127;

// Searched for in the line as it stands: only this very spelling matches.
constexpr std::array<std::string_view, 2> kCaseExactBoilerplate = {" CIS", "opyright"};
// Searched for in the upper-cased line.
constexpr std::array<std::string_view, 6> kAnyCaseBoilerplate = {"FILENAME:", "TITLE:",     "ALL RIGHTS R",
                                                                 ".GIF",      "PROHIBITED", "DISTRIBUTION"};

// Whether the line holds any boilerplate text; `upper` is scratch space for
// its upper-cased copy, kept by the caller so that a comment's lines are
// tested without an allocation each.
bool HoldsBoilerplate(std::string_view line, std::string& upper) {
  for (std::string_view text : kCaseExactBoilerplate) {
    if (line.find(text) != std::string_view::npos) return true;
  }
  upper.assign(line);
  std::transform(upper.begin(), upper.end(), upper.begin(), platform::UpperAsciiChar);
  for (std::string_view text : kAnyCaseBoilerplate) {
    if (upper.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string_view TrimBlanks(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = line.find_last_not_of(' ');
  return line.substr(first, last - first + 1);
}

// The line being gathered and the lines accepted so far.
class LineCollector {
 public:
  void Append(std::uint8_t byte) {
    if (byte >= kFirstKeptCharacter && byte <= kLastKeptCharacter) {
      current_.push_back(static_cast<char>(byte));
    }
  }

  // Ends the current line: kept when something is left after trimming and
  // it is not boilerplate.
  void EndLine() {
    const std::string_view trimmed = TrimBlanks(current_);
    if (!trimmed.empty() && !HoldsBoilerplate(trimmed, upper_)) lines_.emplace_back(trimmed);
    current_.clear();
  }

  CommentLines TakeLines() { return std::move(lines_); }

 private:
  std::string current_;
  std::string upper_;
  CommentLines lines_;
};

}  // namespace

CommentLines ParseComment(std::span<const std::uint8_t> text) {
  LineCollector collector;
  std::size_t next_length_at = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint8_t byte = text[i];
    if (i == next_length_at) {
      if (byte == kBlockTerminator) {
        collector.EndLine();
        return collector.TakeLines();
      }
      next_length_at = i + byte + 1;
    } else if (byte == kCarriageReturn) {
      collector.EndLine();
      // The line feed of a CR LF pair is passed over; a length byte right
      // after the CR must still be read as a length.
      if (i + 1 < text.size() && i + 1 != next_length_at && text[i + 1] == kLineFeed) ++i;
    } else {
      collector.Append(byte);
    }
    ++i;
  }
  // The bytes ran out before the terminator: the window cut the comment off,
  // and its unfinished line is not trusted.
  return collector.TakeLines();
}

}  // namespace kaplor::pictures
