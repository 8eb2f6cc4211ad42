// The bytes of a picture as the probe reads them: long enough to be
// examined, the size in the header, a comment near the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kaplor::testing {

// A 640x480 picture of 5,000 bytes whose comment holds the text in one
// sub-block (at most 255 bytes); without a text, no comment at all.
inline std::string PictureBytes(std::string_view comment = {}) {
  constexpr std::size_t kLength = 5000;
  std::string bytes(kLength, '\x55');
  bytes.replace(0, 10, std::string("GIF89a\x80\x02\xE0\x01", 10));
  bytes.back() = '\x3B';
  if (comment.empty()) return bytes;
  std::string block("\x00\x21\xFE", 3);
  block.push_back(static_cast<char>(comment.size()));
  block.append(comment);
  block.push_back('\0');
  bytes.replace(kLength - 1 - block.size(), block.size(), block);
  return bytes;
}

}  // namespace kaplor::testing
