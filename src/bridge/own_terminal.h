// A pseudo-terminal pair of the bridge's own, for one node's emulator: its
// terminal, owned by the bridge's user with mode 0600, is what a symbolic
// link names for DOSBox's directserial realport: or another emulator's COM
// port; the bridge serves the node on its master. The pair lives as long
// as the bridge, so no other user can take its number when the emulator
// closes the terminal.
#pragma once

#include <memory>
#include <string>

namespace kaplor::bridge {

class OwnTerminal {
 public:
  // Makes the pair, raw as a device line, and the link at the path, put
  // there in one rename where an older symbolic link was. Nothing is made
  // (and Problem() says why) when the path is something else than a
  // symbolic link.
  explicit OwnTerminal(std::string link);
  // Closes both ends; leaves the link.
  ~OwnTerminal();
  OwnTerminal(const OwnTerminal&) = delete;
  OwnTerminal& operator=(const OwnTerminal&) = delete;

  const std::string& Problem() const { return problem_; }
  const std::string& Link() const { return link_; }
  // The terminal's own name, /dev/pts/N.
  const std::string& Terminal() const { return terminal_; }
  // A new descriptor of the master, for one serve of the line.
  int DuplicateMaster() const;
  // Removes the link, where it still names this pair's terminal.
  void RemoveLink() const;

 private:
  std::string link_;
  std::string terminal_;
  std::string problem_;
  int master_ = -1;
  // Held so that the master never reads the end of the line (EIO) when the
  // emulator closes the terminal: the line waits for it to open it again.
  int terminal_end_ = -1;
};

}  // namespace kaplor::bridge
