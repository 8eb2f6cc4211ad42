// Any bytes from a DOS side, in pieces of any size: each frame read is the
// bytes it came from, nothing is read past the stream, a hello that is
// taken names its proof file by a plain name of the root, and a call that
// is taken gives kaplor no DOS entry but WCNODEID and COMSPEC.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/hello.h"
#include "bridge/kaplor_environment.h"
#include "fuzz_support.h"
#include "platform/bridge_end/bridge_frames.h"

namespace {

using kaplor::fuzz::Require;
namespace bridge = kaplor::bridge;
namespace platform = kaplor::platform;

const std::vector<std::string> kBridgeEnvironment = {"KAPLOR_DRIVE_C=/srv/bbs", "PATH=/usr/bin", "NO_COLOR=1"};
constexpr std::size_t kOwnEntries = 2 + 3;  // the bridge's drive and NO_COLOR, the three bridge variables

void CheckHello(const std::string& payload) {
  const bridge::ParsedHello hello = bridge::ParseHello(payload);
  Require(hello.challenge.has_value() == (hello.fault == bridge::HelloFault::kNone), "a challenge or a fault");
  if (!hello.challenge) return;
  Require(hello.challenge->drive >= 'A' && hello.challenge->drive <= 'Z', "a hello's drive is a letter");
  const std::string& name = hello.challenge->proof_name;
  Require(
      name.size() == 8 && name.starts_with("KP") && name.find_first_not_of("0123456789ABCDEF", 2) == std::string::npos,
      "a proof name is KP and six upper-case hexadecimal digits");
}

void CheckCall(const std::string& payload) {
  const auto call = bridge::ParseCall(payload);
  if (!call) return;
  Require(call->drive >= 'A' && call->drive <= 'Z', "a call's drive is a letter");
  const std::vector<std::string> env = bridge::KaplorEnvironment(kBridgeEnvironment, *call);
  Require(env.size() >= kOwnEntries && env[0] == kBridgeEnvironment[0] && env[1] == kBridgeEnvironment[2],
          "the bridge's own entries come first");
  for (std::size_t i = kOwnEntries; i < env.size(); ++i) {
    Require(env[i].starts_with("WCNODEID=") || env[i].starts_with("COMSPEC="), "only WCNODEID and COMSPEC from DOS");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = kaplor::fuzz::AsText({data, size});
  // The first byte chooses the size of the pieces the stream arrives in.
  const std::size_t piece = size == 0 ? 1 : 1 + static_cast<std::uint8_t>(bytes[0]) % 64;
  platform::FrameReader reader;
  std::string rebuilt;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    reader.Feed(bytes.substr(at, piece));
    for (auto d = reader.Next(); d.status == platform::FrameStatus::kComplete; d = reader.Next()) {
      Require(d.frame.payload.size() <= platform::kMaxFramePayload, "no payload past 4096 bytes");
      rebuilt += platform::EncodeFrame(d.frame.type, d.frame.payload);
      if (d.frame.type == platform::kHelloFrame) CheckHello(d.frame.payload);
      if (d.frame.type == platform::kCallFrame) CheckCall(d.frame.payload);
    }
  }
  Require(bytes.substr(0, rebuilt.size()) == rebuilt, "the frames are the bytes they came from");
  return 0;
}
