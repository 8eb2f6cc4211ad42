// The frames with which KAPLOR.COM opens a call: the hello, a challenge
// that the bridge must answer by making a file only the board's user can,
// and after the proof the call itself: where DOS stands, what was typed,
// and the entries of DOS's environment that kaplor reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaplor::bridge {

constexpr std::uint8_t kProtocolVersion = 2;
// The bit of the hello's flags byte that marks a hello DOS sent again,
// because no welcome came within a second: the first may have been lost
// before DOSBox took the bridge's connection.
constexpr std::uint8_t kRepeatFlag = 0x80;
// The extension of every proof file; the name is the hello's.
constexpr std::string_view kProofExtension = ".$$$";

// A hello of this version: the drive whose root gets the proof file, and
// its name, "KP" and six upper-case hexadecimal digits.
struct Challenge {
  char drive = 'C';
  std::string proof_name;
};

enum class HelloFault {
  kNone,
  kOlderDos,    // version 1: a KAPLOR.COM older than the bridge
  kNewerDos,    // a version above ours: a bridge older than KAPLOR.COM
  kUnreadable,  // our version, but not a hello: no drive letter, a name of another shape, bytes past it
};

struct ParsedHello {
  std::optional<Challenge> challenge;  // only with kNone
  HelloFault fault = HelloFault::kNone;
};

// The challenge of a hello's payload, or why there is none. Nothing of a
// hello of another version is read past its version byte.
ParsedHello ParseHello(std::string_view payload);

// Whether the payload is a hello that DOS sent again. Only the first hello
// of a connection can follow one that was lost: DOSBox drops nothing once it
// has taken the connection, so a repeat later on is a copy of a hello that
// came, and must not start a second call.
bool IsRepeatHello(std::string_view payload);

// The call DOS sends once the proof was found.
struct Call {
  std::uint8_t flags = 0;                // bit 0: standard input is the console, bit 1: standard output
  char drive = 'C';                      // the current drive, 'A' to 'Z'
  std::string directory;                 // as DOS gives it: no drive, no leading backslash
  std::string tail;                      // the command tail as typed, up to its CR
  std::vector<std::string> environment;  // DOS's entries in DOS order
};

// The call of a payload, or nothing when it is none: a drive that is no
// letter A to Z, a text or an environment entry without its NUL. The
// environment ends at an empty entry or at the end of the payload.
std::optional<Call> ParseCall(std::string_view payload);

// The current directory in DOS terms: "C:\WC", "C:\" at the root.
std::string DosDirectory(const Call& call);

}  // namespace kaplor::bridge
