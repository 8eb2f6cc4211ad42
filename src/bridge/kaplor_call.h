// One call from DOS: the proof the bridge gives of itself, the kaplor run
// that serves the call, and the relay of its frames between DOS and the run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/drive_watch.h"
#include "bridge/frame_stream.h"

namespace kaplor::bridge {

struct BridgeSettings {
  std::string kaplor;                                                   // host path of the program to run
  std::vector<std::string> environment;                                 // the bridge's own
  std::shared_ptr<DriveWatch> drives = std::make_shared<DriveWatch>();  // every node's
};

struct CallEnd {
  bool link_alive = true;                 // false when DOS's connection is lost
  std::optional<std::string> next_hello;  // a hello that came before this call ended
};

// Answers the hello: a hello of another version or none at all with an
// empty W, a line that says which side is old, and Q 255. Else makes the
// proof file at the root of the hello's drive and answers W with its name,
// waits up to 10 s for the call (D) and removes the proof file where DOS
// has not. Then runs kaplor with the tail as its one argument, the channel
// as descriptor 3 and its standard error to the log, relays frames both
// ways, sends N at least once a second (but while DOS runs a program for R,
// when DOS reads nothing), and ends with Q and kaplor's exit status: 255
// after a line that says why when the run was ended by a signal or could
// not start. A lost connection ends the run.
CallEnd ServeCall(FrameStream& dos, const std::string& hello_payload, const BridgeSettings& settings,
                  const std::string& node);

}  // namespace kaplor::bridge
