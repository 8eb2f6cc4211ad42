// The harness runs the real program as a child process; it is the one place
// of the tests that needs process, terminal and file-system calls.
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kaplor::e2e {

namespace fs = std::filesystem;

void CloseInheritedDescriptors() { close_range(3, ~0U, 0); }

namespace {

using Clock = std::chrono::steady_clock;

// Safety nets against a program that hangs; a passing run ends far sooner.
constexpr auto kWaitForText = std::chrono::seconds(10);
constexpr auto kWaitForEnd = std::chrono::seconds(20);
// How long a program that is to wait for a key must keep waiting; longer
// than the error report's pause, so that the key typed after it is not
// emptied from the buffer.
constexpr auto kWaitingProof = std::chrono::milliseconds(1000);
// Between two typed keys, as a person would leave.
constexpr auto kKeyGap = std::chrono::milliseconds(20);

constexpr unsigned short kRows = 25;
constexpr unsigned short kColumns = 80;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The environment of a run: only what the test asks for.
std::vector<std::string> Environment(const TempBoard& board, const RunOptions& options,
                                     std::optional<std::string> default_term) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "KAPLOR_DRIVE_C=" + board.Root().string()};
  if (options.node_id) env.push_back("WCNODEID=" + *options.node_id);
  if (options.comspec) env.push_back("COMSPEC=" + *options.comspec);
  if (options.no_color) env.push_back("NO_COLOR=" + *options.no_color);
  if (options.term) default_term = options.term;
  if (default_term) env.push_back("TERM=" + *default_term);
  env.insert(env.end(), options.extra_env.begin(), options.extra_env.end());
  return env;
}

