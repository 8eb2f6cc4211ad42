// The frames of the bridge between KAPLOR.COM and the host: a type byte, a
// little-endian length of two bytes and at most 4096 bytes of payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kaplor::platform {

constexpr std::size_t kFrameHeaderSize = 3;
constexpr std::size_t kMaxFramePayload = 4096;

// Frame types, DOS to host.
constexpr char kHelloFrame = 'H';
// The call itself, once DOS has found the bridge's proof.
constexpr char kCallFrame = 'D';
constexpr char kKeyFrame = 'k';
constexpr char kEndOfInputFrame = 'e';
constexpr char kRanFrame = 'r';
// Host to DOS.
constexpr char kWelcomeFrame = 'W';
constexpr char kColourFrame = 'C';
constexpr char kPrintFrame = 'P';
constexpr char kClearFrame = 'L';
constexpr char kMoveFrame = 'M';
constexpr char kKeyPollFrame = 'K';
constexpr char kRunFrame = 'R';
constexpr char kNothingFrame = 'N';
constexpr char kQuitFrame = 'Q';
// Only the bridge sends it, never a run: the bridge is stopping.
constexpr char kGoingFrame = 'G';

struct Frame {
  char type = 0;
  std::string payload;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// The bytes of one frame; a payload must hold at most kMaxFramePayload bytes.
std::string EncodeFrame(char type, std::string_view payload);

// The little-endian word at the start of two bytes, and its bytes.
std::uint16_t LittleEndianWord(std::string_view two_bytes);
std::string LittleEndianBytes(std::uint16_t word);

enum class FrameStatus {
  kComplete,    // `frame` holds it; `used` bytes were taken
  kIncomplete,  // more bytes are needed
  kTooLong,     // the length is past kMaxFramePayload: the stream is broken
};
struct DecodedFrame {
  FrameStatus status = FrameStatus::kIncomplete;
  Frame frame;
  std::size_t used = 0;
};

// The first frame of the bytes, if they hold a whole one.
DecodedFrame DecodeFrame(std::string_view bytes);

// Frames as they arrive on a stream, in pieces of any size.
class FrameReader {
 public:
  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole frame, or why there is none yet.
  DecodedFrame Next();

 private:
  std::string buffer_;
};

// Frames on their way out. Text goes into as few print frames as fit:
// a print right after a print extends it.
class FrameWriter {
 public:
  void Add(char type, std::string_view payload);
  void AddPrint(std::string_view text);
  bool Empty() const { return bytes_.empty(); }
  // The bytes gathered so far; the writer is empty afterwards.
  std::string Take();

 private:
  std::string bytes_;
  std::size_t open_print_ = std::string::npos;  // where the last frame starts, when it is a print
};

}  // namespace kaplor::platform
