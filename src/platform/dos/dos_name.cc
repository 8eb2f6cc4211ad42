// Only TRULY host-independent code: DOS rules for names and letter case.
#include "platform/dos/dos_name.h"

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

// The bytes DOSBox 0.74 takes in a name it is asked to open (INT 21h 3Dh,
// and every path component on the way). Its DIR shows any byte a host name
// holds, but every name a call is given passes DOSBox's own list of the
// bytes it takes, and any other byte is answered with error 3 ("Path not
// found"). Learnt with
// tests/dos/openall.asm, which finds every name of a directory by 4Eh/4Fh
// and opens it by 3Dh (or enters it by 3Bh), over host names `x<byte>.gif`
// and `d<byte>` for every byte 0x01 to 0xFF but '/', in 8.3 and long forms:
//
//   bytes                              DOSBox   why
//   A-Z 0-9 (a-z, upper-cased first)   opens    letters and digits
//   ! # $ % & ' ( ) - @ ^ _ ` { } ~    opens    the punctuation DOS names hold
//   + * ?                              opens    in DOSBox's list too; * and ?
//                                               are no wildcards to 3Dh: the
//                                               file of that very name opens
//   .                                  opens    the extension's dot
//   0xA0 0xBD 0xE5 0xF6 0xFF           opens    the only high bytes in
//                                               DOSBox's list
//   0x01-0x1F 0x7F " , : ; < = > [ \ ] |
//                                      error 3  not in the list (TREE+A.GIF
//                                               opens, A[1].GIF does not)
//   every other byte 0x80-0xFF         error 3  not in the list: UTF-8
//                                               café.gif, Latin-1 caf\xe9.gif
//   blank                              dropped  never in a name DIR shows
//
// A host name that DOSBox shows by a short name is judged by that name:
// `bracket[1].gif` is BRACKE~1.GIF and opens, `longlong\xe9.gif` is
// LONGLO~1.GIF and opens, `naïve picture.gif` is NA\xc3\xafVE~1.GIF and
// does not. Directories follow the same list for 3Bh and for paths through
// them (`D+` is entered, `D[` and `D\xe9` are not).
constexpr std::array<bool, 256> kOpenedBytes = [] {
  std::array<bool, 256> opened{};
  for (char c = 'A'; c <= 'Z'; ++c) opened[static_cast<unsigned char>(c)] = true;
  for (char c = 'a'; c <= 'z'; ++c) opened[static_cast<unsigned char>(c)] = true;
  for (char c = '0'; c <= '9'; ++c) opened[static_cast<unsigned char>(c)] = true;
  for (const char mark : std::string_view("!#$%&'()-@^_`{}~+*?.")) opened[static_cast<unsigned char>(mark)] = true;
  for (const unsigned byte : {0xA0U, 0xBDU, 0xE5U, 0xF6U, 0xFFU}) opened[byte] = true;
  return opened;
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

bool IsOpenableDosName(std::string_view name) {
  if (name.empty()) return false;
  bool opened = true;
  for (const char c : name) opened = opened && kOpenedBytes[static_cast<unsigned char>(c)];
  return opened;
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
