// Any file content as a picture on disk, probed through the real host layer:
// the probe reads only what lies in the file, gives what the bytes say, and
// leaves no slot or descriptor open and no file behind.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "fuzz_support.h"
#include "pictures/picture_probe.h"
#include "platform/disk/dos_file_services.h"
#include "platform/disk/drives.h"
#include "platform/read_ahead/host_file_services.h"

namespace {

using kaplor::fuzz::Require;
namespace pictures = kaplor::pictures;
namespace platform = kaplor::platform;

// What the probe must find, worked out from the bytes alone.
std::optional<pictures::PictureDescription> Expected(std::span<const std::uint8_t> bytes) {
  if (static_cast<std::int64_t>(bytes.size()) <= pictures::kMinimumProbedLength) return std::nullopt;
  std::array<std::uint8_t, pictures::kHeaderSize> header{};
  std::copy_n(bytes.begin() + pictures::kHeaderOffset, header.size(), header.begin());
  const auto window = bytes.subspan(bytes.size() - 1 - pictures::kTailWindowSize, pictures::kTailWindowSize);
  return pictures::DescribeBytes(header, window);
}

void CheckDimension(const std::string& text, std::span<const std::uint8_t> bytes) {
  const unsigned width = bytes[6] + 256U * bytes[7];
  const unsigned height = bytes[8] + 256U * bytes[9];
  Require(text == std::to_string(width) + "x" + std::to_string(height), "the size is read from the header");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The picture is spelt in lower case on disk, as a board on Linux may hold it.
  auto& board = kaplor::fuzz::DriveC();
  const std::span<const std::uint8_t> bytes(data, size);
  board.tree.Write("pic.gif", bytes);
  const std::size_t descriptors = kaplor::fuzz::OpenDescriptorCount();
  {
    const std::unique_ptr<platform::DosFileServices> files = platform::read_ahead::OpenHostFileServices(board.disk);
    const auto probed = pictures::ProbePicture(*files, "C:\\PIC.GIF");
    const auto expected = Expected(bytes);
    Require(probed.has_value() == expected.has_value(), "a comment is found exactly when the window holds a marker");
    if (probed) {
      CheckDimension(probed->dimension_text, bytes);
      Require(probed->comment_lines == expected->comment_lines, "the lines are those of the window's bytes");
      kaplor::fuzz::CheckCommentLines(probed->comment_lines);
    }
    Require(files->LowestFreeSlot() == 1, "the picture's slot is closed after the probe");
    Require(!pictures::ProbePicture(*files, "C:\\GONE.GIF").has_value(), "a missing picture gives nothing");
  }
  Require(!std::filesystem::exists(board.tree.path() / "GONE.GIF"), "probing a missing picture creates nothing");
  Require(kaplor::fuzz::OpenDescriptorCount() == descriptors, "the probe leaves no descriptor open");
  return 0;
}
