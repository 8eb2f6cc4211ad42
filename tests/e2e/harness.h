// The end-to-end harness: a temporary board that drive C: maps to, runs of
// the built program with a clean environment (redirected, through pipes the
// test feeds, or on an 80x25 pseudo-terminal), a stand-in command processor,
// the board's catalogue records, and readers for what the screen shows.
// The board and its files are in harness.cc, the runs in runs.cc, the
// readers in screen.cc.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_area_records.h"

namespace kaplor::e2e {

// In a child about to exec a program: closes every descriptor above
// standard error, so the program sees no descriptor of the test's (the
// runner's log, the files behind its standard streams).
void CloseInheritedDescriptors();

// The bytes of tests/fixtures/<relative>, for example "gifs/SUNSET.GIF" or
// "golden/sunset.txt". A missing fixture fails the test and gives "".
std::string Fixture(std::string_view relative);

// The bytes of a host file, "" when it cannot be read; and writing them.
std::string ReadHostFile(const std::filesystem::path& path);
void WriteHostFile(const std::filesystem::path& path, std::string_view bytes);

// Writes "#!/bin/sh" and the body as an executable file; returns the path.
std::filesystem::path WriteScript(const std::filesystem::path& path, std::string_view body);

// Whether the condition comes true within the harness's time, looked at
// again every few milliseconds: for states that send no event.
bool Eventually(const std::function<bool()>& condition);

// Whether DOSBox is where the command processor looks for it: the harness
// runs programs with PATH=/usr/bin:/bin.
bool DosboxInstalled();
// tools/dosbox-comspec of the source tree.
std::string DosboxComspec();

// Makes a FIFO; a test that cannot make one fails at once.
void MakeFifo(const std::filesystem::path& path);

// The plain screen's last lines of a run that ends normally.
inline constexpr std::string_view kClosingLines = "\nThat's all, folks!\n\n";

// The CDROM mode's question, and how the plain screen shows it: on a line of
// its own, with the 30 blanks of the input field behind it.
inline constexpr std::string_view kPromptText = "Enter the name of the output file: ";
inline std::string Prompt() { return "\n" + std::string(kPromptText) + std::string(30, ' '); }

// What a stand-in command processor does beyond recording its run.
struct StandInBehaviour {
  // Deletes the listing once it has copied it, as an import that moves the
  // listing away would.
  bool delete_listing = false;
  // Takes the terminal (its standard input) into a mode of its own with no
  // signal keys and no echo, writes kStandInHoldsKeys on it and, on its
  // first run, waits until the test calls TempBoard::ReleaseStandIn before
  // it ends, leaving the mode so: keys typed meanwhile wait in the buffer
  // for the program, as they would behind a DOS program that reads no key.
  bool hold_keys = false;
};
inline constexpr std::string_view kStandInHoldsKeys = "[stand-in running]";

struct CommandProcessorRun {
  std::string program;                 // how it was started (argv[0])
  std::vector<std::string> args;       // argv[1] on
  std::string directory;               // its host working directory
  std::optional<std::string> listing;  // the file behind "/D:", when it was there
};

// A fresh directory for one test. Drive C: of the program is its subdirectory
// "c"; files of the harness itself (standard input, standard error) lie
// beside it, out of the program's reach. Removed at the end of a passing
// test, kept and its path printed when the test failed.
class TempBoard {
 public:
  TempBoard();
  ~TempBoard();
  TempBoard(const TempBoard&) = delete;
  TempBoard& operator=(const TempBoard&) = delete;

  // The host directory of C:\.
  const std::filesystem::path& Root() const { return root_; }
  // The host path of a file or directory given relative to C:\ with "/".
  std::filesystem::path PathOf(std::string_view relative) const;
  // Harness files (not on drive C:).
  const std::filesystem::path& Private() const { return private_; }

  // Writes the bytes as the file, making the directories on the way.
  void Put(std::string_view relative, std::string_view bytes) const;
  // Copies tests/fixtures/gifs/<fixture> to the file.
  void PutFixture(std::string_view relative, std::string_view fixture) const;
  // Writes an executable shell script (the body behind "#!/bin/sh") as the
  // file and returns its host path.
  std::filesystem::path PutScript(std::string_view relative, std::string_view body) const;
  void MakeDirectory(std::string_view relative) const;
  void MakeReadOnly(std::string_view relative) const;

