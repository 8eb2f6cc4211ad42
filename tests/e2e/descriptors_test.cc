// Open descriptors over a run: whatever an area opens is closed by the time
// the area's listing is handed on, so the program holds the same descriptors
// at every import (its standard streams and the catalogue), and none of them
// reaches the command processor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace kaplor::e2e {
namespace {

namespace fs = std::filesystem;

// One descriptor as /proc shows it: its number and what it leads to.
struct Descriptor {
  std::string number;
  std::string target;
  bool operator==(const Descriptor&) const = default;
};
using Snapshot = std::vector<Descriptor>;

// A command processor that, at each import, writes down the descriptors of
// the program waiting for it (its parent's parent: the program's keeper
// stands between them) and its own. The socket that ties the program to
// its keeper, a new one at every import, is left out.
fs::path PutDescriptorRecorder(const TempBoard& board) {
  const fs::path log = board.Private() / "descriptors";
  return WriteScript(board.Private() / "recorder", "log='" + log.string() +
                                                       "'\n"
                                                       "mkdir -p \"$log\"\n"
                                                       "n=1\n"
                                                       "while [ -e \"$log/$n.parent\" ]; do n=$((n + 1)); done\n"
                                                       "list() {\n"
                                                       "  for fd in /proc/$1/fd/*; do\n"
                                                       "    target=$(readlink \"$fd\")\n"
                                                       "    case $target in socket:*) continue ;; esac\n"
                                                       "    printf '%s %s\\n' \"${fd##*/}\" \"$target\"\n"
                                                       "  done\n"
                                                       "}\n"
                                                       "set -- $(cat /proc/$PPID/stat)\n"
                                                       "list $4 > \"$log/$n.parent\"\n"
                                                       "list $$ > \"$log/$n.child\"\n"
                                                       "exit 0\n");
}

Snapshot ReadSnapshot(const fs::path& file) {
  std::ifstream in(file);
  Snapshot snapshot;
  for (std::string line; std::getline(in, line);) {
    const std::size_t blank = line.find(' ');
    snapshot.push_back({line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1)});
  }
  return snapshot;
}

// The snapshots of one kind ("parent" or "child"), one per import, in order.
std::vector<Snapshot> Snapshots(const TempBoard& board, const std::string& kind) {
  std::vector<Snapshot> snapshots;
  for (int n = 1;; ++n) {
    const fs::path file = board.Private() / "descriptors" / (std::to_string(n) + "." + kind);
    if (!fs::exists(file)) break;
    snapshots.push_back(ReadSnapshot(file));
  }
  return snapshots;
}

// The descriptors that lead into the board's drive.
std::vector<std::string> IntoBoard(const TempBoard& board, const Snapshot& snapshot) {
  const std::string root = fs::weakly_canonical(board.Root()).string() + "/";
  std::vector<std::string> targets;
  for (const Descriptor& descriptor : snapshot) {
    if (descriptor.target.starts_with(root)) targets.push_back(descriptor.target.substr(root.size()));
  }
  return targets;
}

// Areas 1, 3 and 5 hold pictures with descriptions; area 2 is inactive, area
// 4's directory has none, and area 3 names a directory that does not exist.
void PutBoard(const TempBoard& board) {
  board.Put("FILEAREA.DAT", FileAreaCatalogue({
                                {"Sunsets", {"C:\\PICS\\ONE\\"}},
                                {"", {"C:\\PICS\\ONE\\"}},
                                {"Lakes", {"C:\\PICS\\TWO\\", "C:\\PICS\\MISSING\\", "C:\\PICS\\THREE\\"}},
                                {"Empty", {"C:\\PICS\\EMPTY\\"}},
                                {"Again", {"C:\\PICS\\ONE\\"}},
                            }));
  const std::pair<const char*, const char*> pictures[] = {
      {"ONE", "SUNSET.GIF"}, {"ONE", "BEFORE.GIF"},   {"ONE", "SMALL.GIF"},  {"TWO", "lake.gif"},
      {"TWO", "NOTGIF.GIF"}, {"THREE", "HARBOR.GIF"}, {"THREE", "MISTY.GIF"}};
  for (const auto& [directory, picture] : pictures) {
    board.PutFixture(std::string("PICS/") + directory + "/" + picture, picture);
  }
  board.Put("PICS/EMPTY/README.TXT", "No pictures here.\r\n");
}

