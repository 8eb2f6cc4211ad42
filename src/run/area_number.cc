/*
 * Turns typed text into an area number in two steps. ReadNumber passes over leading fillers and
 * splits by the next character: an ampersand leads to the radix reader, anything else is filtered
 * by DecimalText into a form for strtod. RoundToArea then makes the value a 16-bit integer. Both
 * steps report a value out of range as the same arithmetic overflow.
 */
#include "run/area_number.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/dos/dos_error.h"

namespace kaplor::run {

namespace {

[[noreturn]] void ThrowOverflow() {
  throw platform::DosFailure(platform::DosError::kOverflow, platform::DosOperation::kArithmetic);
}

bool IsFiller(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c, int base) {
  int value = -1;
  if (IsDigit(c)) value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  // A digit too large for the base ends the number just as a stray letter does: '9' in base 8
  // gives -1.
  return value < base ? value : -1;
}

double ReadRadixNumber(std::string_view digits, int base) {
  // BASIC takes up to 16 bits as a signed word and up to 32 as a signed long.
  std::uint64_t value = 0;
  for (char c : digits) {
    const int digit = DigitValue(c, base);
    if (digit < 0) break;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Checked after each digit, so the value is below 2^32 before the next multiplication and 64
    // bits cannot overflow.
    if (value > 0xFFFFFFFFu) ThrowOverflow();
  }
  // The value decides, not the count of digits: FFFF and 0000FFFF both give -1, while 10000 gives
  // 65536.
  if (value <= 0xFFFFu) return static_cast<double>(static_cast<std::int16_t>(value));
  return static_cast<double>(static_cast<std::int32_t>(value));
}

// The characters of a decimal number with the fillers taken out, as strtod
// reads them: sign, digits, point, exponent.
std::string DecimalText(std::string_view text) {
  std::string number;
  bool point = false;
  bool exponent = false;
  for (char c : text) {
    if (IsFiller(c)) continue;
    const char last = number.empty() ? '\0' : number.back();
    const bool at_start = number.empty() || (exponent && (last == 'E'));
    if (((c == '+' || c == '-') && at_start) || IsDigit(c)) {
      number.push_back(c);
    } else if (c == '.' && !point && !exponent) {
      point = true;
      number.push_back(c);
    } else if ((c == 'E' || c == 'D' || c == 'e' || c == 'd') && !exponent) {
      exponent = true;
      // strtod knows no D exponent, so E stands for both: "1 2D+1" becomes "12E+1", which reads as
      // 120.
      number.push_back('E');
    } else {
      break;
    }
  }
  return number;
}

}  // namespace

double ReadNumber(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsFiller(text[start])) ++start;
  text.remove_prefix(start);
  if (text.starts_with('&')) {
    const std::string_view rest = text.substr(1);
    if (rest.starts_with('H') || rest.starts_with('h')) return ReadRadixNumber(rest.substr(1), 16);
    if (rest.starts_with('O') || rest.starts_with('o')) return ReadRadixNumber(rest.substr(1), 8);
    return ReadRadixNumber(rest, 8);
  }
  const std::string number = DecimalText(text);
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  if (end == number.c_str()) return 0;
  // DecimalText lets no spelt infinity through, so an infinite value means a number too large for
  // a double.
  if (std::isinf(value)) ThrowOverflow();
  return value;
}

std::int16_t RoundToArea(double value) {
  // nearbyint rounds halfway cases to even in the default rounding mode.
  const double whole = std::nearbyint(value);
  // Tested before the cast, which is undefined out of range: 32767.4 passes as 32767, but 32767.5
  // rounds to 32768 and throws.
  if (!(whole >= -32768.0 && whole <= 32767.0)) ThrowOverflow();
  return static_cast<std::int16_t>(whole);
}

}  // namespace kaplor::run
