// The table file check and the buffer exercise: the first exercise run on the
// argument list.
#pragma once

#include <cstdint>

// Written by the memory demonstration (0 until it has run); the seed of the
// maintenance step reads them.
extern int32_t g_readerValue1;
extern int32_t g_readerValue2;
extern int8_t g_readerByte;

// flg: 1 = omit mode (fixed answers), 2 = straight to the buffer exercise,
// other values = interactive. Returns -1 when it stops at once, else 0.
int32_t CheckTableFile(int32_t argc, char** argv, int32_t flg);
