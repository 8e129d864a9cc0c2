// Renders the game's scenes to PNG through the real drawing path, with the
// state set directly: for looking at frames that are slow to reach by playing.
// Usage: render_scenes <folder with img/> <output folder>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame_fixture.h"
#include "game/game.h"
#include "game/game_state.h"
#include "graphics/graphics.h"
#include "graphics/quad.h"
#include "platform/video/render.h"
#include "platform/video/window.h"

namespace {

// Given to g_textBuffer before the first draw, sized by the game's own constant.
char g_buffer[TEXT_BUFFER_BYTES];

intptr_t SceneWindowProc(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return PlatDefWindowProc(window, message, wParam, lParam);
}

// Draws one game frame and writes it as a PNG, forcing each pixel opaque because Frame::at drops
// alpha. Returns false if the read-back or the write fails.
bool Save(const std::string& path)
{
    DrawGame();
    Frame frame;
    if (!PlatReadBackBuffer(g_d3dDevice, frame.data()))
        return false;
    return WriteFixturePng(path, 640, 480, [&frame](int x, int y) { return 0xFF000000u | frame.at(x, y); });
}

// Starts each match scene from a fresh state against the computer, so settings from the previous
// scene do not leak in.
void Match()
{
    ResetGameState();
    g_phase = PHASE_MATCH;
    g_vsCpu = true;
    ResetRound();
}

}  // namespace

// Exits with 2 on wrong arguments, and with 1 if setup fails or any scene fails to save.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_scenes <folder with img/> <output folder>\n");
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    std::string out = argv[2];
    PlatRegisterClass(PlatWindowClass{"Scenes", SceneWindowProc});
    PlatWindow* window = PlatCreateWindow("Scenes", "VOLTARINK", 640, 480);
    // Changes into the image folder after argv[2] was taken, so a relative output folder is
    // resolved from the image folder.
    if (!window || InitGraphics(window, true) != S_OK || chdir(argv[1]) != 0)
        return 1;
    g_textBuffer = g_buffer;
    ClearTextureSlots();
    bool ok = true;
    ResetGameState();
    g_startRequested = 1;
    // Timer 3 falls in the countdown cursor's first on-period, so the cursor is drawn.
    g_phaseTimer = 3;
    // Save runs before the && so every scene is attempted even after one fails.
    ok = Save(out + "/countdown.png") && ok;
    Match();
    g_puckInPlay = true;
    g_puck = {300, 200, 640, 480};
    g_leftPow = 7;
    g_rightPow = 100;
    g_leftSlowdown = 0;
    ok = Save(out + "/rally.png") && ok;
    Match();
    g_leftScore = 2;
    g_rightScore = 1;
    g_rightScored = true;
    // At timer 3 the blinking scorer's number is in its visible phase.
    g_phaseTimer = 3;
    ok = Save(out + "/goal_pause.png") && ok;
    Match();
    g_leftScore = 3;
    g_rightScore = 1;
    g_winner = 1;
    // The left gate is opened so the winner scene shows the table with that gate out of the way.
    g_leftGate = false;
    g_phaseTimer = 100;
    ok = Save(out + "/winner.png") && ok;
    ReleaseTextureSlots();
    ReleaseGraphics();
    return ok ? 0 : 1;
}
