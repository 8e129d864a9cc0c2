#include "game/game.h"

// Placeholder until the match rules land.
void UpdateMatch() {}
void UpdateRally() {}
void UpdateCpu() {}
