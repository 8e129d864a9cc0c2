/*
 * Sets up a fresh VS CPU match with the puck in play at (320, 290), and reports when a goal, a
 * winner or a change of phase ends the rally.
 */
#include "rally.h"

#include "game/game.h"
#include "game/game_state.h"

void StartBenchRally(int16_t puckVX)
{
    ResetGameState();
    g_phase = PHASE_MATCH;
    g_vsCpu = true;
    ResetRound();
    g_puckInPlay = true;
    g_puck.left = 320;
    g_puck.top = 290;
    g_puckVX = puckVX;
    g_puckVY = 1;
}

bool BenchRallyOver()
{
    return g_phase != PHASE_MATCH || g_leftScored || g_rightScored || g_winner != 0;
}
