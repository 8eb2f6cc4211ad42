// The POSIX side of the bridge's own pseudo-terminals: posix_openpt, the
// terminal opened through its master, and a link put in place by rename.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "bridge/own_terminal.h"
#include "bridge/terminal_line.h"

namespace kaplor::bridge {
namespace {

std::string Failed(const char* what) { return std::string(what) + ": " + strerror(errno); }

// The terminal of the master, opened through the master itself where the
// kernel can (no name to race for), else by its name.
int OpenTerminalEnd(int master, const std::string& name) {
  const int end = ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (end >= 0 || errno != EINVAL) return end;
  return open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

OwnTerminal::OwnTerminal(std::string link) : link_(std::move(link)) {
  struct stat there {};
  if (lstat(link_.c_str(), &there) == 0 && !S_ISLNK(there.st_mode)) {
    problem_ = "is there and is no symbolic link; it is left as it is";
    return;
  }
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) {
    problem_ = Failed("cannot make a pseudo-terminal");
    return;
  }
  char name[PATH_MAX];
  if (grantpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
    problem_ = Failed("cannot make a pseudo-terminal");
    return;
  }
  terminal_ = name;
  // Closed to the group (tty) before anyone can open it.
  if (chmod(name, 0600) != 0 || unlockpt(master_) != 0) {
    problem_ = Failed("cannot make its terminal the bridge's own");
    return;
  }
  terminal_end_ = OpenTerminalEnd(master_, terminal_);
  struct stat status {};
  if (terminal_end_ < 0 || fchmod(terminal_end_, 0600) != 0 || fstat(terminal_end_, &status) != 0 ||
      !MakeLineRaw(terminal_end_)) {
    problem_ = Failed("cannot open its terminal");
    return;
  }
  if (status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
    problem_ = "its terminal " + terminal_ + " is not the bridge's user's alone";
    return;
  }
  const std::string temporary = link_ + ".kaplor-bridge-" + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(terminal_.c_str(), temporary.c_str()) != 0) {
    problem_ = Failed("cannot make the link");
    return;
  }
  // Checked again at the last moment: a file put there meanwhile stays.
  if (lstat(link_.c_str(), &there) == 0 && !S_ISLNK(there.st_mode)) {
    unlink(temporary.c_str());
    problem_ = "is there and is no symbolic link; it is left as it is";
    return;
  }
  if (rename(temporary.c_str(), link_.c_str()) != 0) {
    problem_ = Failed("cannot make the link");
    unlink(temporary.c_str());
  }
}

OwnTerminal::~OwnTerminal() {
  if (terminal_end_ >= 0) close(terminal_end_);
  if (master_ >= 0) close(master_);
}

int OwnTerminal::DuplicateMaster() const { return fcntl(master_, F_DUPFD_CLOEXEC, 0); }

void OwnTerminal::RemoveLink() const {
  if (!problem_.empty()) return;
  char target[PATH_MAX];
  const ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
  if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == terminal_) unlink(link_.c_str());
}

}  // namespace kaplor::bridge
