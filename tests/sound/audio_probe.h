// Listening to the mixed output of the dummy audio driver, which mixes in real time.
#pragma once

#include <chrono>

// Waits up to `limit` for a mixed sample louder than `threshold`.
bool HeardWithin(std::chrono::milliseconds limit, int threshold = 200);
// True when the output stays at or below `threshold` for `span`, counted from
// one buffer after the call (what was already mixed may still be in flight).
bool QuietFor(std::chrono::milliseconds span, int threshold = 0);
