#include <cstdio>

#include "game/game.h"
#include "game/game_state.h"
#include "game/replay_caption.h"
#include "game/title_notice.h"
#include "graphics/graphics.h"
#include "graphics/quad.h"
#include "platform/video/font.h"
#include "platform/video/render.h"

namespace {

constexpr uint32_t CLEAR_VIOLET = 0x003C187E;
constexpr uint32_t CLEAR_GREEN = 0x003C7C1A;

constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t RED = 0xFFFF0000;
constexpr uint32_t BLUE = 0xFF0000FF;
constexpr uint32_t MAGENTA = 0xFFFF00FF;
constexpr uint32_t YELLOW = 0xFFFFFF00;
constexpr uint32_t GREY = 0xFF808080;

// The match's three images, each kept in its own texture slot from its first
// draw. A quad shows the image's share of its power-of-two texture (uMax, vMax).
struct ImageQuad {
    int16_t slot;
    const char* image;
    float x, width, y, height;
    float uMax, vMax;
};
constexpr int16_t GROUND_SLOT = 0;
constexpr int16_t BAR_SLOT = 1;
constexpr int16_t GATE_SLOT = 2;
constexpr const char* GROUND_IMAGE = "img/red_and_blue_ground.png";
constexpr const char* BAR_IMAGE = "img/hockey_bar.png";
constexpr const char* GATE_IMAGE = "img/cheen.png";
// 640 x 384 of 1024 x 512; the bars' 640 x 24 of 1024 x 32.
constexpr float WIDE_U = 640.0f / 1024.0f;
constexpr float WIDE_V = 0.75f;
// 263 of the gate's 512 rows, to the three places it was designed with.
constexpr float GATE_V = 0.513f;
constexpr ImageQuad GROUND = {GROUND_SLOT, GROUND_IMAGE, 0, 640, 120, 360, WIDE_U, WIDE_V};
constexpr ImageQuad TOP_BAR = {BAR_SLOT, BAR_IMAGE, 0, 640, 100, 24, WIDE_U, WIDE_V};
constexpr ImageQuad BOTTOM_BAR = {BAR_SLOT, BAR_IMAGE, 0, 640, 456, 24, WIDE_U, WIDE_V};
constexpr ImageQuad LEFT_GATE = {GATE_SLOT, GATE_IMAGE, 0, 32, 124, 380, 1.0f, GATE_V};
constexpr ImageQuad RIGHT_GATE = {GATE_SLOT, GATE_IMAGE, 608, 32, 124, 380, 1.0f, GATE_V};

constexpr const char* MENU_TEXT = "VS CPU\nVS 2P\n     ";
constexpr const char* CREDIT_TEXT = "© 2026 VOLTARINK team";
// A network session's state, in small type between the menu and the credit.
constexpr RECT NOTICE_RECT = {16, 392, 640, 480};
// A replay's label sits in the top-left corner, above the left side's numbers
// in a match and beside HI POW on the title; its ending lies on a shaded band
// across the middle of the last frame, over whatever the scene shows there.
constexpr RECT REPLAY_LABEL_RECT = {4, 2, 160, 22};
constexpr float ENDING_BAND_TOP = 196;
constexpr float ENDING_BAND_HEIGHT = 56;
constexpr RECT ENDING_RECT = {24, 204, 640, 252};
constexpr uint32_t ENDING_SHADE = 0xC0000000;
constexpr const char* BLANK = "　";  // an ideographic space keeps the blank form's call the same

constexpr int BLINK_FRAMES = 7;          // countdown cursor and scorer's number
constexpr int PRESS_ENTER_FRAMES = 60;   // "PRESS ENTER" shown, then hidden, this long

bool BlinkVisible()
{
    return (g_phaseTimer / BLINK_FRAMES) % 2 == 0;
}

void DrawImage(const ImageQuad& quad)
{
    DrawTexturedQuad(quad.slot, quad.image, quad.x, quad.width, quad.y, quad.height, quad.uMax, quad.vMax);
}

void DrawText(PlatFont* font, const char* text, const RECT& rect, uint32_t colour)
{
    PlatDrawText(font, text, rect.left, rect.top, rect.right, rect.bottom, colour);
}

// Every number goes through the one text buffer; without it there is nothing to draw.
void DrawNumber(PlatFont* font, const char* format, const RECT& rect, uint32_t colour, int first,
                int second = 0)
{
    if (!g_textBuffer)
        return;
    std::snprintf(g_textBuffer, TEXT_BUFFER_BYTES, format, first, second);
    DrawText(font, g_textBuffer, rect, colour);
}

// A blinking score formats the blank form with the same call: the number is
// passed and not consumed.
void DrawScore(int16_t score, bool scored, const RECT& rect)
{
    const char* format = !scored || BlinkVisible() ? "%02d" : BLANK;
    DrawNumber(g_fontLarge, format, rect, WHITE, score);
}

void DrawTitle()
{
    DrawNumber(g_fontMedium, "HI POW：%02d", g_rectHiPow, WHITE, g_hiPow);
    DrawText(g_fontTitle, "VOLTARINK", g_rectTitle, WHITE);
    if ((g_frameCount / PRESS_ENTER_FRAMES) % 2 == 0)
        DrawText(g_fontMedium, "PRESS ENTER", g_rectPressEnter, WHITE);
    DrawText(g_fontMedium, MENU_TEXT, g_rectMenu, WHITE);
    DrawText(g_fontMedium, CREDIT_TEXT, g_rectCredit, WHITE);
    bool cursorShown = g_startRequested == 0 || BlinkVisible();
    DrawText(g_fontMedium, cursorShown ? "⇒" : BLANK, g_rectCursor, WHITE);
    if (const char* notice = TitleNotice(); *notice != '\0')
        DrawText(g_fontSmall, notice, NOTICE_RECT, YELLOW);
}

void DrawHud()
{
    DrawNumber(g_fontMedium, "%d←SLOWDOWN→%d", g_rectSlowdown, MAGENTA, g_leftSlowdown, g_rightSlowdown);
    DrawText(g_fontMedium, "SCORE→\n←POW", g_rectLeftLabel, RED);
    DrawText(g_fontMedium, "←SCORE\n　　POW→", g_rectRightLabel, BLUE);
    DrawNumber(g_fontLarge, "%02d", g_rectLeftPow, WHITE, g_leftPow);
    DrawScore(g_leftScore, g_leftScored, g_rectLeftScore);
    DrawScore(g_rightScore, g_rightScored, g_rectRightScore);
    DrawNumber(g_fontLarge, "%02d", g_rectRightPow, WHITE, g_rightPow);
}

void DrawPieces()
{
    DrawText(g_fontSmall, "●", g_puck, YELLOW);
    DrawText(g_fontMedium, "●", g_leftPaddle, WHITE);
    DrawText(g_fontSmall, "○", g_leftKnob, GREY);
    DrawText(g_fontMedium, "●", g_rightPaddle, WHITE);
    DrawText(g_fontSmall, "○", g_rightKnob, GREY);
}

// The bars and gates come after the pieces so that they cover them.
void DrawMatch()
{
    PlatDeviceClear(g_d3dDevice, CLEAR_GREEN);
    DrawImage(GROUND);
    DrawHud();
    DrawPieces();
    DrawImage(TOP_BAR);
    DrawImage(BOTTOM_BAR);
    if (g_winner != 0)
        DrawNumber(g_fontTitle, "%dP☆WIN！", g_rectWinner, YELLOW, g_winner);
    if (g_leftGate)
        DrawImage(LEFT_GATE);
    if (g_rightGate)
        DrawImage(RIGHT_GATE);
}

// Over every scene: the frame shown is the replay's, whatever phase it is in.
void DrawReplayCaption()
{
    if (ReplayLabelShown())
        DrawText(g_fontSmall, "REPLAY", REPLAY_LABEL_RECT, YELLOW);
    if (const char* ending = ReplayEnding(); *ending != '\0') {
        DrawShade(0, BACK_BUFFER_WIDTH, ENDING_BAND_TOP, ENDING_BAND_HEIGHT, ENDING_SHADE);
        DrawText(g_fontSmall, ending, ENDING_RECT, WHITE);
    }
}

}  // namespace

void DrawGame()
{
    if (!g_d3dDevice)
        return;
    PlatDeviceClear(g_d3dDevice, CLEAR_VIOLET);
    // A scene that cannot be opened leaves the cleared frame to be presented.
    if (PlatBeginScene(g_d3dDevice)) {
        if (g_phase == PHASE_TITLE)
            DrawTitle();
        else if (g_phase == PHASE_MATCH)
            DrawMatch();
        DrawReplayCaption();
        PlatEndScene(g_d3dDevice);
    }
    PlatPresent(g_d3dDevice);
}
