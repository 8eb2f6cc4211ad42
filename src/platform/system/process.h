// What the process needs of its host before anything else runs.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace kaplor::platform {

// Opens standard input, output and error to the null device where they are
// closed, so that no file the program opens can take their place (and be
// read as keys or written as the screen); ignores the file-size signal, so
// that a file-size limit is a failed write, reported as a full disk.
void PrepareProcess();

// A SIGINT that reached the program while the command processor ran (the
// terminal's Ctrl+C, or one sent to the process group): the next key poll
// reads it as Ctrl+C. Noting is async-signal-safe; taking clears the note.
void NoteInterruptDuringImport();
bool TakeInterruptDuringImport();

// One line of the host's own diagnostics on standard error, "kaplor: "
// and the text; never on the screen. A standard error that cannot take it
// loses it.
void WriteDiagnostic(std::string_view text);

// Whether standard error is a terminal.
bool DiagnosticsOnTerminal();

// "2026-12-25 03:00:01 +0100" in the host's local time; "?" where the host
// cannot tell it.
std::string LocalTimeText(std::time_t when);

// The text of --help or --version on standard output, which is closed
// afterwards so that a write the kernel refused only at the close (a full
// disk) is told too: 0, or 1 and a line on standard error when any of it
// failed.
int WriteAnswer(std::string_view text);

// The licence file of the installed programs, for --version: where the
// install beside this program put it (whatever the prefix it was installed
// below, the package's /usr included), else where the build was configured
// to install it.
std::string CopyrightFile();

}  // namespace kaplor::platform
