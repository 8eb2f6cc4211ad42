#include "pictures/picture_probe.h"

#include <algorithm>
#include <cstring>

namespace kaplor::pictures {

namespace {

// GIF words are stored low byte first.
unsigned LittleEndianWord(std::span<const std::uint8_t, 2> bytes) {
  return static_cast<unsigned>(bytes[0]) + 256U * static_cast<unsigned>(bytes[1]);
}

// Keeps a picture's slot closed on every way out. The ordinary way closes
// explicitly, so a failing close is reported; an exception already under
// way is not replaced by a second one.
class SlotCloser {
 public:
  SlotCloser(platform::DosFileServices& files, int slot) : files_(files), slot_(slot) {}
  SlotCloser(const SlotCloser&) = delete;
  SlotCloser& operator=(const SlotCloser&) = delete;
  ~SlotCloser() {
    if (!open_) return;
    try {
      files_.Close(slot_);
    } catch (...) {
    }
  }
  void Close() {
    open_ = false;
    files_.Close(slot_);
  }

 private:
  platform::DosFileServices& files_;
  int slot_;
  bool open_ = true;
};

std::int64_t TailWindowOffset(std::int64_t length) { return length - kTailWindowFromEnd; }

// The header bytes and the tail window of the picture open in the slot,
// which is closed on every way out.
std::optional<PictureDescription> ProbeOpened(platform::DosFileServices& files, int slot) {
  SlotCloser closer(files, slot);
  const std::int64_t length = files.Length(slot);
  if (length <= kMinimumProbedLength) {
    closer.Close();
    return std::nullopt;
  }
  std::array<std::uint8_t, kHeaderSize> header{};
  files.ReadAt(slot, kHeaderOffset, header);
  std::array<std::uint8_t, kTailWindowSize> window{};
  files.ReadAt(slot, TailWindowOffset(length), window);
  closer.Close();
  return DescribeBytes(header, window);
}

}  // namespace

std::string DimensionTextFrom(std::span<const std::uint8_t, kHeaderSize> header) {
  const unsigned width = LittleEndianWord(header.first<2>());
  const unsigned height = LittleEndianWord(header.last<2>());
  return std::to_string(width) + "x" + std::to_string(height);
}

std::optional<std::size_t> FindCommentText(std::span<const std::uint8_t> window) {
  // The introducer is looked for with memchr, which takes the window many
  // bytes at a time; the first introducer between a terminator and a label
  // begins the first whole marker.
  if (window.size() < kCommentMarker.size()) return std::nullopt;
  const std::uint8_t* const begin = window.data();
  const std::uint8_t* const last = begin + window.size() - 1;  // a label must follow
  const std::uint8_t* at = begin + 1;                          // a terminator must precede
  while (at < last) {
    const void* found = std::memchr(at, kCommentMarker[1], static_cast<std::size_t>(last - at));
    if (found == nullptr) return std::nullopt;
    at = static_cast<const std::uint8_t*>(found);
    if (at[-1] == kCommentMarker[0] && at[1] == kCommentMarker[2]) {
      return static_cast<std::size_t>(at - begin) + kCommentMarker.size() - 1;
    }
    ++at;
  }
  return std::nullopt;
}

std::optional<PictureDescription> DescribeBytes(std::span<const std::uint8_t, kHeaderSize> header,
                                                std::span<const std::uint8_t> window) {
  const std::optional<std::size_t> text_offset = FindCommentText(window);
  if (!text_offset) return std::nullopt;
  return PictureDescription{DimensionTextFrom(header), ParseComment(window.subspan(*text_offset))};
}

std::optional<PictureDescription> ProbePicture(platform::DosFileServices& files, std::string_view dos_path) {
  const int slot = files.LowestFreeSlot();
  if (files.OpenForReading(slot, dos_path) == platform::OpenOutcome::kMissing) return std::nullopt;
  return ProbeOpened(files, slot);
}

std::optional<PictureDescription> ProbePlannedPicture(platform::DosFileServices& files, platform::PlannedReads& plan,
                                                      std::size_t position) {
  const int slot = files.LowestFreeSlot();
  if (plan.OpenPlanned(slot, position) == platform::OpenOutcome::kMissing) return std::nullopt;
  return ProbeOpened(files, slot);
}

std::vector<platform::ReadRange> ProbeRanges() {
  return {{kHeaderOffset, static_cast<std::int64_t>(kHeaderSize)},
          {-kTailWindowFromEnd, static_cast<std::int64_t>(kTailWindowSize)}};
}

}  // namespace kaplor::pictures
