// One call from DOS: the kaplor run that serves it, and the relay of its
// frames between DOS and the run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/frame_stream.h"

namespace kaplor::bridge {

struct BridgeSettings {
  std::string kaplor;                    // host path of the program to run
  std::vector<std::string> environment;  // the bridge's own
};

struct CallEnd {
  bool link_alive = true;                 // false when DOS's connection is lost
  std::optional<std::string> next_hello;  // a hello that came before this call ended
};

// Answers the hello with W, runs kaplor with the tail as its one argument
// and the channel as descriptor 3, relays frames both ways, sends N at least
// once a second (but while DOS runs a program for R, when DOS reads nothing),
// and ends with Q and kaplor's exit status: 255 after a line that says why
// when the run was ended by a signal, could not start, or the hello was
// none. A lost connection ends the run.
CallEnd ServeCall(FrameStream& dos, const std::string& hello_payload, const BridgeSettings& settings,
                  const std::string& node);

}  // namespace kaplor::bridge
