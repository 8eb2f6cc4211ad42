// Reading a picture's size and the comment near its end.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/comment_extraction.h"
#include "platform/disk/dos_file_services.h"
#include "platform/disk/planned_reads.h"

namespace kaplor::pictures {

// Only files longer than this are probed.
constexpr std::int64_t kMinimumProbedLength = 4000;
// Header bytes read: logical screen width and height, little-endian words
// at offset 6 and 8 of a GIF.
constexpr std::int64_t kHeaderOffset = 6;
constexpr std::size_t kHeaderSize = 4;
// The window ends with the file's next-to-last byte, so the trailer is never
// read: it starts this far before the end.
constexpr std::size_t kTailWindowSize = 3500;
constexpr std::int64_t kTailWindowFromEnd = static_cast<std::int64_t>(kTailWindowSize) + 1;
// Block terminator, extension introducer, comment label.
constexpr std::array<std::uint8_t, 3> kCommentMarker = {0x00, 0x21, 0xFE};

struct PictureDescription {
  std::string dimension_text;  // "640x480"
  CommentLines comment_lines;  // possibly empty
};

// "640x480" from the four header bytes.
std::string DimensionTextFrom(std::span<const std::uint8_t, kHeaderSize> header);

// The offset in the window of the byte after the first whole comment marker.
std::optional<std::size_t> FindCommentText(std::span<const std::uint8_t> window);

// The description found in a picture's header bytes and tail window, or
// nothing when the window holds no comment marker.
std::optional<PictureDescription> DescribeBytes(std::span<const std::uint8_t, kHeaderSize> header,
                                                std::span<const std::uint8_t> window);

// Opens the picture at a DOS path in the lowest free slot, reads the header
// bytes and the tail window and nothing else (never the whole file), and
// closes it. Nothing when the file is 4,000 bytes or shorter, has no comment
// marker in the window, or has gone since it was listed (nothing is created
// in its place).
std::optional<PictureDescription> ProbePicture(platform::DosFileServices& files, std::string_view dos_path);

// As ProbePicture, for the name at a position of the read plan in force,
// opened through the plan's reader in a slot of the files.
std::optional<PictureDescription> ProbePlannedPicture(platform::DosFileServices& files, platform::PlannedReads& plan,
                                                      std::size_t position);

// The stretches a probe reads: the header bytes and the tail window, the
// window's offset counted back from the end.
std::vector<platform::ReadRange> ProbeRanges();

}  // namespace kaplor::pictures
