// The harness's files: the temporary board, its stand-in command processor
// and the catalogue's records.
#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace kaplor::e2e {

namespace fs = std::filesystem;

void WriteHostFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

fs::path WriteScript(const fs::path& path, std::string_view body) {
  fs::create_directories(path.parent_path());
  WriteHostFile(path, "#!/bin/sh\n" + std::string(body));
  // The file is created without execute permission, so it could not be started as a program before
  // this.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  return path;
}

bool DosboxInstalled() {
  for (const char* directory : {"/usr/bin", "/bin"}) {
    // With an error code the check reports false instead of throwing when a path cannot be
    // examined.
    std::error_code ignored;
    if (fs::is_regular_file(fs::path(directory) / "dosbox", ignored)) return true;
  }
  return false;
}

std::string DosboxComspec() { return std::string(KAPLOR_SOURCE_DIR) + "/tools/dosbox-comspec"; }

void MakeFifo(const fs::path& path) {
  if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path.string() + " failed");
}

std::string Fixture(std::string_view relative) {
  fs::path path = fs::path(KAPLOR_SOURCE_DIR) / "tests" / "fixtures" / relative;
  if (!fs::is_regular_file(path)) {
    // Marks the test failed but lets it run on with empty contents, so later comparisons may fail
    // as well.
    ADD_FAILURE() << "missing fixture " << path << " (tests/fixtures/make_fixtures.sh makes the pictures)";
    return "";
  }
  return ReadHostFile(path);
}

namespace {

// Where a stand-in that holds the keys waits for its release.
fs::path ReleaseFifo(const fs::path& private_directory) { return private_directory / "stand-in.release"; }

}  // namespace