TEST(Descriptors, EveryImportFindsOnlyTheCatalogueOpen) {
  struct Case {
    const char* name;
    std::string command;
    std::size_t imports;
  };
  const Case cases[] = {
      {"every area", "all", 3},
      {"one area", "a=3", 1},
      {"one uploaded picture", "C:\\PICS\\ONE\\SUNSET.GIF", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    PutBoard(board);
    const fs::path recorder = PutDescriptorRecorder(board);
    // One key that is not Esc for each area's poll: redirected input that
    // runs out would end the run.
    const RunResult run = RunKaplor(board, {c.command}, {.comspec = recorder.string(), .input = "xxxxxxxx"});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.errors, "");

    const std::vector<Snapshot> parent = Snapshots(board, "parent");
    ASSERT_EQ(parent.size(), c.imports);
    for (std::size_t i = 0; i < parent.size(); ++i) {
      SCOPED_TRACE("import " + std::to_string(i + 1));
      EXPECT_EQ(parent[i], parent.front()) << "a descriptor was opened or closed between imports";
      EXPECT_EQ(IntoBoard(board, parent[i]), std::vector<std::string>{"FILEAREA.DAT"});
    }
    for (const Snapshot& child : Snapshots(board, "child")) {
      EXPECT_EQ(IntoBoard(board, child), std::vector<std::string>{}) << "a descriptor reached the command processor";
    }
  }
}

// A run started with all but the few descriptors an area needs already
// open (inherited, as a daemon's child may find them), under limits of 64
// and more: the keeper's socket, which would take one of the few, lasts
// only for its import, and every area's import runs. The stand-in records
// the keeper that started it (its parent).
TEST(FewDescriptors, LeftUnderAHighLimitAreTheRunsNotTheKeepers) {
  for (const unsigned long limit : {64UL, 200UL}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    TempBoard board;
    board.Put("WC/FILEAREA.DAT", FileAreaCatalogue({{.name = "Pictures", .paths = {"C:\\PICS\\"}},
                                                    {.name = "More", .paths = {"C:\\MORE\\"}}}));
    board.PutFixture("PICS/SUNSET.GIF", "SUNSET.GIF");
    board.PutFixture("MORE/SUNSET.GIF", "SUNSET.GIF");
    const fs::path log = board.Private() / "imports";
    const fs::path comspec = board.PutScript("BIN/COMSPEC", "echo \"$PPID $2\" >> '" + log.string() + "'\n");
    // Standard streams, the catalogue, a picture and the listing are what
    // an area takes: every other descriptor is open when the run starts.
    const fs::path spender = board.Private() / "spender";
    WriteHostFile(spender, "#!/bin/bash\nfor ((fd = 3; fd < " + std::to_string(limit - 3) +
                               "; fd++)); do eval \"exec $fd</dev/null\"; done\nexec " + KAPLOR_BINARY + " \"$@\"\n");
    fs::permissions(spender, fs::perms::owner_all);
    const RunResult run = RunKaplor(board, {"ALL"},
                                    {.directory = "WC",
                                     .comspec = comspec.string(),
                                     .input = "xx",
                                     .binary = spender.string(),
                                     .open_files_limit = limit});
    EXPECT_EQ(run.problem, "");
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(run.errors, "");
    std::istringstream imports(ReadHostFile(log));
    std::vector<std::string> keepers;
    for (std::string keeper, command; imports >> keeper && std::getline(imports, command);) keepers.push_back(keeper);
    ASSERT_EQ(keepers.size(), 2U) << ReadHostFile(log);
    EXPECT_NE(keepers[0], keepers[1]) << "one keeper lasted through the run";
  }
}

}  // namespace
}  // namespace kaplor::e2e