  bool Exists(std::string_view relative) const;
  std::string Read(std::string_view relative) const;
  // The names in one directory, sorted; "" is the root.
  std::vector<std::string> List(std::string_view relative_directory) const;

  // Writes an executable stand-in for the board's command processor as the
  // file and returns its host path, for COMSPEC. It writes its arguments,
  // one a line, to comspec.args in the board's root and copies the listing
  // named behind "/D:" in the import command to comspec.listing there; every
  // run is recorded besides, for CommandProcessorRuns.
  std::filesystem::path PutStandInComspec(std::string_view relative, const StandInBehaviour& behaviour) const;
  std::filesystem::path PutStandInComspec(std::string_view relative) const;
  // Ends the wait of a stand-in that holds the keys; fails the test when no
  // stand-in comes to wait within the harness's time.
  void ReleaseStandIn() const;

  // The runs of the stand-in command processors of this board, in order.
  std::vector<CommandProcessorRun> CommandProcessorRuns() const;

 private:
  std::filesystem::path base_;
  std::filesystem::path root_;
  std::filesystem::path private_;
};

// Catalogue records are built as the unit tests build them.
using test_support::FileArea;
using test_support::FileAreaCatalogue;
using test_support::FileAreaRecord;

struct RunOptions {
  // Working directory, relative to C:\ ("" is the root itself).
  std::string directory{};
  // Variables beyond KAPLOR_DRIVE_C; a missing one is not set.
  std::optional<std::string> node_id{};   // WCNODEID
  std::optional<std::string> comspec{};   // COMSPEC
  std::optional<std::string> no_color{};  // NO_COLOR
  std::optional<std::string> term{};      // TERM; RunKaplorOnPty uses "xterm" without it
  std::string path = "/usr/bin:/bin";     // PATH
  // Standard input of RunKaplor: these bytes from a file, or /dev/null without.
  std::optional<std::string> input{};
  // Keys RunKaplorOnPty types before the program starts: they wait in the
  // terminal's buffer (and its echo) for the program's first poll.
  std::string typed_ahead{};
  // The program to run: the built kaplor without it (the fault tests run a
  // build whose system calls fail on demand).
  std::string binary{};
  // Entries added to the environment as they stand ("NAME=value").
  std::vector<std::string> extra_env{};
  // Hostile starts: limits of the file size (ulimit -f) and of open
  // descriptors (ulimit -n), standard streams closed (0 to 2), and signals
  // the program inherits as ignored (as nohup leaves SIGHUP).
  std::optional<unsigned long> file_size_limit{};
  std::optional<unsigned long> open_files_limit{};
  // The most processes and threads the program's user may have (ulimit -u).
  // Root is not held to it, so a test run by root runs the program as
  // a user of no account (65533), with the board opened to every user.
  std::optional<unsigned long> process_limit{};
  std::vector<int> closed_streams{};
  std::vector<int> ignored_signals{};
  // RunKaplorOnPty: standard error the terminal too, its lines then part
  // of the output (a file otherwise).
  bool errors_on_terminal = false;
};

struct RunResult {
  // The exit status, or -1 when the program was ended by a signal.
  int exit_status = -1;
  std::string output;  // standard output, as written
  // Standard error, but for the run's closing line: the program's host
  // diagnostics (an error report's cause, a failed import), "" when none.
  std::string errors;
  // The closing line of the run on standard error (not a terminal here),
  // without its line end; "" when the run wrote none.
  std::string closing_line;
  std::string problem;  // "" when the harness saw nothing wrong (a hang...)
  long max_rss_kb = 0;  // the program's peak resident memory
};

// The program started by the harness, with its output read as it comes; in
// runs.cc, the one place that starts it.
class ChildProcess;

// Runs the program with the arguments, standard output and error captured.
RunResult RunKaplor(const TempBoard& board, const std::vector<std::string>& args, const RunOptions& options = {});

// The program with standard input a pipe: a key the program waits for is
// only there when the test has typed it, so the test can change the board
// at a known point of the run. Takes the options of RunKaplor but `input`.
class PipedRun {
 public:
  PipedRun(const TempBoard& board, const std::vector<std::string>& args, const RunOptions& options = {});
  ~PipedRun();
  PipedRun(const PipedRun&) = delete;
  PipedRun& operator=(const PipedRun&) = delete;

  int pid() const;
  // Waits until the text has appeared after what earlier waits found; false
  // when it does not within the harness's time.
  bool WaitFor(std::string_view text);
  // Writes the keys at once; a program that has ended takes none.
  void Type(std::string_view keys);
  // Ends the input, waits for the end (killing a hung program) and gives
  // what the run left.
  RunResult Finish();

