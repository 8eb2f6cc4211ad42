// What the fuzz targets share: failing loudly on a broken promise, a private
// directory tree on disk, and the checks every description line must pass.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "pictures/comment_extraction.h"
#include "platform/disk/dos_disk.h"
#include "platform/disk/drives.h"

namespace kaplor::fuzz {

// Stops the run at the first broken promise: libFuzzer keeps the input that
// did it and reports it as a crash.
inline void Require(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "broken promise: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A fresh directory of its own, for the life of the fuzzing process, spelt
// without symbolic links so that it compares with what the resolver builds.
class TempTree {
 public:
  TempTree() {
    std::random_device random;
    const auto base = std::filesystem::canonical(std::filesystem::temp_directory_path());
    for (;;) {
      path_ = base / ("kaplor-fuzz-" + std::to_string(random()) + std::to_string(random()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void Write(const std::filesystem::path& relative, std::span<const std::uint8_t> bytes) const {
    const std::filesystem::path full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    Require(static_cast<bool>(out), "the fuzz target could write its file");
  }

 private:
  std::filesystem::path path_;
};

// The descriptors this process holds open now.
inline std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The bytes of a comment that holds the one line: sub-blocks of at most 255
// bytes, then the terminator. Parsed alone, a line that is boilerplate is
// dropped.
inline std::vector<std::uint8_t> CommentOf(std::string_view line) {
  constexpr std::size_t kLongestBlock = 255;
  std::vector<std::uint8_t> bytes;
  for (std::size_t at = 0; at < line.size(); at += kLongestBlock) {
    const std::string_view block = line.substr(at, kLongestBlock);
    bytes.push_back(static_cast<std::uint8_t>(block.size()));
    bytes.insert(bytes.end(), block.begin(), block.end());
  }
  bytes.push_back(0);
  return bytes;
}

// What every accepted comment line promises: not empty, no blank at either
// end, characters 32 to 127 only, and no boilerplate.
inline void CheckCommentLines(const pictures::CommentLines& lines) {
  for (const std::string& line : lines) {
    Require(!line.empty(), "a comment line is not empty");
    Require(line.front() != ' ' && line.back() != ' ', "a comment line has no blank at either end");
    for (char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      Require(byte >= 32 && byte <= 127, "a comment line holds characters 32 to 127 only");
    }
    Require(!pictures::ParseComment(CommentOf(line)).empty(), "a comment line is no boilerplate");
  }
}

// A private directory that drive C: stands for, for the whole fuzzing run,
// and the disk its DOS paths resolve on.
struct FuzzDrive {
  TempTree tree;
  platform::DosDisk disk{Drives(tree), "/"};

  static platform::DriveMap Drives(const TempTree& tree) {
    platform::DriveMap drives;
    drives.Map('C', tree.path().string());
    return drives;
  }
};

inline FuzzDrive& DriveC() {
  static FuzzDrive drive;
  return drive;
}

}  // namespace kaplor::fuzz
