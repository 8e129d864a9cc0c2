// Compares a program's output with an expected text in which values that
// change from run to run (addresses, clock-seeded numbers) are placeholders:
//   {INT}  an optional minus sign and decimal digits
//   {HEX}  hexadecimal digits
//   {PTR}  "0x" and hexadecimal digits, or "(nil)"
//   {REAL} digits, signs, points, "inf" or "nan" letters
//   {BYTE} exactly one byte of any value
// Everything else must match byte for byte.
#pragma once

#include <string>

// Empty when the output matches; otherwise where and how it first differs.
std::string MatchOutput(const std::string& expected, const std::string& output);

// Doubles every "{" that is not meant as a placeholder: texts put into a template.
std::string Literal(const std::string& text);
