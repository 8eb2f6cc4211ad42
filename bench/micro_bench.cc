// Microbenchmarks of the CPU-bound steps of a run: cutting a comment out of a
// tail window, and sorting a directory's names.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pictures/boilerplate.h"
#include "pictures/comment_extraction.h"
#include "pictures/directory_listing.h"
#include "pictures/picture_probe.h"
#include "platform/disk/dos_disk.h"
#include "platform/disk/dos_file_services.h"
#include "platform/disk/drives.h"
#include "platform/dos/dos_name_table.h"
#include "platform/read_ahead/host_file_services.h"

namespace {

using kaplor::pictures::FileList;

// A 3,500-byte window of a picture whose comment of `lines` CR LF lines
// sits just before the trailer, image data in front of it.
std::vector<std::uint8_t> WindowWithComment(int lines) {
  std::string text;
  for (int k = 0; k < lines; ++k) {
    text += "Sunset over the harbor, scanned at night ";
    text += std::to_string(k);
    text += "\r\n";
  }
  std::vector<std::uint8_t> comment = {0x00, 0x21, 0xFE};
  for (std::size_t at = 0; at < text.size(); at += 255) {
    const std::size_t block = std::min<std::size_t>(255, text.size() - at);
    comment.push_back(static_cast<std::uint8_t>(block));
    comment.insert(comment.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                   text.begin() + static_cast<std::ptrdiff_t>(at + block));
  }
  comment.push_back(0x00);
  std::vector<std::uint8_t> window(kaplor::pictures::kTailWindowSize - comment.size());
  std::uint32_t noise = 12345;
  for (std::uint8_t& byte : window) {
    noise = noise * 1103515245U + 12345U;
    byte = static_cast<std::uint8_t>((noise >> 16) | 1U);  // image data without a stray marker
  }
  window.insert(window.end(), comment.begin(), comment.end());
  return window;
}

void BM_DescribeWindow(benchmark::State& state) {
  const std::vector<std::uint8_t> window = WindowWithComment(static_cast<int>(state.range(0)));
  const std::array<std::uint8_t, kaplor::pictures::kHeaderSize> header = {0x80, 0x02, 0xE0, 0x01};
  for (auto _ : state) benchmark::DoNotOptimize(kaplor::pictures::DescribeBytes(header, window));
}
BENCHMARK(BM_DescribeWindow)->Arg(1)->Arg(6)->Arg(40);

void BM_WindowWithoutComment(benchmark::State& state) {
  std::vector<std::uint8_t> window = WindowWithComment(1);
  window.resize(kaplor::pictures::kTailWindowSize - 100);
  window.resize(kaplor::pictures::kTailWindowSize, 0x55);
  const std::array<std::uint8_t, kaplor::pictures::kHeaderSize> header = {0x80, 0x02, 0xE0, 0x01};
  for (auto _ : state) benchmark::DoNotOptimize(kaplor::pictures::DescribeBytes(header, window));
}
BENCHMARK(BM_WindowWithoutComment);

// A comment's text as GIF writes it: sub-blocks of at most 255 bytes, each
// after its length, and the terminator.
std::vector<std::uint8_t> SubBlocks(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t at = 0; at < text.size(); at += 255) {
    const std::size_t block = std::min<std::size_t>(255, text.size() - at);
    bytes.push_back(static_cast<std::uint8_t>(block));
    bytes.insert(bytes.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                 text.begin() + static_cast<std::ptrdiff_t>(at + block));
  }
  bytes.push_back(0x00);
  return bytes;
}

