#include "game/game.h"

#include "graphics/graphics.h"
#include "platform/render.h"

// Placeholder until the scene drawing lands: clears and presents.
void DrawGame()
{
    PlatDeviceClear(g_d3dDevice, 0x003C187E);
    PlatPresent(g_d3dDevice);
}
