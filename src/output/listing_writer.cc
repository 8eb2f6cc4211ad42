#include "output/listing_writer.h"

#include <algorithm>
#include <optional>
#include <span>

#include "pictures/picture_probe.h"
#include "platform/console/pc_keys.h"
#include "platform/dos/dos_error.h"

namespace kaplor::output {

namespace {

using platform::kBlack;
using platform::kBrightWhite;
using platform::kLightGrey;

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

// The widest of lines that each end with CR LF.
std::int16_t WidestLine(std::string_view lines) {
  std::int16_t widest = 0;
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t end = lines.find("\r\n", start);
    if (end == std::string_view::npos) break;
    widest = std::max(widest, static_cast<std::int16_t>(end - start));
    start = end + 2;
  }
  return widest;
}

// A picture's lines made from its bytes as the plan's reader read them, on
// whichever thread read them: what ProbePlannedPicture and DescriptionLines
// make of the same bytes, the empty text for a picture not described.
std::string DescribeRead(const pictures::FileList& names, const platform::PlannedBytes& read) {
  if (read.length <= pictures::kMinimumProbedLength) return {};
  const std::span<const std::uint8_t> header(read.stretches[0]);
  const std::optional<pictures::PictureDescription> picture =
      pictures::DescribeBytes(header.first<pictures::kHeaderSize>(), read.stretches[1]);
  if (!picture) return {};
  std::int16_t width = 0;
  return DescriptionLines(names[read.position], picture->dimension_text, picture->comment_lines, width);
}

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
    if (code == platform::kBackspaceKey) {
      if (name.empty()) continue;
      console.MoveToColumn(console.CursorColumn() - 1);
      console.PrintText(" ");
      console.MoveToColumn(console.CursorColumn() - 1);
      name.pop_back();
    } else if (code == platform::kEnterKey) {
      console.PrintLine("");
      return name;
    } else if (byte >= 33 && byte <= 127 && name.size() < kOutputNameLimit) {
      name.push_back(code);
      console.PrintText(std::string_view(&code, 1));
    }
  }
}

void ListingWriter::OpenPromptedOutput(int slot) {
  // The pictures after this one are read as they are once the operator
  // has answered, not as they were before the question: nothing is read
  // ahead again until the next one is opened.
  plan_.ForgetReadAhead();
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
  // The pictures are described by whoever reads them, ahead of their turn
  // where the files can be read so; this thread writes the lines in order.
  platform::ScopedPlan planned(plan_,
                               {std::string(directory), &names, pictures::ProbeRanges(),
                                [&names](const platform::PlannedBytes& read) { return DescribeRead(names, read); }});
  for (std::size_t position = 0; position < names.size(); ++position) {
    std::string lines;
    if (std::optional<std::string> worked = plan_.TakeWorked(position)) {
      lines = std::move(*worked);
      max_line_width = std::max(max_line_width, WidestLine(lines));
    } else {
      const auto picture = pictures::ProbePlannedPicture(files_, plan_, position);
      if (!picture) continue;
      lines = DescriptionLines(names[position], picture->dimension_text, picture->comment_lines, max_line_width);
    }
    if (lines.empty()) continue;
    const int slot = files_.LowestFreeSlot();
    OpenOutput(slot);
    files_.Write(slot, AsBytes(lines));
    files_.Close(slot);
    ++described_;
  }
  planned.Finish();
  return max_line_width;
}

}  // namespace kaplor::output
