// Text from anywhere made fit for a box on the screen: valid UTF-8 only, of a
// bounded length, broken into lines of a bounded width. The measure is the
// caller's (a font's), so the breaking needs no display to be tested.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The mark that ends a text cut short: "…".
constexpr std::string_view TEXT_ELLIPSIS = "\xE2\x80\xA6";
// What stands in for a byte that begins no valid UTF-8 sequence: U+FFFD.
constexpr std::string_view TEXT_REPLACEMENT = "\xEF\xBF\xBD";

// Valid UTF-8 of at most mostCharacters characters. Every byte that begins no
// valid sequence (cut-off, overlong, surrogate or past U+10FFFF) and every
// control character but the line ends and the tab becomes U+FFFD; a tab
// becomes a space, and "\r\n" or a lone "\r" one "\n". A longer text keeps
// mostCharacters - 1 characters and ends in "…". Only as much of the text is
// read as the result needs. With oneLine, each line end becomes a space too
// (a window title has one line).
std::string CleanText(std::string_view text, size_t mostCharacters, bool oneLine = false);

// The width in pixels of one line of clean text.
using TextMeasure = std::function<int(std::string_view line)>;

// Breaks clean text into at most mostLines lines, each no wider than maxWidth:
// at every "\n", at the last space that fits, and where a line has no space,
// between two characters (never inside one: Japanese has no spaces). A
// character wider than the whole line gets a line of its own. When the text
// needs more lines, the last one ends in "…", shortened until that fits.
std::vector<std::string> WrapText(std::string_view text, int maxWidth, size_t mostLines,
                                  const TextMeasure& measure);