TempBoard::TempBoard() {
  std::string pattern = (fs::temp_directory_path() / "kaplor-e2e-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the writable buffer of pattern, which
  // then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  base_ = pattern;
  root_ = base_ / "c";
  private_ = base_ / "harness";
  fs::create_directory(root_);
  fs::create_directory(private_);
}

// The FIFO is opened before anything is removed, since it lies inside the tree deleted below.
// After a failure the tree is kept for inspection. Removal errors are ignored, as a destructor
// must not throw.
TempBoard::~TempBoard() {
  // A stand-in still waiting for its release (its test failed first) reads
  // the end of the FIFO and ends, so no process outlives the test.
  if (const int fd = open(ReleaseFifo(private_).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) close(fd);
  if (::testing::Test::HasFailure()) {
    std::cerr << "kept the board of the failed test: " << base_ << '\n';
    return;
  }
  std::error_code ignored;
  fs::remove_all(base_, ignored);
}

// The path must not begin with a slash: joining an absolute path would discard root_ and lead
// outside the board.
fs::path TempBoard::PathOf(std::string_view relative) const { return relative.empty() ? root_ : root_ / relative; }

// Creates missing parent directories and replaces a file that is already there.
void TempBoard::Put(std::string_view relative, std::string_view bytes) const {
  fs::path path = PathOf(relative);
  fs::create_directories(path.parent_path());
  WriteHostFile(path, bytes);
}

void TempBoard::PutFixture(std::string_view relative, std::string_view fixture) const {
  Put(relative, Fixture(std::string("gifs/") + std::string(fixture)));
}

fs::path TempBoard::PutScript(std::string_view relative, std::string_view body) const {
  return WriteScript(PathOf(relative), body);
}

void TempBoard::MakeDirectory(std::string_view relative) const { fs::create_directories(PathOf(relative)); }

void TempBoard::MakeReadOnly(std::string_view relative) const {
  fs::permissions(PathOf(relative), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

bool TempBoard::Exists(std::string_view relative) const { return fs::exists(PathOf(relative)); }

std::string TempBoard::Read(std::string_view relative) const { return ReadHostFile(PathOf(relative)); }

// Looks one level deep and includes directories. Sorting makes the result comparable, since
// directory iteration has no set order.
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
std::string StandInScript(const fs::path& root, const fs::path& runs, const fs::path& release,
                          const StandInBehaviour& behaviour) {
  // Both directories stand in single quotes in the script, so neither may contain one. The
  // listing's name is cut from the second argument: "WCFILE /D:LIST.TXT /A:3" loses everything
  // through "/D:", then everything from the first space, leaving "LIST.TXT". N.args marks a number
  // as taken, while comspec.args and comspec.listing on the board are overwritten and show only
  // the latest.
  std::string script =
      "# Stand-in for the board's command processor, started as: COMSPEC /C command\n"
      "board='" +
      root.string() +
      "'\n"
      "runs='" +
      runs.string() +
      "'\n"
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
  // Placed after the copies, so the record still has the listing when the original is deleted.
  if (behaviour.delete_listing) script += "  rm -f \"$listing\"\n";
  script += "fi\n";
  // Every run changes the terminal and prints its line, but only run 1 waits on the FIFO, so a
  // single release is enough for a test with several imports.
  if (behaviour.hold_keys) {
    // The FIFO blocks the read until the test opens it for writing.
    script +=
        "stty -isig -icanon -echo\n"
        "printf '%s\\n' '" +
        std::string(kStandInHoldsKeys) +
        "'\n"
        "if [ \"$n\" = 1 ]; then read released < '" +
        release.string() + "'; fi\n";
  }
  return script + "exit 0\n";
}

// Drops the newline that pwd adds, so the directory compares equal to a plain path.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

fs::path TempBoard::PutStandInComspec(std::string_view relative) const {
  return PutStandInComspec(relative, StandInBehaviour{});
}

fs::path TempBoard::PutStandInComspec(std::string_view relative, const StandInBehaviour& behaviour) const {
  const fs::path release = ReleaseFifo(private_);
  if (behaviour.hold_keys && !fs::exists(release)) MakeFifo(release);
  return PutScript(relative, StandInScript(root_, private_ / "comspec", release, behaviour));
}

void TempBoard::ReleaseStandIn() const {
  const fs::path release = ReleaseFifo(private_);
  // Stays -1 if no open succeeds. ENXIO means that no reader is there yet and is worth another
  // try; any other error ends the waiting at once and is reported below.
  int fd = -1;
  // Opening a FIFO without blocking succeeds once a reader waits on it.
  Eventually([&] { return (fd = open(release.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0 || errno != ENXIO; });
  if (fd < 0) {
    ADD_FAILURE() << "no stand-in came to wait for its release: " << std::strerror(errno);
    return;
  }
  // The newline completes the line that the script's read waits for.
  if (write(fd, "go\n", 3) != 3) ADD_FAILURE() << "the stand-in's release could not be written";
  close(fd);
}

std::vector<CommandProcessorRun> TempBoard::CommandProcessorRuns() const {
  std::vector<CommandProcessorRun> runs;
  const fs::path directory = private_ / "comspec";
  // The script numbers its runs from 1 without gaps, so the first number lacking an .args file
  // ends the list, and the runs come out in the order they took their numbers. With no runs, the
  // result is empty.
  for (int n = 1;; ++n) {
    const fs::path record = directory / std::to_string(n);
    if (!fs::exists(record.string() + ".args")) break;
    CommandProcessorRun run;
    run.program = ReadHostFile(record.string() + ".program");
    // The script writes one argument per line, so an argument with a newline inside would come
    // back as two.
    std::istringstream args(ReadHostFile(record.string() + ".args"));
    for (std::string line; std::getline(args, line);) run.args.push_back(line);
    run.directory = Trimmed(ReadHostFile(record.string() + ".directory"));
    // Left unset when the script found no listing, which differs from a listing that was found but
    // empty.
    if (fs::exists(record.string() + ".listing")) run.listing = ReadHostFile(record.string() + ".listing");
    runs.push_back(std::move(run));
  }
  return runs;
}

}  // namespace kaplor::e2e
