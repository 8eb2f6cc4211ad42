// The description listing: fixed-column lines for each described picture,
// appended to the work file or to a file the operator names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "pictures/comment_extraction.h"
#include "pictures/directory_listing.h"
#include "platform/console/pc_console.h"
#include "platform/disk/dos_file_services.h"
#include "platform/disk/planned_reads.h"

namespace kaplor::output {

// The listing's name field: names start in column 1, the size in column 15.
constexpr std::size_t kNameField = 14;
// The longest name the operator can type at the prompt.
constexpr std::size_t kOutputNameLimit = 30;

enum class ListingTarget { kWorkFile, kPromptedFile };

// The lines of one picture, each ended by CR LF: the name padded to the name
// field (names of 13 characters and more keep two blanks behind them), the
// size, one blank and the first comment line; each further comment line
// behind 14 blanks. Raises max_line_width to the widest line.
std::string DescriptionLines(std::string_view name, std::string_view dimension_text,
                             const pictures::CommentLines& comment_lines, std::int16_t& max_line_width);

// Asks for the output file's name on the console: the prompt, a 30-column
// field and a small line editor (Backspace, Enter, characters 33 to 127).
// Returns the name typed, possibly empty.
std::string ReadOutputName(platform::PcConsole& console);

// Probes every listed picture of one directory and appends the lines of
// those that yield comment lines, to the work file named or, for a prompted
// file, to the file the operator names at the first described picture
// (asked again only while the name cannot be opened). The pictures are read
// through a plan handed to the plan's reader over the files.
class ListingWriter {
 public:
  ListingWriter(platform::PcConsole& console, platform::DosFileServices& files, platform::PlannedReads& plan,
                ListingTarget target, std::string work_file = {})
      : console_(console), files_(files), plan_(plan), target_(target), work_file_(std::move(work_file)) {}

  // Returns the widest line written, 0 when none was.
  std::int16_t ProcessFiles(std::string_view directory, const pictures::FileList& names);
  // The pictures whose lines this writer has written.
  int DescribedCount() const { return described_; }

 private:
  void OpenOutput(int slot);
  void OpenPromptedOutput(int slot);

  platform::PcConsole& console_;
  platform::DosFileServices& files_;
  platform::PlannedReads& plan_;
  ListingTarget target_;
  std::string output_file_name_;
  std::string work_file_;
  int described_ = 0;
};

}  // namespace kaplor::output
