// Any bytes that may follow a comment marker in the tail window: the lines
// cut from them keep every promise of a description line.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "pictures/comment_extraction.h"
#include "pictures/picture_probe.h"

namespace {

using kaplor::fuzz::Require;
namespace pictures = kaplor::pictures;

// The most a comment text can hold: the window less the marker in front.
constexpr std::size_t kLongestText = pictures::kTailWindowSize - pictures::kCommentMarker.size();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestText) return -1;
  const std::span<const std::uint8_t> text(data, size);
  const pictures::CommentLines lines = pictures::ParseComment(text);
  kaplor::fuzz::CheckCommentLines(lines);

  // A line ends at a carriage return or where the terminator ends the comment.
  const auto returns = static_cast<std::size_t>(std::count(text.begin(), text.end(), std::uint8_t{13}));
  Require(lines.size() <= returns + 1, "no more lines than line ends");

  // The same bytes behind a marker at the window's start give the same lines.
  std::vector<std::uint8_t> window(pictures::kCommentMarker.begin(), pictures::kCommentMarker.end());
  window.insert(window.end(), text.begin(), text.end());
  const std::array<std::uint8_t, pictures::kHeaderSize> header{};
  const auto described = pictures::DescribeBytes(header, window);
  Require(described.has_value(), "a window that starts with a marker has a comment");
  Require(described->comment_lines == lines, "the probe hands the text after the marker on unchanged");
  Require(described->dimension_text == "0x0", "zero header bytes give 0x0");
  return 0;
}