// The bytes after a marker of a comment as a scanner or a board writes it:
// `lines` CR LF lines of ordinary words, every third one boilerplate (the
// kinds make_board.py puts in), in sub-blocks of 255 bytes.
std::vector<std::uint8_t> CommentText(int lines) {
  static constexpr std::array<const char*, 6> kWords = {"Sunset over the harbor", "misty lake at dawn",
                                                        "Scanned at 300 dpi",     "autumn forest, river",
                                                        "city by night",          "Mountain village in winter"};
  static constexpr std::array<const char*, 4> kBoilerplate = {"Copyright 1994 Somebody", "Distribution prohibited",
                                                              "Filename: PICTURE.GIF", "Title: untitled"};
  std::string text;
  for (int k = 0; k < lines; ++k) {
    text += k % 3 == 2 ? kBoilerplate[static_cast<std::size_t>(k / 3) % kBoilerplate.size()]
                       : kWords[static_cast<std::size_t>(k) % kWords.size()];
    text += "\r\n";
  }
  return SubBlocks(text);
}

void BM_ParseComment(benchmark::State& state) {
  const std::vector<std::uint8_t> text = CommentText(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kaplor::pictures::ParseComment(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseComment)->Arg(1)->Arg(6)->Arg(40);

// Comments as make_board.py writes them, each different: 2 to 6 lines of 3
// to 9 words, some boilerplate, so that no branch learns one comment by
// heart. One call walks them all.
std::vector<std::vector<std::uint8_t>> VariedComments() {
  static constexpr std::array<const char*, 28> kWords = {
      "sunset", "harbor", "misty",  "lake",   "mountain", "forest", "river",  "city",   "night",  "beach",
      "garden", "winter", "autumn", "spring", "summer",   "bridge", "castle", "tower",  "valley", "meadow",
      "desert", "canyon", "island", "ocean",  "storm",    "cloud",  "field",  "village"};
  static constexpr std::array<const char*, 4> kBoilerplate = {"Copyright 1994 Somebody", "Distribution prohibited",
                                                              "Filename: PICTURE.GIF", "Title: untitled"};
  std::uint32_t noise = 4;
  const auto next = [&noise](std::uint32_t below) {
    noise = noise * 1103515245U + 12345U;
    return (noise >> 8) % below;
  };
  std::vector<std::vector<std::uint8_t>> comments;
  for (int c = 0; c < 256; ++c) {
    std::string text;
    const std::uint32_t lines = 2 + next(5);
    const std::uint32_t boilerplate_at = next(10) < 4 ? next(lines + 1) : lines + 1;
    for (std::uint32_t k = 0; k <= lines; ++k) {
      if (k == boilerplate_at) {
        text += kBoilerplate[next(4)];
      } else if (k < lines) {
        for (std::uint32_t w = 3 + next(7); w > 0; --w) {
          std::string word = kWords[next(kWords.size())];
          if (text.empty() || text.back() == '\n') word[0] = static_cast<char>(word[0] - 'a' + 'A');
          text += word;
          if (w > 1) text += ' ';
        }
      } else {
        continue;
      }
      text += "\r\n";
    }
    comments.push_back(SubBlocks(text));
  }
  return comments;
}

void BM_ParseVariedComments(benchmark::State& state) {
  const std::vector<std::vector<std::uint8_t>> comments = VariedComments();
  for (auto _ : state) {
    for (const std::vector<std::uint8_t>& text : comments)
      benchmark::DoNotOptimize(kaplor::pictures::ParseComment(text));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(comments.size()));
}
BENCHMARK(BM_ParseVariedComments);

// The boilerplate test alone, on lines that pass (the common case: every
// text is looked for) and on lines that are dropped.
void BM_IsBoilerplate(benchmark::State& state) {
  static constexpr std::array<std::string_view, 8> kLines = {"Sunset over the harbor, scanned at night",
                                                             "Mountain village in winter, 1,024 colours",
                                                             "Scanned at 300 dpi by the sysop",
                                                             "Dawn at the lake: a misty morning in autumn",
                                                             "Copyright 1994 Somebody",
                                                             "Distribution prohibited",
                                                             "Filename: PICTURE.GIF",
                                                             "Title: untitled"};
  const std::size_t first = state.range(0) == 0 ? 0 : 4;
  for (auto _ : state) {
    for (std::size_t k = first; k < first + 4; ++k)
      benchmark::DoNotOptimize(kaplor::pictures::HoldsBoilerplate(kLines[k]));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4);
}
BENCHMARK(BM_IsBoilerplate)->ArgName("dropped")->Arg(0)->Arg(1);

// 32,767 8.3 names as a directory hands them out: in no useful order.
FileList DirectoryOrder() {
  FileList names;
  std::uint32_t noise = 99;
  for (int k = 0; k < 32767; ++k) {
    noise = noise * 1103515245U + 12345U;
    char name[16];
    std::snprintf(name, sizeof name, "P%u.GIF", noise % 10000000U);
    names.emplace_back(name);
  }
  return names;
}

FileList Sorted() {
  FileList names = DirectoryOrder();
  std::sort(names.begin(), names.end());
  return names;
}

void SortBenchmark(benchmark::State& state, const FileList& input) {
  for (auto _ : state) {
    state.PauseTiming();
    FileList names = input;
    state.ResumeTiming();
    kaplor::pictures::SortFileList(names);
    benchmark::DoNotOptimize(names.data());
  }
}

void BM_SortDirectoryOrder(benchmark::State& state) { SortBenchmark(state, DirectoryOrder()); }
void BM_SortAlreadySorted(benchmark::State& state) { SortBenchmark(state, Sorted()); }
void BM_SortReverseOrder(benchmark::State& state) {
  FileList names = Sorted();
  std::reverse(names.begin(), names.end());
  SortBenchmark(state, names);
}
BENCHMARK(BM_SortDirectoryOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortAlreadySorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortReverseOrder)->Unit(benchmark::kMillisecond);

// The short names of a directory of 60,000 entries, read in one go: long
// names sharing one start (numbers to 60,000, the start shrinking), names
// DOSBox numbers alike past 10 (a.b1.gif, a.b2.gif, ...), and valid names.
void BM_ShortNames(benchmark::State& state) {
  const char* const formats[] = {"averylongname%d.gif", "a.b%d.gif", "P%05d.GIF"};
  std::vector<std::string> host_names;
  for (int k = 0; k < 60000; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, formats[state.range(0)], k);
    host_names.emplace_back(name);
  }
  for (auto _ : state) {
    const kaplor::platform::DosNameTable table(host_names);
    benchmark::DoNotOptimize(table.DosName(table.size() - 1).data());
  }
}
BENCHMARK(BM_ShortNames)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

// What a run does before its first picture is read, in one directory of N
// empty files named as make_board.py names pictures (8.3, five letters and
// three digits, mixed case), one in a hundred a long name DOS shortens: the
// directory read, its DOS names, the search's memory and the sorted listing
// (CollectFiles).
void BM_CollectLargeDirectory(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path directory = fs::temp_directory_path() / ("kaplor-bench-" + std::to_string(state.range(0)));
  fs::remove_all(directory);
  fs::create_directories(directory);
  std::uint32_t noise = 7;
  for (std::int64_t k = 0; k < state.range(0); ++k) {
    noise = noise * 1103515245U + 12345U;
    std::string name;
    for (std::int64_t letters = k / 1000, n = 0; n < 5; ++n, letters /= 26)
      name += static_cast<char>('a' + letters % 26);
    name += std::to_string(100 + k % 900) + ".gif";
    if (k % 100 == 0) name = "long picture name " + name;
    if ((noise >> 9) % 2 == 0) std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    std::ofstream(directory / name).put('x');
  }
  kaplor::platform::DriveMap drives = kaplor::platform::DriveMap::FromEnvironment({});
  drives.Map('D', directory.string());
  kaplor::platform::DosDisk disk(std::move(drives));
  const std::unique_ptr<kaplor::platform::DosFileServices> files =
      kaplor::platform::read_ahead::OpenHostFileServices(disk);
  for (auto _ : state) {
    const FileList names = kaplor::pictures::CollectFiles(*files, "D:\\*.GIF");
    benchmark::DoNotOptimize(names.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  fs::remove_all(directory);
}
BENCHMARK(BM_CollectLargeDirectory)->Arg(1000)->Arg(10000)->Arg(60000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
