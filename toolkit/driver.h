// The toolkit driver: work-folder selection, the argument list and the run of
// every exercise in its order.
#pragma once

#include <cstdint>

constexpr int ARGUMENT_SLOTS = 256;

extern int32_t g_pagerMode;
extern int32_t g_testMenuDone;
extern int16_t g_chdirResult;

int32_t RunStartupToolkit(int16_t mode);
int32_t RunArgumentExercises(int32_t argc, char** argv, int16_t mode);
// Wipes and frees every item of a list and sets its count to 0 (a negative
// count frees nothing); first drops buffered input and rewinds standard output.
// Defined with the word list entry.
int32_t FreeArgumentList(int32_t* argcPtr, char** argv);
