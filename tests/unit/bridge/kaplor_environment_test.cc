/*
 * Checks which environment entries are passed on and which host directory stands for a DOS drive.
 * KaplorEnvironment joins entries of the bridge with entries of the call, and DriveRoot looks up
 * one letter in such a list.
 */
#include "bridge/kaplor_environment.h"

#include <gtest/gtest.h>

namespace kaplor::bridge {
namespace {

TEST(KaplorEnvironment, TheBridgesDrivesAndOnlyTheNodeAndCommandProcessorOfDos) {
  const std::vector<std::string> bridge = {
      "PATH=/usr/bin",   "KAPLOR_DRIVE_C=/srv/bbs", "HOME=/root",           "NO_COLOR=1",      "KAPLOR_DRIVE_D=/mnt/cd",
      "KAPLOR_DRIVE_=x", "KAPLOR_DRIVE_c=/lower",   "KAPLOR_DRIVE_CC=/two", "COMSPEC=/bin/sh", "WCNODEID=9"};
  Call call;
  call.flags = 3;
  call.drive = 'D';
  call.directory = "WC";
  // The call cannot set a drive, the bridge's descriptor or LD_PRELOAD: of these nine entries only
  // COMSPEC and the upper-case WCNODEID ones come through, duplicates included.
  call.environment = {"PATH=C:\\DOS",
                      "COMSPEC=C:\\COMMAND.COM",
                      "KAPLOR_DRIVE_C=/",
                      "KAPLOR_BRIDGE_FD=0",
                      "LD_PRELOAD=/tmp/x.so",
                      "WCNODEID=2",
                      "wcnodeid=3",
                      "WCNODEID=4",
                      "NO_COLOR="};
  // The order counts: first the bridge's entries in their own order, then the three set for the
  // call, then those from DOS.
  EXPECT_EQ(KaplorEnvironment(bridge, call),
            (std::vector<std::string>{"KAPLOR_DRIVE_C=/srv/bbs", "NO_COLOR=1", "KAPLOR_DRIVE_D=/mnt/cd",
                                      "KAPLOR_BRIDGE_FD=3", "KAPLOR_BRIDGE_CONSOLE=3", "KAPLOR_DOS_DIRECTORY=D:\\WC",
                                      "COMSPEC=C:\\COMMAND.COM", "WCNODEID=2", "WCNODEID=4"}));
}

TEST(DriveRoot, TheLastEntryOfTheLetterAsKaplorTakesIt) {
  const std::vector<std::string> entries = {"KAPLOR_DRIVE_C=/one", "KAPLOR_DRIVE_D=/cd", "KAPLOR_DRIVE_C=/two",
                                            "KAPLOR_DRIVE_E=",     "KAPLOR_DRIVE_CC=/x", "KAPLOR_DRIVE_f=/y"};
  // C has two entries and the later wins; E has an empty root, which counts as none; F appears
  // only in lower case, which does not match.
  const struct {
    char letter;
    std::optional<std::string> root;
  } cases[] = {{'C', "/two"}, {'D', "/cd"}, {'E', std::nullopt}, {'F', std::nullopt}, {'Z', std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    EXPECT_EQ(DriveRoot(entries, c.letter), c.root);
  }
}

}  // namespace
}  // namespace kaplor::bridge
