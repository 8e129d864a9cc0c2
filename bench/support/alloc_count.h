// Counts every heap allocation of the process (malloc, calloc, realloc,
// aligned forms, and operator new, which goes through malloc) while enabled.
#pragma once

#include <cstdint>

// False in builds whose sanitizer owns the allocator: nothing is counted there.
bool AllocationCountingAvailable();
void StartCountingAllocations();
// Stops counting and returns how many allocations were made since the start.
uint64_t StopCountingAllocations();
// With VOLTARINK_ALLOC_TRACE set, the first few counted allocations print
// their call stacks to standard error, to find where they come from.
