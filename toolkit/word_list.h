// The toolkit's data-entry step: one typed line into a list of words.
#pragma once

#include <cstdint>

#include "toolkit/driver.h"

// Stores the blank-separated words of one line of standard input into the
// list's slots; never writes past slotCount. Returns the number stored, -1 for
// "exit", -2 when a word's block cannot be allocated.
int32_t AppendObject(char** argv, int slotCount = ARGUMENT_SLOTS);
