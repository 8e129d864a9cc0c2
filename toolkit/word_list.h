// The toolkit's argument lists: one typed line into a list of words, the fixed
// list of pager mode, and the release of a list.
#pragma once

#include <cstdint>

#include "toolkit/run_state.h"

// Stores the blank-separated words of one line of standard input into the
// list's slots; never writes past slotCount (words beyond it are dropped).
// Returns the number stored, -1 for "exit", -2 when a word's block cannot be
// allocated.
int32_t AppendObject(char** argv, int slotCount = ARGUMENT_SLOTS);

// Fills the first five slots with "all.xls", "1", "2", "|" and "less", each in
// a block of exactly 8 bytes. Returns the number stored: 5, or fewer when a
// block cannot be allocated (the list then ends before that item).
int32_t FillPagerArgumentList(char** argv);

// Wipes and frees every item of a list and sets its count to 0 (a negative
// count frees nothing); first drops buffered input and rewinds standard output.
int32_t FreeArgumentList(int32_t* argcPtr, char** argv);
