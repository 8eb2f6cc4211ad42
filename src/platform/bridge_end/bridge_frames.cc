// Only TRULY host-independent code: frames to bytes and back.
#include "platform/bridge_end/bridge_frames.h"

#include <algorithm>

namespace kaplor::platform {

// Throws std::out_of_range on fewer than two bytes. The casts to unsigned keep a byte of 0x80 or
// more from sign-extending: 0x2C, 0x01 gives 300.
std::uint16_t LittleEndianWord(std::string_view two_bytes) {
  const auto low = static_cast<std::uint8_t>(two_bytes.at(0));
  const auto high = static_cast<std::uint8_t>(two_bytes.at(1));
  return static_cast<std::uint16_t>(low | (high << 8));
}

std::string LittleEndianBytes(std::uint16_t word) {
  return {static_cast<char>(word & 0xff), static_cast<char>(word >> 8)};
}

std::string EncodeFrame(char type, std::string_view payload) {
  std::string bytes(1, type);
  // Length and payload are cut at the same limit, so the header matches what follows; bytes past
  // 4096 are dropped.
  bytes += LittleEndianBytes(static_cast<std::uint16_t>(std::min(payload.size(), kMaxFramePayload)));
  bytes += payload.substr(0, kMaxFramePayload);
  return bytes;
}

DecodedFrame DecodeFrame(std::string_view bytes) {
  if (bytes.size() < kFrameHeaderSize) return {};
  const std::size_t length = LittleEndianWord(bytes.substr(1, 2));
  // Refused from the header alone, before waiting for a payload of up to 65535 bytes.
  if (length > kMaxFramePayload) return {FrameStatus::kTooLong, {}, 0};
  if (bytes.size() < kFrameHeaderSize + length) return {};
  return {FrameStatus::kComplete,
          {bytes[0], std::string(bytes.substr(kFrameHeaderSize, length))},
          kFrameHeaderSize + length};
}

DecodedFrame FrameReader::Next() {
  DecodedFrame decoded = DecodeFrame(buffer_);
  if (decoded.status == FrameStatus::kComplete) buffer_.erase(0, decoded.used);
  return decoded;
}

void FrameWriter::Add(char type, std::string_view payload) {
  // Closes the open print, so later text starts a new frame behind this one and the order holds.
  open_print_ = std::string::npos;
  bytes_ += EncodeFrame(type, payload);
}

void FrameWriter::AddPrint(std::string_view text) {
  while (!text.empty()) {
    if (open_print_ == std::string::npos) {
      open_print_ = bytes_.size();
      bytes_ += EncodeFrame(kPrintFrame, {});
    }
    // With 4090 bytes in the open frame and 10 to add, 6 fill it and 4 start the next.
    const std::size_t length = bytes_.size() - open_print_ - kFrameHeaderSize;
    const std::size_t room = kMaxFramePayload - length;
    const std::string_view piece = text.substr(0, room);
    bytes_ += piece;
    const std::string new_length = LittleEndianBytes(static_cast<std::uint16_t>(length + piece.size()));
    bytes_.replace(open_print_ + 1, 2, new_length);
    text.remove_prefix(piece.size());
    // A full frame must be closed: with no room left, the next piece would be empty and the loop
    // would never end.
    if (length + piece.size() == kMaxFramePayload) open_print_ = std::string::npos;
  }
}

std::string FrameWriter::Take() {
  // The offset pointed into the bytes now handed over.
  open_print_ = std::string::npos;
  std::string taken;
  taken.swap(bytes_);
  return taken;
}

}  // namespace kaplor::platform
