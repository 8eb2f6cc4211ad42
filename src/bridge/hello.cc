// Only TRULY host-independent code: the bytes of a hello and of a call,
// taken apart.
#include "bridge/hello.h"

namespace kaplor::bridge {
namespace {

// The hello: version, flags, the proof's drive, the proof's name.
constexpr std::size_t kProofNameAt = 3;
constexpr std::string_view kProofPrefix = "KP";
constexpr std::size_t kProofNameSize = 8;
// The call: flags, drive letter, then the texts.
constexpr std::size_t kTextsStart = 2;

bool IsDriveLetter(char c) { return c >= 'A' && c <= 'Z'; }

bool IsUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool IsProofName(std::string_view name) {
  if (name.size() != kProofNameSize || !name.starts_with(kProofPrefix)) return false;
  for (const char c : name.substr(kProofPrefix.size())) {
    if (!IsUpperHexDigit(c)) return false;
  }
  return true;
}

// The text up to the next NUL, which is taken too; nothing without a NUL.
std::optional<std::string> TakeText(std::string_view& rest) {
  const std::size_t end = rest.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  std::string text(rest.substr(0, end));
  rest.remove_prefix(end + 1);
  return text;
}

}  // namespace

ParsedHello ParseHello(std::string_view payload) {
  if (payload.empty()) return {{}, HelloFault::kUnreadable};
  const auto version = static_cast<std::uint8_t>(payload[0]);
  if (version < kProtocolVersion) return {{}, HelloFault::kOlderDos};
  if (version > kProtocolVersion) return {{}, HelloFault::kNewerDos};
  // The name and the NUL that ends it, and nothing after.
  if (payload.size() != kProofNameAt + kProofNameSize + 1 || payload.back() != '\0' || !IsDriveLetter(payload[2]))
    return {{}, HelloFault::kUnreadable};
  const std::string_view name = payload.substr(kProofNameAt, kProofNameSize);
  if (!IsProofName(name)) return {{}, HelloFault::kUnreadable};
  return {Challenge{payload[2], std::string(name)}, HelloFault::kNone};
}

bool IsRepeatHello(std::string_view payload) {
  return payload.size() >= 2 && (static_cast<std::uint8_t>(payload[1]) & kRepeatFlag) != 0;
}

std::optional<Call> ParseCall(std::string_view payload) {
  if (payload.size() < kTextsStart || !IsDriveLetter(payload[1])) return std::nullopt;
  Call call;
  call.flags = static_cast<std::uint8_t>(payload[0]);
  call.drive = payload[1];
  std::string_view rest = payload.substr(kTextsStart);
  std::optional<std::string> directory = TakeText(rest);
  std::optional<std::string> tail = directory ? TakeText(rest) : std::nullopt;
  if (!tail) return std::nullopt;
  call.directory = std::move(*directory);
  call.tail = std::move(*tail);
  while (!rest.empty()) {
    std::optional<std::string> entry = TakeText(rest);
    if (!entry) return std::nullopt;
    if (entry->empty()) break;
    call.environment.push_back(std::move(*entry));
  }
  return call;
}

std::string DosDirectory(const Call& call) { return std::string{call.drive, ':', '\\'} + call.directory; }

}  // namespace kaplor::bridge
