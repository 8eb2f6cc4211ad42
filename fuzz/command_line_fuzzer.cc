// Any command tail: the tail as built, the mode chosen from it, the area
// number read behind "A=" and the uploaded file's path taken apart all keep
// their promises, and nothing but "Overflow" ever stops them.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/dos/dos_error.h"
#include "run/area_number.h"
#include "run/command_tail.h"
#include "run/file_path_split.h"

namespace {

using kaplor::fuzz::Require;
namespace platform = kaplor::platform;
namespace run = kaplor::run;

// What the callback in CheckSplit reports as the current directory. It ends in a backslash, as a
// directory cut from a path must, so both outcomes of a split have the same form.
constexpr std::string_view kCurrentDirectory = "C:\\WC\\";

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

void CheckTail(std::string_view raw, const std::string& tail) {
  Require(tail.size() <= raw.size(), "the tail is no longer than the raw text");
  Require(tail.empty() || tail.front() != ' ', "leading blanks are skipped");
  for (char c : tail) {
    Require(c != '\r' && c != '\0', "the tail ends before the first CR or NUL");
    Require(!(c >= 'a' && c <= 'z'), "the tail is upper-cased");
  }
  // A built tail has no leading blank, lower-case letter, CR or NUL left, so a second pass must
  // find nothing to cut or convert.
  Require(run::BuildCommandTail(tail) == tail, "building a built tail changes nothing");
}

// Restates the mode rules for a tail that is already upper-cased. Their order decides ties:
// "A=X.GIF" holds both "A=" and ".GIF" and is an area, not a file. ALL and CDROM must be the whole
// tail, so "ALL" with a blank behind it gives kUsage.
run::RunMode ExpectedMode(std::string_view tail) {
  if (tail == "ALL") return run::RunMode::kAllAreas;
  if (Contains(tail, "A=")) return run::RunMode::kOneArea;
  if (Contains(tail, ".GIF") && !Contains(tail, "*") && !Contains(tail, "?")) return run::RunMode::kSingleFile;
  if (tail == "CDROM") return run::RunMode::kCurrentDirectory;
  return run::RunMode::kUsage;
}

// Reads a number as the A= mode does: a value, or "Overflow" and nothing else.
void CheckAreaNumber(std::string_view text) {
  double value = 0;
  try {
    value = run::ReadNumber(text);
  } catch (const platform::DosFailure& failure) {
    Require(failure.error() == platform::DosError::kOverflow, "reading a number fails only with Overflow");
    return;
  }
  Require(std::isfinite(value), "a number read is finite");
  try {
    const std::int16_t area = run::RoundToArea(value);
    // A tie may go either way: 2.5 passes as 2 or as 3.
    Require(std::fabs(value - area) <= 0.5, "the area is the nearest whole number");
  } catch (const platform::DosFailure& failure) {
    Require(failure.error() == platform::DosError::kOverflow, "making the number whole fails only with Overflow");
    // The bounds lie half a unit beyond the 16-bit range: 32767.4 still rounds to 32767 and must
    // not be refused, while 32767.5 may be.
    Require(!(value > -32768.5 && value < 32767.5), "only a number beyond 16 bits is refused");
  }
}

void CheckSplit(const std::string& tail) {
  const run::SplitPath split = run::SplitFilePath(tail, [] { return std::string(kCurrentDirectory); });
  Require(!Contains(split.file_name, "\\"), "the file name holds no backslash");
  if (!Contains(tail, "\\")) {
    Require(split.directory == kCurrentDirectory && split.file_name == tail,
            "without a backslash the file lies in the current directory");
    return;
  }
  Require(!split.directory.empty() && split.directory.back() == '\\', "the directory ends in a backslash");
  // As the file name holds no backslash, this pins the cut to the last one: "D:\PICS\X.GIF" can
  // only give "D:\PICS\" and "X.GIF".
  Require(split.directory + split.file_name == tail, "nothing is trimmed or changed");
  Require(run::ReverseText(run::ReverseText(tail)) == tail, "reversing twice gives the text back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = kaplor::fuzz::AsText({data, size});
  const std::string tail = run::BuildCommandTail(raw);
  CheckTail(raw, tail);
  const run::ModeChoice choice = run::ChooseRunMode(tail);
  Require(choice.mode == ExpectedMode(tail), "the mode is the first rule that holds");
  if (choice.mode == run::RunMode::kOneArea) {
    // The first "A=" counts, so "A=1A=2" must hand on "1A=2".
    Require(choice.argument == std::string_view(tail).substr(tail.find("A=") + 2), "the area is what follows A=");
    CheckAreaNumber(choice.argument);
  }
  if (choice.mode == run::RunMode::kSingleFile) Require(choice.argument == tail, "the path is the whole tail");
  // The raw text is read as a number too, because it can hold lower-case letters, CR and NUL bytes
  // that a built tail cannot.
  CheckAreaNumber(raw);
  CheckSplit(tail);
  return 0;
}
