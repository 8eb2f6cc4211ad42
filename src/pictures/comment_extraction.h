// Cutting the text of a GIF comment into description lines.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kaplor::pictures {

// Accepted comment lines of one picture: each non-empty, without blanks at
// either end, of characters 32 to 127 only.
using CommentLines = std::vector<std::string>;

// Walks the bytes that follow a comment marker by the chain of sub-block
// lengths up to the comment's terminator (a length of 0), cutting the text at
// carriage returns. A line feed right after a carriage return is passed over
// only where it is text. Text gathered when the bytes run out before the
// terminator is dropped: the window cut the comment off. A line that is
// boilerplate (notices of rights, distribution terms, titles, file names)
// never becomes a description line.
CommentLines ParseComment(std::span<const std::uint8_t> text);

}  // namespace kaplor::pictures
