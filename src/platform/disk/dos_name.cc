// Only TRULY host-independent code: DOS rules for names and letter case.
#include "platform/disk/dos_name.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kaplor::platform {
namespace {

constexpr char kDelete = 127;

// What DOS makes of each byte in a name: every name of a directory is
// looked at, and so is every component of every path opened.
enum CharClass : std::uint8_t { kFine, kRefused, kWildcard };

constexpr std::array<CharClass, 256> kCharClasses = [] {
  std::array<CharClass, 256> classes{};
  for (std::size_t byte = 0; byte < 0x20; ++byte) classes[byte] = kRefused;
  classes[static_cast<unsigned char>(kDelete)] = kRefused;
  for (const char mark : std::string_view("\"+,:;<=>[]|\\/")) classes[static_cast<unsigned char>(mark)] = kRefused;
  classes['*'] = kWildcard;
  classes['?'] = kWildcard;
  return classes;
}();

// The first 12 bytes of a text, big-endian, in two numbers that compare as
// the bytes do; a shorter text is padded with zero bytes.
struct NameKey {
  std::uint64_t high = 0;
  std::uint64_t low = 0;  // bytes 8 to 11, then the position
  bool operator<(const NameKey& other) const { return high != other.high ? high < other.high : low < other.low; }
};

constexpr std::size_t kKeyedLength = 12;

}  // namespace

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperAsciiChar);
  return upper;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return UpperAsciiChar(x) == UpperAsciiChar(y); });
}

bool IsRefusedDosName(std::string_view name, Wildcards wildcards) {
  if (name.empty()) return true;
  const CharClass refused = wildcards == Wildcards::kRefused ? kWildcard : kRefused;
  unsigned seen = 0;
  for (const char c : name) seen |= 1U << kCharClasses[static_cast<unsigned char>(c)];
  return (seen & ((1U << kRefused) | (1U << refused))) != 0;
}

std::vector<std::uint32_t> OrderByBytes(std::size_t count, const std::function<std::string_view(std::size_t)>& text) {
  std::vector<std::uint32_t> order(count);
  // Names of DOS are 12 bytes at most and hold no zero byte: as numbers
  // they sort in a fraction of the time their texts take. Anything else is
  // sorted as texts.
  bool keyed = count <= std::numeric_limits<std::uint32_t>::max();
  std::vector<NameKey> keys;
  if (keyed) keys.resize(count);
  for (std::size_t at = 0; at < count && keyed; ++at) {
    const std::string_view name = text(at);
    if (name.size() > kKeyedLength) {
      keyed = false;
      break;
    }
    // Zero bytes after the name; one inside it would sort as that padding.
    if (name.find('\0') != std::string_view::npos) {
      keyed = false;
      break;
    }
    std::array<char, 16> bytes{};
    std::memcpy(bytes.data(), name.data(), name.size());
    std::uint64_t high = 0;
    std::uint32_t low = 0;
    std::memcpy(&high, bytes.data(), sizeof high);
    std::memcpy(&low, bytes.data() + sizeof high, sizeof low);
    if constexpr (std::endian::native == std::endian::little) {
      high = __builtin_bswap64(high);
      low = __builtin_bswap32(low);
    }
    keys[at] = {high, std::uint64_t{low} << 32 | at};
  }
  if (keyed) {
    std::sort(keys.begin(), keys.end());
    for (std::size_t at = 0; at < count; ++at) order[at] = static_cast<std::uint32_t>(keys[at].low);
    return order;
  }
  std::vector<NameKey>().swap(keys);
  for (std::size_t at = 0; at < count; ++at) order[at] = static_cast<std::uint32_t>(at);
  std::stable_sort(order.begin(), order.end(), [&text](std::uint32_t a, std::uint32_t b) { return text(a) < text(b); });
  return order;
}

}  // namespace kaplor::platform
