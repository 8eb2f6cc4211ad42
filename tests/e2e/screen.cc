// Readers of what the program showed: the terminal's colours, the start-up
// screen, the error report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <regex>

#include "harness.h"

namespace kaplor::e2e {

namespace {

// The colours in force at one point of the output, as decimal SGR codes; an empty member means the
// terminal's default.
struct SgrState {
  std::string foreground;
  std::string background;
  // With only one colour set the semicolon stays: foreground 93 alone gives "93;", background 40
  // alone ";40".
  std::string Text() const { return foreground.empty() && background.empty() ? "" : foreground + ";" + background; }
};

void ApplySgr(std::string_view parameters, SgrState& state) {
  std::vector<int> codes;
  std::string current;
  // The added ";" closes the last parameter, so an empty list yields a single code 0 and "ESC[m"
  // resets the colours.
  for (char c : std::string(parameters) + ";") {
    if (c != ';') {
      current += c;
      continue;
    }
    codes.push_back(current.empty() ? 0 : std::atoi(current.c_str()));
    current.clear();
  }
  // Codes apply from left to right: "0;93;40" first resets, then leaves "93;40". Other attributes,
  // such as bold (1), change nothing here.
  for (int code : codes) {
    if (code == 0)
      state = {};
    else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97))
      state.foreground = std::to_string(code);
    else if (code == 39)
      state.foreground.clear();
    else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107))
      state.background = std::to_string(code);
    else if (code == 49)
      state.background.clear();
  }
}

// Skips the escape sequence that starts at `at` (an ESC), applying it when it
// is SGR; returns the position after it.
std::size_t SkipEscape(std::string_view raw, std::size_t at, SgrState& state) {
  // A sequence cut off by the end of the output swallows what is left, so none of its bytes count
  // as text.
  if (at + 1 >= raw.size()) return raw.size();
  if (raw[at + 1] != '[') return at + 2;
  std::size_t end = at + 2;
  while (end < raw.size() && !(raw[end] >= 0x40 && raw[end] <= 0x7e)) ++end;
  if (end >= raw.size()) return raw.size();
  // Only what lies between "ESC[" and "m" is passed on: in "ESC[93;40m" at 0, end is 7 and the
  // five characters "93;40" remain.
  if (raw[end] == 'm') ApplySgr(raw.substr(at + 2, end - at - 2), state);
  return end + 1;
}

}  // namespace

// Adds one entry to colours for each byte of text, so both share their indexes; ColoursOf depends
// on that.
StyledText ParseTerminalOutput(std::string_view raw) {
  StyledText styled;
  SgrState state;
  for (std::size_t i = 0; i < raw.size();) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test for >= 32
    // below.
    auto byte = static_cast<unsigned char>(raw[i]);
    if (byte == 0x1b) {
      i = SkipEscape(raw, i, state);
      continue;
    }
    if (byte >= 32 || byte == '\n') {
      styled.text += raw[i];
      styled.colours.push_back(state.Text());
    }
    ++i;
  }
  // Taken after the last sequence, so a reset that follows the last character still counts.
  styled.final_colours = state.Text();
  return styled;
}

std::string ColoursOf(const StyledText& styled, std::string_view needle, std::size_t from) {
  std::size_t at = styled.text.find(needle, from);
  // An empty needle is found even at the end of the text, where colours has no entry to read.
  if (at == std::string::npos || needle.empty()) return "missing";
  for (std::size_t i = at; i < at + needle.size(); ++i)
    if (styled.colours[i] != styled.colours[at]) return "mixed";
  return styled.colours[at];
}

namespace {

// Group 1 holds the mode and the counts, group 3 the exit status; the time stamp and the duration
// stay outside both.
const std::regex& ClosingLineShape() {
  static const std::regex shape(
      "kaplor: (?:\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} [+-]\\d{4}|\\?) "
      "((ALL|A=-?\\d+|file|CDROM|usage|-): \\d+ areas taken, \\d+ pictures found, \\d+ described, "
      "\\d+ imports run, \\d+ failed), \\d+\\.\\d{2} s, (exit status \\d+)");
  return shape;
}

}  // namespace

