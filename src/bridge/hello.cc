// Only TRULY host-independent code: the bytes of a hello, taken apart.
#include "bridge/hello.h"

namespace kaplor::bridge {
namespace {

// Where the fixed part ends: version, flags, drive letter.
constexpr std::size_t kTextsStart = 3;

// The text up to the next NUL, which is taken too; nothing without a NUL.
std::optional<std::string> TakeText(std::string_view& rest) {
  const std::size_t end = rest.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  std::string text(rest.substr(0, end));
  rest.remove_prefix(end + 1);
  return text;
}

}  // namespace

std::optional<Hello> ParseHello(std::string_view payload) {
  if (payload.size() < kTextsStart || static_cast<std::uint8_t>(payload[0]) != kProtocolVersion) return std::nullopt;
  Hello hello;
  hello.flags = static_cast<std::uint8_t>(payload[1] & ~kRepeatFlag);
  hello.drive = payload[2];
  if (hello.drive < 'A' || hello.drive > 'Z') return std::nullopt;
  std::string_view rest = payload.substr(kTextsStart);
  std::optional<std::string> directory = TakeText(rest);
  std::optional<std::string> tail = directory ? TakeText(rest) : std::nullopt;
  if (!tail) return std::nullopt;
  hello.directory = std::move(*directory);
  hello.tail = std::move(*tail);
  while (!rest.empty()) {
    std::optional<std::string> entry = TakeText(rest);
    if (!entry) return std::nullopt;
    if (entry->empty()) break;
    hello.environment.push_back(std::move(*entry));
  }
  return hello;
}

bool IsRepeatHello(std::string_view payload) {
  return payload.size() >= 2 && (static_cast<std::uint8_t>(payload[1]) & kRepeatFlag) != 0;
}

std::string DosDirectory(const Hello& hello) { return std::string{hello.drive, ':', '\\'} + hello.directory; }

}  // namespace kaplor::bridge
