#include "game/game.h"

// Placeholder until the title menu lands.
void UpdateTitleMenu() {}
