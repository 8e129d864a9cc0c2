#include "random_player.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "game/game_state.h"
#include "input/input.h"

namespace {

constexpr int32_t CURSOR_VS_CPU = 318;
constexpr double HOLD_FLIP = 1.0 / 18;  // a held key lasts about 18 frames

// Keys the title menu reads: noise there must not start a match of the wrong kind.
constexpr uint8_t TITLE_KEYS[] = {DIK_UP, DIK_DOWN, DIK_8, DIK_K, DIK_RETURN, DIK_COLON};

// Every key the match reads, held and released at random.
constexpr uint8_t MATCH_KEYS[] = {DIK_UP, DIK_DOWN, DIK_LEFT, DIK_RIGHT, DIK_SPACE, DIK_RETURN,
                                  DIK_8,  DIK_K,    DIK_U,    DIK_O,     DIK_SEMICOLON, DIK_COLON};

bool IsTitleKey(int key)
{
    return std::find(std::begin(TITLE_KEYS), std::end(TITLE_KEYS), key) != std::end(TITLE_KEYS);
}

void Press(uint8_t key)
{
    g_keyState[key] = INPUT_DOWN;
}

}  // namespace

void RandomPlayer::NextFrame(bool wantVsCpu)
{
    std::memcpy(g_keyStatePrev, g_keyState, sizeof g_keyState);
    g_mouseStatePrev = g_mouseState;
    std::memcpy(g_padStatePrev, g_padState, sizeof g_padState);

    bool choosing = g_phase == PHASE_TITLE && g_startRequested == 0;
    if (choosing)
        SteerTitle(wantVsCpu);
    else
        PlayMatch();
    KeyNoise(choosing);
}

void RandomPlayer::Toggle(uint8_t key, double p)
{
    if (Chance(p))
        g_keyState[key] = KeyDown(key) ? 0 : INPUT_DOWN;
}

// Random cursor moves for a while, then the cursor is put on the wanted entry
// and one of the three start controls is used.
void RandomPlayer::SteerTitle(bool wantVsCpu)
{
    for (uint8_t key : TITLE_KEYS)
        g_keyState[key] = 0;
    for (DIJOYSTATE& pad : g_padState) {
        pad.lY = 0;
        pad.rgbButtons[0] = 0;
    }
    if (titleDelay_ < 0)
        titleDelay_ = Uniform(0, 90);
    if (titleDelay_ > 0) {
        --titleDelay_;
        if (Chance(0.1)) {
            static constexpr uint8_t MOVES[] = {DIK_UP, DIK_DOWN, DIK_8, DIK_K};
            Press(MOVES[Uniform(0, 3)]);
        }
        return;
    }
    bool onVsCpu = g_rectCursor.top == CURSOR_VS_CPU;
    if (onVsCpu != wantVsCpu) {
        if (!IsDown(g_keyStatePrev[DIK_UP]) && !IsDown(g_keyStatePrev[DIK_DOWN]))
            Press(wantVsCpu ? DIK_UP : DIK_DOWN);
        return;
    }
    switch (Uniform(0, 2)) {
    case 0: Press(DIK_RETURN); break;
    case 1: Press(DIK_COLON); break;
    default: g_padState[0].rgbButtons[0] = INPUT_DOWN; break;
    }
    titleDelay_ = -1;
}

void RandomPlayer::PlayMatch()
{
    for (uint8_t key : MATCH_KEYS)
        Toggle(key, HOLD_FLIP);
    MoveMouse();
    MovePad();
}

void RandomPlayer::MoveMouse()
{
    g_mouseState.lX = Uniform(-40, 40);
    g_mouseState.lY = Uniform(-40, 40);
    g_mouseState.lZ = Chance(0.05) ? Uniform(-240, 240) : 0;
    for (uint8_t& button : g_mouseState.rgbButtons)
        if (Chance(HOLD_FLIP / 4))
            button = IsDown(button) ? 0 : INPUT_DOWN;
    // Right button held serves and spends the slowdown: keep it mostly up.
    if (IsDown(g_mouseState.rgbButtons[1]) && Chance(0.3))
        g_mouseState.rgbButtons[1] = 0;

    if (Chance(0.02)) {
        // Onto the left paddle, to drag it.
        g_cursorPos.x = g_leftPaddle.left + Uniform(1, 35);
        g_cursorPos.y = g_leftPaddle.top + Uniform(1, 35);
    } else if (Chance(0.005)) {
        // Anywhere the window procedure can report: both halves are 16 bits.
        g_cursorPos.x = Uniform(0, 65535);
        g_cursorPos.y = Uniform(0, 65535);
    } else {
        g_cursorPos.x = std::clamp(g_cursorPos.x + Uniform(-12, 12), 0, 639);
        g_cursorPos.y = std::clamp(g_cursorPos.y + Uniform(-12, 12), 0, 479);
    }
}

void RandomPlayer::MovePad()
{
    for (DIJOYSTATE& pad : g_padState) {
        if (Chance(0.05))
            pad.lX = Uniform(-256, 256);
        if (Chance(0.05))
            pad.lY = Uniform(-256, 256);
        for (uint8_t& button : pad.rgbButtons)
            if (Chance(HOLD_FLIP / 8))
                button = IsDown(button) ? 0 : INPUT_DOWN;
    }
}

// Keys the game does not read, with whatever bytes a device might report.
void RandomPlayer::KeyNoise(bool inTitle)
{
    for (int i = 0; i < 2; ++i) {
        int key = Uniform(0, 255);
        bool readByMatch = std::find(std::begin(MATCH_KEYS), std::end(MATCH_KEYS), key) != std::end(MATCH_KEYS);
        if (readByMatch || (inTitle && IsTitleKey(key)))
            continue;
        g_keyState[key] = static_cast<uint8_t>(Uniform(0, 255));
    }
}
