// A fresh directory per test, removed afterwards unless the test failed, in
// which case it stays and its path is printed so the files can be examined.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

namespace test_support {

class TempDir {
 public:
  TempDir() : path_(MakeUnique()) {}
  ~TempDir() {
    if (::testing::Test::HasFailure()) {
      std::cerr << "Temporary directory kept: " << path_.string() << "\n";
      return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to `relative` below the directory, creating the
  // directories on the way; returns the full path of the file.
  std::filesystem::path Write(const std::filesystem::path& relative, std::string_view bytes) const {
    const std::filesystem::path full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << full.string();
    return full;
  }

  // Creates the directory `relative` (and its parents); returns its full path.
  std::filesystem::path MakeDir(const std::filesystem::path& relative) const {
    const std::filesystem::path full = path_ / relative;
    std::filesystem::create_directories(full);
    return full;
  }

  // Reads back the whole of `relative`; empty when it cannot be read.
  std::string Read(const std::filesystem::path& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  static std::filesystem::path MakeUnique() {
    static std::atomic<unsigned> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (;;) {
      const std::filesystem::path candidate =
          base / ("kaplor-test-" + std::to_string(stamp) + "-" + std::to_string(counter.fetch_add(1)));
      if (std::filesystem::create_directory(candidate)) return candidate;
    }
  }

  std::filesystem::path path_;
};

}  // namespace test_support
