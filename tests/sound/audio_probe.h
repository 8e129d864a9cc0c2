// Listening to the mixed output of the dummy audio driver, which mixes in real time.
#pragma once

#include <chrono>

// Waits up to `limit` for a mixed sample louder than `threshold`.
bool HeardWithin(std::chrono::milliseconds limit, int threshold = 200);
// True when the output stays at or below `threshold` for `span`, counted from
// a tenth of a second after the call: a buffer mixed just before it may still
// be reported.
bool QuietFor(std::chrono::milliseconds span, int threshold = 0);
