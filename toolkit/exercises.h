// The type, counting and random sort exercises, and the sort they use.
#pragma once

#include <cstdint>

using CompareFunction = int32_t (*)(const int32_t* first, const int32_t* second);

// One pass per repeat answer of 1; flg 1 takes the fixed answers. Returns -9.
int32_t RunTypeExercise(int32_t argc, char** argv, int32_t flg);
int32_t PrintCountingDemo(int32_t argc, char** argv);
// Prints the list, then one clock-seeded random number put through the sort.
int32_t RunRandomSortDemo(int32_t argc, char** argv, int32_t flag);

// Exchange sort into ascending order of compare; reserved is not used.
int32_t SortValues(int32_t* values, int32_t count, int32_t reserved, CompareFunction compare);
// first - second, wrapping at 32 bits.
int32_t CompareValues(const int32_t* first, const int32_t* second);
