// Helpers of the fault tests on top of the harness: pictures and catalogues
// made to measure, a run whose standard input is a pipe the test feeds (so
// the test can act while the program waits at a key), a small file system
// that fills up, and the special files a board's directory can hold. Like
// the harness, this is test code that needs process and file-system calls.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace kaplor::e2e::fault {

namespace fs = std::filesystem;

// A picture of `size` bytes whose comment, at its end, holds the lines, each
// ended by CR LF. The lines are to be accepted as they stand: trimmed, no
// boilerplate, characters 32 to 126.
inline std::string MakePicture(unsigned width, unsigned height, const std::vector<std::string>& lines,
                               std::size_t size = 6000) {
  std::string header = "GIF89a";
  for (unsigned value : {width, height}) {
    header.push_back(static_cast<char>(value & 0xFFU));
    header.push_back(static_cast<char>((value >> 8) & 0xFFU));
  }
  header += std::string("\x80\x00\x00", 3);
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  std::string blocks("\x00\x21\xFE", 3);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = std::min<std::size_t>(255, text.size() - at);
    // A carriage return as a sub-block's last byte would swallow the next
    // length byte.
    if (n > 1 && text[at + n - 1] == '\r') --n;
    blocks.push_back(static_cast<char>(n));
    blocks += text.substr(at, n);
    at += n;
  }
  blocks.push_back('\0');
  if (blocks.size() > 3499 || header.size() + blocks.size() + 1 > size) throw std::logic_error("picture too small");
  return header + std::string(size - header.size() - blocks.size() - 1, 'U') + blocks + ";";
}

// The listing lines of such a picture.
inline std::string DescriptionOf(const std::string& name, unsigned width, unsigned height,
                                 const std::vector<std::string>& lines) {
  std::string out = name + std::string(name.size() < 12 ? 14 - name.size() : 2, ' ') + std::to_string(width) +
                    "x" + std::to_string(height) + " " + lines.at(0) + "\r\n";
  for (std::size_t k = 1; k < lines.size(); ++k) out += std::string(14, ' ') + lines[k] + "\r\n";
  return out;
}

// One 303-byte record of FILEAREA.DAT.
inline std::string CatalogueRecord(const std::string& name, const std::vector<std::string>& paths) {
  std::string record(303, '\0');
  record[0] = static_cast<char>(name.size());
  record.replace(1, name.size(), name);
  const std::size_t offsets[] = {31, 99, 167, 235};
  for (std::size_t k = 0; k < paths.size() && k < 4; ++k) {
    record[offsets[k]] = static_cast<char>(paths[k].size());
    record.replace(offsets[k] + 1, paths[k].size(), paths[k]);
  }
  return record;
}

// The error text of a screen that ends with the error report of a
// redirected run; a note of what was there instead otherwise.
inline std::string ErrorTextOf(const std::string& rest) {
  static const std::regex report("\n(.*) in module KAPLOR   at address [0-9A-F]{4}:[0-9A-F]{4}\n$");
  std::smatch match;
  return std::regex_search(rest, match, report) ? match[1].str() : "no error report in: " + rest;
}

