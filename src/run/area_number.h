// Reading the area number typed behind "A=", the way BASIC's VAL reads a
// number, made whole as CINT makes it.
#pragma once

#include <cstdint>
#include <string_view>

namespace kaplor::run {

// The number at the start of the text: blanks, tabs and line feeds before it
// and inside a decimal number are passed over; a decimal number has an
// optional sign, digits with an optional point and an optional exponent
// after E or D; "&H" starts a hexadecimal number, "&O" or "&" and a digit an
// octal one, with nothing passed over after the ampersand. Hexadecimal and
// octal numbers of up to 16 bits are two's complement words, as BASIC reads
// them. Reading stops where the number cannot go on; no number reads as 0.
// Throws "Overflow" for a value beyond the range of a double.
double ReadNumber(std::string_view text);

// The nearest integer, halfway going to the even one; "Overflow" below
// -32768 or above 32767.
std::int16_t RoundToArea(double value);

}  // namespace kaplor::run
