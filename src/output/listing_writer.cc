#include "output/listing_writer.h"

#include <algorithm>
#include <span>

#include "pictures/picture_probe.h"
#include "platform/dos_error.h"

namespace kaplor::output {

namespace {

using platform::kBlack;
using platform::kBrightWhite;
using platform::kLightGrey;

constexpr char kBackspace = 8;
constexpr char kEnter = 13;

constexpr std::string_view kPrompt = "Enter the name of the output file: ";

void AddLine(std::string& lines, std::string_view line, std::int16_t& max_line_width) {
  // Comment lines come from a 3,500-byte window, so a line always fits.
  const auto width = static_cast<std::int16_t>(line.size());
  max_line_width = std::max(max_line_width, width);
  lines.append(line);
  lines.append("\r\n");
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// How many pictures ahead of the one probed are announced to the host.
constexpr std::size_t kReadAheadDepth = 32;

// Announces the pictures after the one being probed once a read has had to
// wait for the disk: on a cold disk the host then fetches many at once,
// while a warm one is spared the hints. Each picture is announced once.
class ReadAhead {
 public:
  ReadAhead(platform::FileTable& files, std::string_view directory, const pictures::FileList& names)
      : files_(files), directory_(directory), names_(names) {}

  void Before(std::size_t probed) {
    if (!files_.ReadsHaveWaited()) return;
    next_ = std::max(next_, probed);
    for (; next_ < names_.size() && next_ <= probed + kReadAheadDepth; ++next_) {
      pictures::AnnouncePicture(files_, directory_ + names_[next_]);
    }
  }

 private:
  platform::FileTable& files_;
  std::string directory_;
  const pictures::FileList& names_;
  std::size_t next_ = 0;
};

// Holds the directories of one directory's pictures and of the listing
// while they are probed and appended to, and lets go on every way out, so
// no directory descriptor is left when the listing is handed on.
class DirectoryHold {
 public:
  explicit DirectoryHold(platform::FileTable& files) : files_(files) { files_.HoldDirectories(); }
  DirectoryHold(const DirectoryHold&) = delete;
  DirectoryHold& operator=(const DirectoryHold&) = delete;
  ~DirectoryHold() { files_.ReleaseDirectories(); }

 private:
  platform::FileTable& files_;
};

}  // namespace

std::string DescriptionLines(std::string_view name, std::string_view dimension_text,
                             const pictures::CommentLines& comment_lines, std::int16_t& max_line_width) {
  std::string lines;
  if (comment_lines.empty()) return lines;
  const std::size_t padding = name.size() + 2 <= kNameField ? kNameField - name.size() : 2;
  std::string first(name);
  first.append(padding, ' ');
  first.append(dimension_text);
  first.push_back(' ');
  first.append(comment_lines.front());
  AddLine(lines, first, max_line_width);
  for (std::size_t k = 1; k < comment_lines.size(); ++k) {
    AddLine(lines, std::string(kNameField, ' ') + comment_lines[k], max_line_width);
  }
  return lines;
}

std::string ReadOutputName(platform::PcConsole& console) {
  console.SetColour(kLightGrey, kBlack);
  console.PrintLine("");
  console.PrintText(kPrompt);
  console.SetColour(kBlack, kLightGrey);
  console.PrintText(std::string(kOutputNameLimit, ' '));
  console.MoveToColumn(console.CursorColumn() - static_cast<int>(kOutputNameLimit));
  std::string name;
  for (;;) {
    const std::string key = console.PollKey();
    if (key.empty()) {
      console.IdleUntilKey();
      continue;
    }
    const char code = key.size() > 1 ? '\0' : key.front();
    const auto byte = static_cast<unsigned char>(code);
    if (code == kBackspace) {
      if (name.empty()) continue;
      console.MoveToColumn(console.CursorColumn() - 1);
      console.PrintText(" ");
      console.MoveToColumn(console.CursorColumn() - 1);
      name.pop_back();
    } else if (code == kEnter) {
      console.PrintLine("");
      return name;
    } else if (byte >= 33 && byte <= 127 && name.size() < kOutputNameLimit) {
      name.push_back(code);
      console.PrintText(std::string_view(&code, 1));
    }
  }
}

void ListingWriter::OpenPromptedOutput(int slot) {
  while (output_file_name_.empty()) {
    output_file_name_ = ReadOutputName(console_);
    if (output_file_name_.empty()) continue;
    try {
      files_.OpenForAppending(slot, output_file_name_);
    } catch (const platform::DosFailure&) {
      // The operator is asked again, without a message, until a name opens.
      output_file_name_.clear();
    }
  }
  console_.SetColour(kBrightWhite, kBlack);
}

void ListingWriter::OpenOutput(int slot) {
  if (target_ == ListingTarget::kWorkFile) {
    files_.OpenForAppending(slot, work_file_);
  } else if (!output_file_name_.empty()) {
    files_.OpenForAppending(slot, output_file_name_);
  } else {
    OpenPromptedOutput(slot);
  }
}

std::int16_t ListingWriter::ProcessFiles(std::string_view directory, const pictures::FileList& names) {
  std::int16_t max_line_width = 0;
  const DirectoryHold hold(files_);
  ReadAhead read_ahead(files_, directory, names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    read_ahead.Before(i);
    const auto picture = pictures::ProbePicture(files_, std::string(directory) + name);
    if (!picture || picture->comment_lines.empty()) continue;
    const std::string lines =
        DescriptionLines(name, picture->dimension_text, picture->comment_lines, max_line_width);
    const int slot = files_.LowestFreeSlot();
    OpenOutput(slot);
    files_.Write(slot, AsBytes(lines));
    files_.Close(slot);
  }
  return max_line_width;
}

}  // namespace kaplor::output