// Writes an executable shell script as the file and returns its host path.
inline fs::path PutScript(const TempBoard& board, std::string_view relative, const std::string& body) {
  board.Put(relative, "#!/bin/sh\n" + body);
  fs::permissions(board.PathOf(relative), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
  return board.PathOf(relative);
}

// Every file and directory below the directory, relative to it, sorted.
inline std::vector<std::string> Tree(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    names.push_back(fs::relative(entry.path(), directory).string());
  std::sort(names.begin(), names.end());
  return names;
}

// A tmpfs of the size mounted on the directory for one test, unmounted at
// its end. Mounting needs privileges the machine may not give.
class TmpfsMount {
 public:
  TmpfsMount(const fs::path& directory, const std::string& size) : directory_(directory) {
    fs::create_directories(directory);
    const std::string options = "size=" + size;
    if (mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      failure_ = std::string("mount -t tmpfs failed: ") + std::strerror(errno);
    }
  }
  ~TmpfsMount() {
    if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& failure() const { return failure_; }

 private:
  fs::path directory_;
  bool mounted_ = false;
  std::string failure_;
};

inline void MakeFifo(const fs::path& path) {
  if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
}

// A socket file, bound and left behind when the socket is closed.
inline void MakeSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (fd < 0 || text.size() >= sizeof address.sun_path) throw std::runtime_error("no socket");
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  close(fd);
  if (bound != 0) throw std::runtime_error("bind failed");
}

// Tells whether anyone opens the FIFO for reading: a writer waits in its
// open until a reader comes. Release() opens it itself to end the wait.
class FifoOpenWatch {
 public:
  explicit FifoOpenWatch(const fs::path& path) : path_(path) {
    writer_ = std::thread([this] {
      const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      opened_by_other_ = !released_;
      if (fd >= 0) close(fd);
    });
  }
  ~FifoOpenWatch() { Release(); }
  FifoOpenWatch(const FifoOpenWatch&) = delete;
  FifoOpenWatch& operator=(const FifoOpenWatch&) = delete;
  // Whether a reader other than Release() opened the FIFO.
  bool Release() {
    if (writer_.joinable()) {
      released_ = true;
      const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      writer_.join();
      if (fd >= 0) close(fd);
    }
    return opened_by_other_;
  }

 private:
  fs::path path_;
  std::atomic<bool> released_{false};
  std::atomic<bool> opened_by_other_{false};
  std::thread writer_;
};

struct PipedOptions {
  std::string directory{};
  std::optional<std::string> node_id{};
  std::optional<std::string> comspec{};
  std::string path = "/usr/bin:/bin";
};

struct PipedResult : RunResult {
  long max_rss_kb = 0;  // the program's peak resident memory
};

// The program with standard input a pipe: a key the program waits for is
// only there when the test has typed it, so the test can change the board
// at a known point of the run.
class PipedRun {
 public:
  PipedRun(const TempBoard& board, const std::vector<std::string>& args, const PipedOptions& options = {})
      : errors_path_((board.Private() / "stderr").string()) {
    std::vector<std::string> argv = {KAPLOR_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"PATH=" + options.path, "KAPLOR_DRIVE_C=" + board.Root().string()};
    if (options.node_id) env.push_back("WCNODEID=" + *options.node_id);
    if (options.comspec) env.push_back("COMSPEC=" + *options.comspec);
    const std::string directory = board.PathOf(options.directory).string();
    std::vector<char*> argv_pointers = Pointers(argv);
    std::vector<char*> env_pointers = Pointers(env);
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      const int err = open(errors_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (err < 0 || dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err, 2) < 0 || chdir(directory.c_str()) != 0)
        _exit(126);
      CloseInheritedDescriptors();
      execve(argv_pointers[0], argv_pointers.data(), env_pointers.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~PipedRun() {
    if (!ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    CloseInput();
    if (output_ >= 0) close(output_);
  }
  PipedRun(const PipedRun&) = delete;
  PipedRun& operator=(const PipedRun&) = delete;

  int pid() const { return pid_; }

  // Waits until the text has appeared after what earlier waits found.
  bool WaitFor(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::size_t at = screen_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      if (!ReadSome(100)) return false;
    }
    return false;
  }
  // A program that ended before reading its keys must not end the test
  // with SIGPIPE; the signal is ignored only meanwhile, since children
  // inherit an ignored signal.
  void Type(std::string_view keys) {
    if (input_ < 0 || keys.empty()) return;
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    if (write(input_, keys.data(), keys.size()) < 0) problem_ += "typing failed; ";
    sigaction(SIGPIPE, &saved, nullptr);
  }
  void CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // Ends the input, waits for the end (killing a hung program) and gives
  // what the run left.
  PipedResult Finish() {
    CloseInput();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && ReadSome(100)) {
    }
    PipedResult result;
    int status = 0;
    rusage usage{};
    if (!EndedBy(deadline, status, usage)) {
      kill(pid_, SIGKILL);
      wait4(pid_, &status, 0, &usage);
      problem_ += "the program did not end and was killed; ";
    }
    ended_ = true;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = screen_;
    std::ifstream errors(errors_path_, std::ios::binary);
    result.errors.assign(std::istreambuf_iterator<char>(errors), {});
    result.problem = problem_;
    result.max_rss_kb = usage.ru_maxrss;
    return result;
  }

 private:
  static std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
  }
  // False at the end of the output.
  bool ReadSome(int timeout_ms) {
    pollfd watch{output_, POLLIN, 0};
    if (poll(&watch, 1, timeout_ms) <= 0) return true;
    char buffer[4096];
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;
    screen_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  bool EndedBy(std::chrono::steady_clock::time_point deadline, int& status, rusage& usage) {
    for (;;) {
      if (wait4(pid_, &status, WNOHANG, &usage) == pid_) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::string errors_path_;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool ended_ = false;
  std::string screen_;
  std::size_t seen_ = 0;
  std::string problem_;
};

// The process of the built program whose working directory is the
// directory (each test's board is its own), or 0 when none is running.
inline int FindProgramIn(const fs::path& directory) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ignored;
    if (fs::read_symlink(entry.path() / "cwd", ignored) != directory) continue;
    if (fs::read_symlink(entry.path() / "exe", ignored) != fs::path(KAPLOR_BINARY)) continue;
    return std::stoi(name);
  }
  return 0;
}

// Whether the terminal that is the process's standard input has echo and
// line editing off.
inline bool InKeyMode(int pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/fd/0";
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  termios mode{};
  const bool got = tcgetattr(fd, &mode) == 0;
  close(fd);
  return got && (mode.c_lflag & (ECHO | ICANON)) == 0;
}

inline void SendSignal(int pid, int signal_number) { kill(pid, signal_number); }

}  // namespace kaplor::e2e::fault
