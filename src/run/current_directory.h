// The current directory: its DOS name, and the mode that describes its
// pictures into a file the operator names.
#pragma once

#include <string>

#include "platform/disk/dos_file_services.h"
#include "run/run_modes.h"

namespace kaplor::run {

// The current directory as DOS names it, followed by one backslash:
// "C:\WC\", or "C:\\" at a drive's root.
std::string CurrentDirectoryText(platform::DosFileServices& files);

// The pictures of the current directory into the file named at the prompt;
// no import. Never returns.
[[noreturn]] void CurrentDirectoryMode(RunContext& run);

}  // namespace kaplor::run
