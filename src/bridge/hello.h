// The hello with which KAPLOR.COM opens a call: where DOS stands, what was
// typed, and DOS's environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaplor::bridge {

constexpr std::uint8_t kProtocolVersion = 1;
// The bit of the flags byte that marks a hello DOS sent again, because no
// welcome came within a second: the first may have been lost before DOSBox
// took the bridge's connection.
constexpr std::uint8_t kRepeatFlag = 0x80;

struct Hello {
  std::uint8_t flags = 0;                // bit 0: standard input is the console, bit 1: standard output
                                         // (kRepeatFlag is not kept)
  char drive = 'C';                      // the current drive, 'A' to 'Z'
  std::string directory;                 // as DOS gives it: no drive, no leading backslash
  std::string tail;                      // the command tail as typed, up to its CR
  std::vector<std::string> environment;  // DOS's entries in DOS order
};

// The hello of a payload, or nothing when it is not one of this version:
// a wrong version, a drive that is no letter A to Z, a text or an
// environment entry without its NUL. The environment ends at an empty entry
// or at the end of the payload.
std::optional<Hello> ParseHello(std::string_view payload);

// Whether the payload is a hello that DOS sent again. Only the first hello
// of a connection can follow one that was lost: DOSBox drops nothing once it
// has taken the connection, so a repeat later on is a copy of a hello that
// came, and must not start a second run.
bool IsRepeatHello(std::string_view payload);

// The current directory in DOS terms: "C:\WC", "C:\" at the root.
std::string DosDirectory(const Hello& hello);

}  // namespace kaplor::bridge
