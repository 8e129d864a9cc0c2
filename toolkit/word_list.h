// The toolkit's argument lists: one typed line into a list of words, the fixed
// list of pager mode, and the release of a list.
#pragma once

#include <cstdint>

#include "toolkit/driver.h"

// Stores the blank-separated words of one line of standard input into the
// list's slots; never writes past slotCount (words beyond it are dropped).
// Returns the number stored, -1 for "exit", -2 when a word's block cannot be
// allocated.
int32_t AppendObject(char** argv, int slotCount = ARGUMENT_SLOTS);

// Fills the first five slots with "all.xls", "1", "2", "|" and "less", each in
// a block of exactly 8 bytes. Returns the number stored: 5, or fewer when a
// block cannot be allocated (the list then ends before that item).
int32_t FillPagerArgumentList(char** argv);