 private:
  std::unique_ptr<ChildProcess> child_;
  int input_ = -1;
  std::string problem_;
};

// What a step may do to the run besides typing.
struct PtyControl {
  int pid = 0;
  // Closes the terminal's other side, as a modem line that drops does.
  std::function<void()> hang_up;
};

// One exchange with the program on the terminal: wait until the text has
// appeared on the screen (after everything an earlier step waited for), then
// type the keys one at a time, each once the program has read the one
// before (a program that stops reading keys fails the step).
struct PtyStep {
  std::string wait_for{};
  std::string keys{};
  // The program is expected to wait for these keys: the run records a
  // problem unless, once the text has appeared, the program comes to block
  // in a wait for input without a time limit.
  bool expect_waiting = false;
  // Done once the text has appeared, before the keys are typed.
  std::function<void(PtyControl&)> act{};
  // For keys that nothing reads meanwhile (a stand-in holds the terminal):
  // they are typed at once, and this is done once they lie in the
  // terminal's buffer.
  std::function<void(PtyControl&)> once_buffered{};
};

struct PtyResult : RunResult {
  // Whether the terminal mode after the run equals the mode before it, and
  // the fields that differ.
  bool mode_restored = false;
  std::string mode_difference;
  // Whether echo and line editing were off when the first step's text
  // appeared.
  bool key_mode_at_first_step = false;
};

// Runs the program on an 80x25 pseudo-terminal that is its standard input,
// output and controlling terminal (standard error goes to a file), going
// through the steps, then waiting for its end. The output is raw, escape
// sequences and all.
PtyResult RunKaplorOnPty(const TempBoard& board, const std::vector<std::string>& args,
                         const std::vector<PtyStep>& steps, const RunOptions& options = {});

// Text as a terminal shows it: each printed character with the SGR colour
// codes in force when it was written ("93;40", "" for the terminal's
// default). Escape sequences other than SGR, CR and the other control
// characters are dropped; LF stays, so the text reads like the plain screen.
struct StyledText {
  std::string text;
  std::vector<std::string> colours;  // one per character of text
  std::string final_colours;         // in force at the end
};
StyledText ParseTerminalOutput(std::string_view raw);

// The colours of the characters of the first occurrence of the needle at or
// after `from`, when they are all the same; "mixed" when they differ,
// "missing" when the needle does not occur.
std::string ColoursOf(const StyledText& styled, std::string_view needle, std::size_t from = 0);

// The plain start-up screen is an empty line, the banner, an empty line, the
// two notice lines and an empty line. Returns what follows it; when the
// output does not start so, fails the test and returns nullopt.
std::optional<std::string> AfterBanner(std::string_view plain_output);

// The error report's line, "<text> in module KAPLOR   at address OOOO:EEEE":
// the address is the operation that failed and the DOS error number, each
// as four hexadecimal digits.
struct ErrorReport {
  std::string text;
  unsigned operation = 0;
  unsigned error = 0;
  bool operator==(const ErrorReport&) const = default;
};
// The line as the screen shows it.
std::string ReportLine(const ErrorReport& report);
// The rest of a redirected run's screen, after the start-up screen, when
// the run ends in the report before it shows anything else: an empty line
// and the report's line.
std::string ReportScreen(const ErrorReport& report);
void PrintTo(const ErrorReport& report, std::ostream* out);
// The report on the plain screen's last line, as a redirected run ends;
// nullopt when the screen ends otherwise.
std::optional<ErrorReport> FinalErrorReport(std::string_view plain_output);
// The first report line anywhere on the plain screen.
std::optional<ErrorReport> FindErrorReport(std::string_view plain_output);

// Whether the line has the shape of a run's closing line on standard error:
// "kaplor: 2026-12-25 03:00:01 +0100 ALL: 3 areas taken, 7 pictures found,
// 5 described, 2 imports run, 0 failed, 0.42 s, exit status 0"; the clock's
// fields are matched by their shape only.
bool IsClosingLine(std::string_view line);
// The closing line's fields after the clock: "ALL: 3 areas taken, ..., exit
// status 0" without the time taken; "" when it is no closing line.
std::string ClosingLineCounts(std::string_view line);

// The number of non-overlapping occurrences of the needle.
std::size_t Count(std::string_view haystack, std::string_view needle);

}  // namespace kaplor::e2e
