/*
 * Checks how the environment for the Kaplor process is put together from the bridge's own entries
 * and those in the hello, each side being filtered by name.
 */
#include "bridge/kaplor_environment.h"

#include <gtest/gtest.h>

namespace kaplor::bridge {
namespace {

TEST(KaplorEnvironment, TheBridgesDrivesAndOnlyTheNodeAndCommandProcessorOfDos) {
  // A drive entry passes with exactly one upper-case letter behind the prefix. The bridge's own
  // COMSPEC and WCNODEID are dropped.
  const std::vector<std::string> bridge = {
      "PATH=/usr/bin",   "KAPLOR_DRIVE_C=/srv/bbs", "HOME=/root",           "NO_COLOR=1",      "KAPLOR_DRIVE_D=/mnt/cd",
      "KAPLOR_DRIVE_=x", "KAPLOR_DRIVE_c=/lower",   "KAPLOR_DRIVE_CC=/two", "COMSPEC=/bin/sh", "WCNODEID=9"};
  Hello hello;
  hello.flags = 3;
  hello.drive = 'D';
  hello.directory = "WC";
  hello.environment = {"PATH=C:\\DOS",
                       "COMSPEC=C:\\COMMAND.COM",
                       "KAPLOR_DRIVE_C=/",
                       "KAPLOR_BRIDGE_FD=0",
                       "LD_PRELOAD=/tmp/x.so",
                       "WCNODEID=2",
                       "wcnodeid=3",
                       "WCNODEID=4",
                       "NO_COLOR="};
  // The order counts: the bridge's entries, the computed ones, then those from DOS, where a
  // repeated WCNODEID is kept.
  EXPECT_EQ(KaplorEnvironment(bridge, hello),
            (std::vector<std::string>{"KAPLOR_DRIVE_C=/srv/bbs", "NO_COLOR=1", "KAPLOR_DRIVE_D=/mnt/cd",
                                      "KAPLOR_BRIDGE_FD=3", "KAPLOR_BRIDGE_CONSOLE=3", "KAPLOR_DOS_DIRECTORY=D:\\WC",
                                      "COMSPEC=C:\\COMMAND.COM", "WCNODEID=2", "WCNODEID=4"}));
}

}  // namespace
}  // namespace kaplor::bridge
