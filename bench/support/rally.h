// A VS CPU rally already in play, for benchmarks that measure rally frames.
#pragma once

#include <cstdint>

// Sets the table up for a rally with the puck crossing it at puckVX pixels a
// frame; benchmarks call it again whenever a goal ends the rally.
void StartBenchRally(int16_t puckVX);

// True once the rally has ended (a goal, the winner display or the title).
bool BenchRallyOver();
