// The millisecond clock: monotonic, counting from its first reading.
#pragma once

#include <cstdint>

// Milliseconds since the clock's first reading, wrapping at 32 bits. Read it
// once early (the game does in main) so that it counts from the start.
uint32_t PlatTime();
// The same count, not wrapped.
int64_t PlatMilliseconds();
// Sleeps until the clock's millisecond `millisecond` (a PlatMilliseconds()
// value) begins; returns at once when it has begun already.
void PlatSleepUntilMillisecond(int64_t millisecond);