// argv or envp for execve; the strings must outlive it.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::vector<std::string> Argv(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv = {options.binary.empty() ? KAPLOR_BINARY : options.binary};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// In the child, right before the exec: the hostile parts of the start.
// Only calls that are safe between fork and exec.
void ApplyHostileStart(const RunOptions& options) {
  if (options.file_size_limit) {
    const rlimit limit{*options.file_size_limit, *options.file_size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.open_files_limit) {
    const rlimit limit{*options.open_files_limit, *options.open_files_limit};
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  for (const int signal_number : options.ignored_signals) signal(signal_number, SIG_IGN);
  for (const int fd : options.closed_streams) close(fd);
}

int ExitStatusOf(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

// Reads what is there to read within the time; false at end of file or error.
bool ReadSome(int fd, std::string& into, int timeout_ms) {
  pollfd watch{fd, POLLIN, 0};
  if (poll(&watch, 1, timeout_ms) <= 0) return true;
  char buffer[4096];
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got <= 0) return got < 0 && errno == EINTR;
  into.append(buffer, static_cast<std::size_t>(got));
  return true;
}

// Waits for the child within the time; kills it after that.
int Reap(pid_t pid, Clock::time_point deadline, std::string& problem) {
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      problem += "the program did not end and was killed; ";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ExitStatusOf(status);
}

}  // namespace

std::string Fixture(std::string_view relative) {
  fs::path path = fs::path(KAPLOR_SOURCE_DIR) / "tests" / "fixtures" / relative;
  if (!fs::is_regular_file(path)) {
    ADD_FAILURE() << "missing fixture " << path << " (tests/fixtures/make_fixtures.sh makes the pictures)";
    return "";
  }
  return ReadFile(path);
}

TempBoard::TempBoard() {
  std::string pattern = (fs::temp_directory_path() / "kaplor-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  base_ = pattern;
  root_ = base_ / "c";
  private_ = base_ / "harness";
  fs::create_directory(root_);
  fs::create_directory(private_);
}

TempBoard::~TempBoard() {
  if (::testing::Test::HasFailure()) {
    std::cerr << "kept the board of the failed test: " << base_ << '\n';
    return;
  }
  std::error_code ignored;
  fs::remove_all(base_, ignored);
}

fs::path TempBoard::PathOf(std::string_view relative) const {
  return relative.empty() ? root_ : root_ / relative;
}

void TempBoard::Put(std::string_view relative, std::string_view bytes) const {
  fs::path path = PathOf(relative);
  fs::create_directories(path.parent_path());
  WriteFile(path, bytes);
}

void TempBoard::PutFixture(std::string_view relative, std::string_view fixture) const {
  Put(relative, Fixture(std::string("gifs/") + std::string(fixture)));
}

void TempBoard::MakeDirectory(std::string_view relative) const { fs::create_directories(PathOf(relative)); }

void TempBoard::MakeReadOnly(std::string_view relative) const {
  fs::permissions(PathOf(relative), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

bool TempBoard::Exists(std::string_view relative) const { return fs::exists(PathOf(relative)); }

std::string TempBoard::Read(std::string_view relative) const { return ReadFile(PathOf(relative)); }

std::vector<std::string> TempBoard::List(std::string_view relative_directory) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(PathOf(relative_directory)))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// The stand-in runs in the program's working directory, where the listing
// lies; the import command is "WCFILE /D:<listing> /A:...". Each run takes
// the next free number N for its record N.* in the harness's own directory.
std::string StandInScript(const fs::path& root, const fs::path& runs, const StandInBehaviour& behaviour) {
  std::string script =
      "#!/bin/sh\n"
      "# Stand-in for the board's command processor, started as: COMSPEC /C command\n"
      "board='" + root.string() + "'\n"
      "runs='" + runs.string() + "'\n"
      "mkdir -p \"$runs\"\n"
      "n=1\n"
      "while [ -e \"$runs/$n.args\" ]; do n=$((n + 1)); done\n"
      "printf '%s\\n' \"$@\" > \"$runs/$n.args\"\n"
      "printf '%s' \"$0\" > \"$runs/$n.program\"\n"
      "pwd > \"$runs/$n.directory\"\n"
      "printf '%s\\n' \"$@\" > \"$board/comspec.args\"\n"
      "listing=${2#*/D:}\n"
      "listing=${listing%% *}\n"
      "if [ -f \"$listing\" ]; then\n"
      "  cp \"$listing\" \"$board/comspec.listing\"\n"
      "  cp \"$listing\" \"$runs/$n.listing\"\n";
  if (behaviour.delete_listing) script += "  rm -f \"$listing\"\n";
  script += "fi\n";
  if (behaviour.hold_keys) {
    script += "stty -isig -icanon -echo\n"
              "printf '%s\\n' '" + std::string(kStandInHoldsKeys) + "'\n"
              "sleep 0.5\n";
  }
  return script + "exit 0\n";
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

fs::path TempBoard::PutStandInComspec(std::string_view relative) const {
  return PutStandInComspec(relative, StandInBehaviour{});
}

fs::path TempBoard::PutStandInComspec(std::string_view relative, const StandInBehaviour& behaviour) const {
  Put(relative, StandInScript(root_, private_ / "comspec", behaviour));
  fs::path path = PathOf(relative);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return path;
}

std::vector<CommandProcessorRun> TempBoard::CommandProcessorRuns() const {
  std::vector<CommandProcessorRun> runs;
  const fs::path directory = private_ / "comspec";
  for (int n = 1;; ++n) {
    const fs::path record = directory / std::to_string(n);
    if (!fs::exists(record.string() + ".args")) break;
    CommandProcessorRun run;
    run.program = ReadFile(record.string() + ".program");
    std::istringstream args(ReadFile(record.string() + ".args"));
    for (std::string line; std::getline(args, line);) run.args.push_back(line);
    run.directory = Trimmed(ReadFile(record.string() + ".directory"));
    if (fs::exists(record.string() + ".listing")) run.listing = ReadFile(record.string() + ".listing");
    runs.push_back(std::move(run));
  }
  return runs;
}

namespace {

constexpr std::size_t kAreaRecordSize = 303;
constexpr std::size_t kNameWidth = 30;
constexpr std::size_t kPathWidth = 67;
// Stands in the unused part of a field, where a board leaves what it likes.
constexpr char kFieldJunk = '~';

std::string Field(std::string_view text, std::optional<unsigned char> length, std::size_t width) {
  std::string field(1, static_cast<char>(length.value_or(static_cast<unsigned char>(std::min(text.size(), width)))));
  field += text.substr(0, width);
  field.resize(width + 1, kFieldJunk);
  return field;
}

}  // namespace

std::string FileAreaRecord(const FileArea& area) {
  if (area.paths.size() > 4) ADD_FAILURE() << "an area has at most four directories";
  std::string record = Field(area.name, area.name_length, kNameWidth);
  for (std::size_t k = 0; k < 4; ++k) {
    const std::string path = k < area.paths.size() ? area.paths[k] : "";
    record += Field(path, area.path_lengths[k], kPathWidth);
  }
  if (record.size() != kAreaRecordSize) ADD_FAILURE() << "area record of " << record.size() << " bytes";
  return record;
}

std::string FileAreaCatalogue(const std::vector<FileArea>& areas) {
  std::string catalogue;
  for (const FileArea& area : areas) catalogue += FileAreaRecord(area);
  return catalogue;
}

RunResult RunKaplor(const TempBoard& board, const std::vector<std::string>& args, const RunOptions& options) {
  RunResult result;
  std::string input_path = "/dev/null";
  if (options.input) {
    input_path = (board.Private() / "stdin").string();
    WriteFile(input_path, *options.input);
  }
  std::string errors_path = (board.Private() / "stderr").string();
  std::string directory = board.PathOf(options.directory).string();
  std::vector<std::string> argv = Argv(args, options);
  std::vector<std::string> env = Environment(board, options, std::nullopt);
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> env_pointers = Pointers(env);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(input_path.c_str(), O_RDONLY);
    int err = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err, 2) < 0 ||
        chdir(directory.c_str()) != 0)
      _exit(126);
    CloseInheritedDescriptors();
    ApplyHostileStart(options);
    execve(argv_pointers[0], argv_pointers.data(), env_pointers.data());
    _exit(127);
  }
  close(out[1]);
  Clock::time_point deadline = Clock::now() + kWaitForEnd;
  while (Clock::now() < deadline && ReadSome(out[0], result.output, 100)) {
  }
  close(out[0]);
  result.exit_status = Reap(pid, deadline, result.problem);
  result.errors = ReadFile(errors_path);
  return result;
}

namespace {

// The program on the terminal. The harness keeps the terminal's own side
// open, so the mode can be read before, during and after the run.
class PtySession {
 public:
  PtySession(const TempBoard& board, const std::vector<std::string>& args, const RunOptions& options);
  ~PtySession();

  // Waits until the text appears at or after the position where the last
  // wait ended; false when it does not within the time.
  bool WaitFor(std::string_view text);
  // False when the program ends within the time.
  bool KeepsRunning(Clock::duration time);
  void Type(std::string_view keys);
  // Waits for the end (killing the program after the time) and takes the
  // rest of the output.
  void Finish(PtyResult& result);

  termios Mode() const;
  const termios& ModeBefore() const { return before_; }
  bool Ended() const { return ended_; }
  int Pid() const { return pid_; }
  // Closes the terminal's own side: the program's side is hung up.
  void HangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  void Pump(int timeout_ms);
  // Takes what is left to read once the program has ended.
  void Drain();

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  termios before_{};
  std::string output_;
  std::size_t seen_ = 0;
  std::string errors_path_;
};

PtySession::PtySession(const TempBoard& board, const std::vector<std::string>& args,
                       const RunOptions& options) {
  winsize size{kRows, kColumns, 0, 0};
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  tcgetattr(slave_, &before_);
  before_.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
  before_.c_cc[VERASE] = 0x7f;
  tcsetattr(slave_, TCSANOW, &before_);
  tcgetattr(slave_, &before_);
  if (!options.typed_ahead.empty() &&
      write(master_, options.typed_ahead.data(), options.typed_ahead.size()) !=
          static_cast<ssize_t>(options.typed_ahead.size()))
    throw std::runtime_error("typing ahead failed");

  errors_path_ = (board.Private() / "stderr").string();
  std::string directory = board.PathOf(options.directory).string();
  std::vector<std::string> argv = Argv(args, options);
  std::vector<std::string> env = Environment(board, options, "xterm");
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> env_pointers = Pointers(env);
  pid_ = fork();
  if (pid_ == 0) {
    int err = open(errors_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (setsid() < 0 || ioctl(slave_, TIOCSCTTY, 0) != 0 || err < 0 || dup2(slave_, 0) < 0 ||
        dup2(slave_, 1) < 0 || dup2(err, 2) < 0 || chdir(directory.c_str()) != 0)
      _exit(126);
    CloseInheritedDescriptors();
    ApplyHostileStart(options);
    execve(argv_pointers[0], argv_pointers.data(), env_pointers.data());
    _exit(127);
  }
}

PtySession::~PtySession() {
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (master_ >= 0) close(master_);
  close(slave_);
}

void PtySession::Drain() {
  if (master_ < 0) return;
  for (int quiet = 0; quiet < 3;) {
    std::size_t before = output_.size();
    ReadSome(master_, output_, 20);
    quiet = output_.size() == before ? quiet + 1 : 0;
  }
}

void PtySession::Pump(int timeout_ms) {
  if (master_ < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
  } else {
    ReadSome(master_, output_, timeout_ms);
  }
  if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
}

bool PtySession::WaitFor(std::string_view text) {
  Clock::time_point deadline = Clock::now() + kWaitForText;
  while (Clock::now() < deadline) {
    std::size_t at = output_.find(text, seen_);
    if (at != std::string::npos) {
      seen_ = at + text.size();
      return true;
    }
    if (ended_) {
      Drain();
      if (output_.find(text, seen_) == std::string::npos) return false;
      continue;
    }
    Pump(20);
  }
  return false;
}

bool PtySession::KeepsRunning(Clock::duration time) {
  Clock::time_point until = Clock::now() + time;
  while (!ended_ && Clock::now() < until) Pump(20);
  return !ended_;
}

void PtySession::Type(std::string_view keys) {
  if (master_ < 0) return;
  for (char key : keys) {
    if (write(master_, &key, 1) != 1) return;
    Clock::time_point until = Clock::now() + kKeyGap;
    while (Clock::now() < until) Pump(5);
  }
}

termios PtySession::Mode() const {
  termios mode{};
  tcgetattr(slave_, &mode);
  return mode;
}

void PtySession::Finish(PtyResult& result) {
  Clock::time_point deadline = Clock::now() + kWaitForEnd;
  while (!ended_ && Clock::now() < deadline) Pump(20);
  if (!ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    ended_ = true;
    result.problem += "the program did not end and was killed; ";
    result.exit_status = -1;
  } else {
    result.exit_status = ExitStatusOf(status_);
  }
  Drain();
  result.output = output_;
  result.errors = ReadFile(errors_path_);
}

// The fields of two terminal modes that differ, "" when none does.
std::string ModeDifference(const termios& before, const termios& after) {
  std::ostringstream out;
  auto field = [&](const char* name, unsigned long a, unsigned long b) {
    if (a != b) out << name << " 0x" << std::hex << a << " -> 0x" << b << std::dec << "; ";
  };
  field("c_iflag", before.c_iflag, after.c_iflag);
  field("c_oflag", before.c_oflag, after.c_oflag);
  field("c_cflag", before.c_cflag, after.c_cflag);
  field("c_lflag", before.c_lflag, after.c_lflag);
  for (std::size_t i = 0; i < NCCS; ++i)
    if (before.c_cc[i] != after.c_cc[i]) out << "c_cc[" << i << "] " << +before.c_cc[i] << " -> " << +after.c_cc[i] << "; ";
  field("ispeed", cfgetispeed(&before), cfgetispeed(&after));
  field("ospeed", cfgetospeed(&before), cfgetospeed(&after));
  return out.str();
}

}  // namespace

PtyResult RunKaplorOnPty(const TempBoard& board, const std::vector<std::string>& args,
                   const std::vector<PtyStep>& steps, const RunOptions& options) {
  PtyResult result;
  PtySession session(board, args, options);
  for (std::size_t i = 0; i < steps.size() && result.problem.empty(); ++i) {
    const PtyStep& step = steps[i];
    if (!session.WaitFor(step.wait_for)) {
      result.problem += "step " + std::to_string(i + 1) + ": \"" + step.wait_for + "\" did not appear; ";
      break;
    }
    if (i == 0) {
      termios mode = session.Mode();
      result.key_mode_at_first_step = (mode.c_lflag & (ECHO | ICANON)) == 0;
    }
    if (step.expect_waiting && !session.KeepsRunning(kWaitingProof))
      result.problem += "step " + std::to_string(i + 1) + ": the program ended without waiting for a key; ";
    if (step.act) {
      PtyControl control{session.Pid(), [&session] { session.HangUp(); }};
      step.act(control);
    }
    session.Type(step.keys);
  }
  session.Finish(result);
  result.mode_difference = ModeDifference(session.ModeBefore(), session.Mode());
  result.mode_restored = result.mode_difference.empty();
  return result;
}

namespace {

struct SgrState {
  std::string foreground;
  std::string background;
  std::string Text() const {
    return foreground.empty() && background.empty() ? "" : foreground + ";" + background;
  }
};

void ApplySgr(std::string_view parameters, SgrState& state) {
  std::vector<int> codes;
  std::string current;
  for (char c : std::string(parameters) + ";") {
    if (c != ';') {
      current += c;
      continue;
    }
    codes.push_back(current.empty() ? 0 : std::atoi(current.c_str()));
    current.clear();
  }
  for (int code : codes) {
    if (code == 0) state = {};
    else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) state.foreground = std::to_string(code);
    else if (code == 39) state.foreground.clear();
    else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) state.background = std::to_string(code);
    else if (code == 49) state.background.clear();
  }
}

// Skips the escape sequence that starts at `at` (an ESC), applying it when it
// is SGR; returns the position after it.
std::size_t SkipEscape(std::string_view raw, std::size_t at, SgrState& state) {
  if (at + 1 >= raw.size()) return raw.size();
  if (raw[at + 1] != '[') return at + 2;
  std::size_t end = at + 2;
  while (end < raw.size() && !(raw[end] >= 0x40 && raw[end] <= 0x7e)) ++end;
  if (end >= raw.size()) return raw.size();
  if (raw[end] == 'm') ApplySgr(raw.substr(at + 2, end - at - 2), state);
  return end + 1;
}

}  // namespace

StyledText ParseTerminalOutput(std::string_view raw) {
  StyledText styled;
  SgrState state;
  for (std::size_t i = 0; i < raw.size();) {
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
  styled.final_colours = state.Text();
  return styled;
}

std::string ColoursOf(const StyledText& styled, std::string_view needle, std::size_t from) {
  std::size_t at = styled.text.find(needle, from);
  if (at == std::string::npos || needle.empty()) return "missing";
  for (std::size_t i = at; i < at + needle.size(); ++i)
    if (styled.colours[i] != styled.colours[at]) return "mixed";
  return styled.colours[at];
}

std::size_t Count(std::string_view haystack, std::string_view needle) {
  std::size_t count = 0;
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
    if (end == std::string_view::npos || end == at || end - at > 80) {
      ADD_FAILURE() << "notice line " << notice << " missing, empty or too long:\n" << plain_output;
      return std::nullopt;
    }
    at = end + 1;
  }
  if (plain_output.substr(at, 1) != "\n") {
    ADD_FAILURE() << "no empty line after the notice lines:\n" << plain_output;
    return std::nullopt;
  }
  return std::string(plain_output.substr(at + 1));
}

}  // namespace kaplor::e2e
