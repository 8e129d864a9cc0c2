// What the toolkit's first half prints in omit mode, and a comparison that
// lets address- and clock-derived values vary.
#pragma once

#include <string>

// Placeholders in an expected text:
//   «INT»   a decimal integer, blanks before it allowed
//   «BYTE»  any one byte (a value under %c)
//   «FLOAT» a decimal with a fraction (a value under %f)
//   «HEX»   upper-case hexadecimal digits
//   «PTR»   what %p prints
// Returns the empty text when `actual` begins with a text that `expected`
// describes, else a description of the first difference.
std::string PrefixMismatch(const std::string& expected, const std::string& actual);

enum class TableFile { Missing, ThreeLines };

// The whole omit-mode text of the first half for the list "all.xls 1 2 | less",
// from the argument echo to the random sort's last line.
std::string OmitModeText(TableFile table);

// Pieces of it, for interactive runs.
std::string TypeExerciseOmitText();
std::string CountingDemoText();
