// Handing the work file to the board's WCFILE through the command processor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace kaplor::output {

// WCFILE's switches behind the width: two blanks after /E for an area, one
// blank everywhere for a single uploaded file.
constexpr std::string_view kAreaImportSwitches = " /E  /K /C /F";
constexpr std::string_view kFileImportSwitches = " /E /K /C /F /T";

// A DOS command tail holds 127 characters: "/C", a blank, the command and a
// carriage return.
constexpr std::size_t kImportCommandLimit = 124;

// One hand-off: whose listing, for which area, how wide its widest line,
// and the switches behind the width.
struct ImportRequest {
  std::string_view node_id;
  std::int16_t area_number = 0;
  std::int16_t max_line_width = 0;
  std::string_view switches;
};

// "WCFILE /D:KAPLOR.2 /A:5 /P:1,12,15,61 /E  /K /C /F".
std::string ImportCommand(const ImportRequest& request);

// The text behind the first entry beginning "COMSPEC=", matched exactly and
// taken as it stands (an empty entry gives the empty text); "\COMMAND.COM"
// when there is none.
std::string CommandProcessorName(const std::vector<std::string>& environment);

// The imports of a run: how many ran, and how many of them failed.
struct ImportTally {
  int run = 0;
  int failed = 0;
};

// When the work file exists: runs WCFILE on it through the command processor,
// waits, and deletes the work file whatever WCFILE did. Returns whether it
// existed. A command too long for DOS, or a command processor that cannot be
// started (an empty COMSPEC among them), is "Illegal function call" and the
// work file stays for the next run to clean. A command processor of this
// host that ends with a status other than 0, or by a signal, is a failed
// import: a line on standard error names the area, the command and the
// status, the tally counts it, and the run goes on.
bool ImportListing(platform::Host& host, const ImportRequest& request, ImportTally* tally = nullptr);

}  // namespace kaplor::output
