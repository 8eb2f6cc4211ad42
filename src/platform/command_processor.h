// Running a command through the board's command processor.
#pragma once

#include <string>
#include <string_view>

namespace kaplor::platform {

// The host path of the command processor named by a COMSPEC value: a value
// beginning with a slash is a host path as it stands, any other a DOS path.
std::string CommandProcessorPath(std::string_view comspec);

// Starts the program at host_path with the arguments "/C" and command, never
// through a shell, with the same environment, working directory and standard
// streams, and waits for it; its exit status is not read. The console is in
// its normal mode meanwhile. "Out of memory" when the system lacks memory or
// processes, "Illegal function call" for any other failure to start.
void RunCommandProcessor(const std::string& host_path, std::string_view command);

}  // namespace kaplor::platform
