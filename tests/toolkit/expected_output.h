// Expected texts of the second half of the toolkit's pager-mode run, from the
// dictionary to the maintenance step, as templates for MatchOutput.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct PagerRun {
    std::vector<std::string> list;    // the argument list the dictionary echoes
    std::optional<std::string> memo;  // the memo file's text; none when it is missing
    int randomLines = 0;              // length of the clock-seeded random list
    int lcgState = 0;                 // the state the maintenance step printed
};

std::string ExpectedSecondHalf(const PagerRun& run);

// The memo file as the file menus read it: pieces of at most 255 bytes, each
// ending at a line end or where the piece is full.
std::vector<std::string> MemoPieces(const std::string& memo);

// Lines of the random list in an output: between the memo and the end text.
int CountRandomLines(const std::string& output);
// The generator state printed by the maintenance step, from "OK!()\n\n".
int ReadPrintedLcgState(const std::string& output);

std::string MemoSourceText();
