// Shared by the game-rule tests: a fresh game state, and the input arrays
// filled one frame at a time the way the devices fill them (this frame's state
// becomes the previous one, then the new state is stored). No device is ever
// opened, so UpdateGame's own poll leaves these arrays alone. The rules read
// the frame's input record, gathered from the arrays as UpdateGame gathers it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fake_sound.h"
#include "game/frame_input.h"
#include "game/game.h"
#include "game/game_state.h"
#include "input/input.h"
#include "sound/sound.h"

// Which side of the table: the paddle a case moves, or the one that scored.
enum class Side { Left, Right };

// Everything a player can hold down in one frame.
struct Controls {
    std::vector<uint8_t> keys = {};
    bool mouseLeft = false;
    bool mouseRight = false;
    int32_t padX = 0;
    int32_t padY = 0;
    bool padButton0 = false;
    bool padButton1 = false;
};

inline void Poll(const Controls& controls)
{
    std::memcpy(g_keyStatePrev, g_keyState, sizeof(g_keyState));
    g_mouseStatePrev = g_mouseState;
    g_padStatePrev[0] = g_padState[0];
    std::memset(g_keyState, 0, sizeof(g_keyState));
    for (uint8_t key : controls.keys)
        g_keyState[key] = INPUT_DOWN;
    g_mouseState = {};
    g_mouseState.rgbButtons[0] = controls.mouseLeft ? INPUT_DOWN : 0;
    g_mouseState.rgbButtons[1] = controls.mouseRight ? INPUT_DOWN : 0;
    g_padState[0] = {};
    g_padState[0].lX = controls.padX;
    g_padState[0].lY = controls.padY;
    g_padState[0].rgbButtons[0] = controls.padButton0 ? INPUT_DOWN : 0;
    g_padState[0].rgbButtons[1] = controls.padButton1 ? INPUT_DOWN : 0;
    GatherFrameInput();
}

class PlayTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetGameState();
        std::memset(g_keyState, 0, sizeof(g_keyState));
        std::memset(g_keyStatePrev, 0, sizeof(g_keyStatePrev));
        g_mouseState = g_mouseStatePrev = {};
        for (int slot = 0; slot < PAD_SLOTS; ++slot)
            g_padState[slot] = g_padStatePrev[slot] = {};
        g_cursorPos = {0, 0};
        g_frameInput = g_frameInputPrev = {};
        RecordedSoundCalls().clear();
    }

    // A round set up as the phase machine sets it up; the left side serves on
    // an even frame count.
    static void StartRound(bool vsCpu, bool leftServes)
    {
        g_phase = PHASE_MATCH;
        g_vsCpu = vsCpu;
        g_musicStarted = true;
        g_frameCount = leftServes ? 100 : 101;
        ResetRound();
        RecordedSoundCalls().clear();
    }

    // A rally in progress with the puck out of everyone's way.
    static void StartRally(bool vsCpu)
    {
        StartRound(vsCpu, true);
        g_puckInPlay = true;
        g_puck.left = 300;
        g_puck.top = 200;
        g_puckVX = 1;
        g_puckVY = 1;
    }

    static void SetLeftPaddle(int32_t left, int32_t top)
    {
        g_leftPaddle.left = left;
        g_leftPaddle.top = top;
        g_leftKnob.left = left + 9;
        g_leftKnob.top = top + 9;
    }

    static void SetRightPaddle(int32_t left, int32_t top)
    {
        g_rightPaddle.left = left;
        g_rightPaddle.top = top;
        g_rightKnob.left = left + 9;
        g_rightKnob.top = top + 9;
    }

    static std::vector<SoundCall> Sounds() { return RecordedSoundCalls(); }
};