bool IsClosingLine(std::string_view line) { return std::regex_match(line.begin(), line.end(), ClosingLineShape()); }

// Leaves out what varies between runs, so that tests can compare the rest exactly; a line of
// another shape gives "".
std::string ClosingLineCounts(std::string_view line) {
  std::match_results<std::string_view::const_iterator> parts;
  if (!std::regex_match(line.begin(), line.end(), parts, ClosingLineShape())) return "";
  return parts[1].str() + ", " + parts[3].str();
}

std::size_t Count(std::string_view haystack, std::string_view needle) {
  std::size_t count = 0;
  // Matches do not overlap: "aa" occurs twice in "aaaa". An empty needle counts 0, as the search
  // would otherwise never advance.
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos && !needle.empty();
       at = haystack.find(needle, at + needle.size()))
    ++count;
  return count;
}

std::optional<std::string> AfterBanner(std::string_view plain_output) {
  constexpr std::string_view kHead = "\nKAPLOR v1.0, A WildCat 3.5x GIF comment inserter.\n\n";
  if (plain_output.substr(0, kHead.size()) != kHead) {
    ADD_FAILURE() << "the screen does not start with the banner:\n" << plain_output;
    return std::nullopt;
  }
  std::size_t at = kHead.size();
  for (int notice = 1; notice <= 2; ++notice) {
    std::size_t end = plain_output.find('\n', at);
    // A notice line holds 1 to 80 bytes, its newline not counted.
    if (end == std::string_view::npos || end == at || end - at > 80) {
      ADD_FAILURE() << "notice line " << notice << " missing, empty or too long:\n" << plain_output;
      return std::nullopt;
    }
    at = end + 1;
  }
  // At the very end of the output substr gives an empty string rather than throwing, so a missing
  // line is reported as a failure.
  if (plain_output.substr(at, 1) != "\n") {
    ADD_FAILURE() << "no empty line after the notice lines:\n" << plain_output;
    return std::nullopt;
  }
  return std::string(plain_output.substr(at + 1));
}

namespace {

// The address is four hexadecimal digits of the operation, a colon and four
// of the error number.
constexpr const char* kReportPattern = "([^\n]*) in module KAPLOR   at address ([0-9A-F]{4}):([0-9A-F]{4})";

ErrorReport ReportOf(const std::smatch& match) {
  return {match[1].str(), static_cast<unsigned>(std::stoul(match[2].str(), nullptr, 16)),
          static_cast<unsigned>(std::stoul(match[3].str(), nullptr, 16))};
}

}  // namespace

std::string ReportLine(const ErrorReport& report) {
  char address[16];
  // Both numbers are in hexadecimal: operation 8 with error 75 gives "0008:004B".
  std::snprintf(address, sizeof address, "%04X:%04X", report.operation, report.error);
  return report.text + " in module KAPLOR   at address " + address;
}

std::string ReportScreen(const ErrorReport& report) { return "\n" + ReportLine(report) + "\n"; }

// GoogleTest finds this by argument-dependent lookup and prints a report readably when an
// assertion fails.
void PrintTo(const ErrorReport& report, std::ostream* out) { *out << '"' << ReportLine(report) << '"'; }

std::optional<ErrorReport> FinalErrorReport(std::string_view plain_output) {
  static const std::regex report(std::string("\n") + kReportPattern + "\n$");
  // The match holds iterators into this string, so the copy must live until ReportOf has read the
  // groups.
  const std::string text(plain_output);
  std::smatch match;
  if (!std::regex_search(text, match, report)) return std::nullopt;
  return ReportOf(match);
}

// Unlike FinalErrorReport, takes the first report wherever it stands, whatever follows it.
std::optional<ErrorReport> FindErrorReport(std::string_view plain_output) {
  static const std::regex report(kReportPattern);
  const std::string text(plain_output);
  std::smatch match;
  if (!std::regex_search(text, match, report)) return std::nullopt;
  return ReportOf(match);
}

}  // namespace kaplor::e2e
