// Text from outside (a command-line argument, a host name, a peer's version)
// made fit to show on a terminal or the screen: printable ASCII only, and
// short. Nothing that reaches either can move a cursor, change colours,
// reorder text or fill the screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t PRINTABLE_DEFAULT_MOST = 48;

// Every byte outside ' '..'~' becomes '?' (a UTF-8 sequence is one '?');
// text longer than most characters is cut to most and ends in "...".
std::string Printable(std::string_view text, size_t most = PRINTABLE_DEFAULT_MOST);
