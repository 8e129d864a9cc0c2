// Whole frames of the title and the match drawn by DrawGame with the real
// fonts, checked by the colours found in each text's or object's region; a
// replay's label and ending over both scenes.
#include <initializer_list>
#include <set>

#include "frame_fixture.h"
#include "game/game.h"
#include "game/game_state.h"
#include "game/replay_caption.h"
#include "game/snapshot.h"
#include "graphics/graphics.h"
#include "platform/video/render.h"

namespace {

// Clear colour of the title scene; the tests also expect a whole frame of it when the phase is
// unknown or the scene fails. Every colour here is 0xRRGGBB, the form Frame::at returns.
constexpr uint32_t VIOLET = 0x3C187E;
constexpr uint32_t GREEN = 0x3C7C1A;
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t RED = 0xFF0000;
constexpr uint32_t BLUE = 0x0000FF;
constexpr uint32_t MAGENTA = 0xFF00FF;
constexpr uint32_t YELLOW = 0xFFFF00;
constexpr uint32_t GREY = 0x808080;

// Stand-ins for the game images: solid and easy to tell from every text colour.
constexpr uint32_t GROUND = 0xFF202020;
constexpr uint32_t BAR = 0xFF000080;
constexpr uint32_t GATE = 0xFF008000;

// Regions are x, y, width and height in the 640x480 frame; these six hold the title scene's texts.
constexpr Region HI_POW{240, 10, 400, 36};
constexpr Region TITLE{105, 50, 535, 108};
constexpr Region PRESS_ENTER{225, 270, 415, 36};
constexpr Region MENU{275, 318, 365, 108};
constexpr Region CURSOR_TOP{239, 318, 36, 36};
constexpr Region CREDIT{97, 440, 543, 36};

// Match regions: the HUD texts on the rows above the top bar, and the winner banner across the
// table.
constexpr Region SLOWDOWN{160, 0, 480, 36};
constexpr Region LEFT_LABEL{78, 25, 150, 72};
constexpr Region RIGHT_LABEL{400, 25, 150, 72};
constexpr Region LEFT_POW{8, 25, 70, 72};
// Starts at x 84, past LEFT_POW's right edge at 78, so white appears here only once the left power
// needs a third digit.
constexpr Region LEFT_POW_THIRD_DIGIT{84, 25, 32, 72};
constexpr Region LEFT_SCORE{237, 25, 72, 72};
constexpr Region RIGHT_SCORE{325, 25, 72, 72};
constexpr Region RIGHT_POW{560, 25, 80, 72};
constexpr Region BANNER{140, 220, 500, 108};

// Matches pixels whose three channels are equal and run from 0x80 up to, but not including, 0xF0.
// For example 0xA0A0A0 passes, while pure white and the dark ground do not.
bool IsGreyish(uint32_t rgb)
{
    uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r == g && g == b && r >= (GREY & 0xFF) && r < 0xF0;
}

class DrawTest : public FrameTest {
protected:
    // Writes the images into the test's working folder before the match is entered. ResetRound
    // then places the puck, paddles and knobs, whose positions the later checks read.
    void StartMatch()
    {
        WriteGameImages(GROUND, BAR, GATE);
        g_phase = PHASE_MATCH;
        ResetRound();
    }
};

TEST_F(DrawTest, TitleShowsEveryTextInWhiteOverViolet)
{
    Frame frame = DrawGameFrame();
    EXPECT_EQ(frame.at(0, 0), VIOLET);
    EXPECT_EQ(frame.at(639, 479), VIOLET);
    for (Region r : {HI_POW, TITLE, PRESS_ENTER, MENU, CURSOR_TOP, CREDIT})
        EXPECT_GT(frame.Count(r, WHITE), 20) << r.x << "," << r.y;
    // The menu's three lines: entries on the first two, spaces on the third.
    EXPECT_GT(frame.Count({275, 354, 200, 36}, WHITE), 20);
    // The third menu line holds only spaces, so not a single pixel of it may be white.
    EXPECT_EQ(frame.Count({275, 390, 200, 36}, WHITE), 0);
}

TEST_F(DrawTest, CreditLineFitsTheWindow)
{
    Frame frame = DrawGameFrame();
    EXPECT_GT(frame.Count(CREDIT, WHITE), 20);
    // The last ten columns of the credit row stay free of white, so the line ends before the
    // window's right edge.
    EXPECT_EQ(frame.Count({630, 440, 10, 36}, WHITE), 0);
}

TEST_F(DrawTest, CursorFollowsItsRow)
{
    // 354 is 318 + 36, the top of the second menu row, where the cursor should now be drawn.
    g_rectCursor.top = 354;
    Frame frame = DrawGameFrame();
    EXPECT_EQ(frame.Count(CURSOR_TOP, WHITE), 0);
    EXPECT_GT(frame.Count({239, 354, 36, 36}, WHITE), 20);
}

TEST_F(DrawTest, PressEnterIsShownSixtyFramesThenHiddenSixty)
{
    const struct {
        uint64_t frame;
        bool shown;
    } cases[] = {{0, true}, {59, true}, {60, false}, {119, false}, {120, true}, {1000000019, true}};
    for (const auto& c : cases) {
        g_frameCount = c.frame;
        EXPECT_EQ(DrawGameFrame().Count(PRESS_ENTER, WHITE) > 0, c.shown) << "frame " << c.frame;
    }
}

TEST_F(DrawTest, CountdownCursorBlinksSevenOnSevenOff)
{
    // These are the timers for which timer / 7 is even. For example 1–6 are shown, 7–13 hidden and
    // 14–20 shown; the last on-period is cut off at 59.
    const std::set<int> shown = {1,  2,  3,  4,  5,  6,  14, 15, 16, 17, 18, 19, 20, 28, 29, 30, 31,
                                 32, 33, 34, 42, 43, 44, 45, 46, 47, 48, 56, 57, 58, 59};
    // A start request puts the title into its countdown, the only time the cursor blinks.
    g_startRequested = 1;
    for (int timer = 1; timer < 60; ++timer) {
        g_phaseTimer = static_cast<int16_t>(timer);
        EXPECT_EQ(DrawGameFrame().Count(CURSOR_TOP, WHITE) > 0, shown.count(timer) == 1) << "timer " << timer;
    }
    // Outside the countdown the cursor never blinks, whatever the timer says.
    g_startRequested = 0;
    g_phaseTimer = 10;
    EXPECT_GT(DrawGameFrame().Count(CURSOR_TOP, WHITE), 0);
}

TEST_F(DrawTest, MatchHudHasItsColoursAndTheTableItsImages)
{
    StartMatch();
    Frame frame = DrawGameFrame();
    // The pixel just above the top bar at y 100 shows the match's clear colour.
    EXPECT_EQ(frame.at(639, 99), GREEN);
    EXPECT_GT(frame.Count(SLOWDOWN, MAGENTA), 20);
    EXPECT_GT(frame.Count(LEFT_LABEL, RED), 20);
    EXPECT_GT(frame.Count(RIGHT_LABEL, BLUE), 20);
    for (Region r : {LEFT_POW, LEFT_SCORE, RIGHT_SCORE, RIGHT_POW})
        EXPECT_GT(frame.Count(r, WHITE), 20) << r.x;
    // The top bar spans the full width. The bottom bar is checked only between x 32 and 608,
    // because the gates cover both 32-pixel edge columns.
    EXPECT_TRUE(frame.All({0, 100, 640, 24}, BAR & RGB_MASK));
    EXPECT_TRUE(frame.All({32, 456, 576, 24}, BAR & RGB_MASK));
    // The gates reach below the bottom bar and are drawn over it.
    EXPECT_TRUE(frame.All({0, 124, 32, 356}, GATE & RGB_MASK));
    EXPECT_TRUE(frame.All({608, 124, 32, 356}, GATE & RGB_MASK));
    EXPECT_TRUE(frame.All({100, 124, 100, 40}, GROUND & RGB_MASK));
    EXPECT_GT(frame.Count({g_puck.left, g_puck.top, 18, 18}, YELLOW), 10);
    EXPECT_GT(frame.Count({g_leftPaddle.left + 2, g_leftPaddle.top, 34, 36}, WHITE), 100);
    // The knob's thin ring is grey only where the glyph is solid; its edges blend into the paddle.
    EXPECT_GT(frame.CountIf({g_rightKnob.left, g_rightKnob.top, 18, 18}, IsGreyish), 10);
}

// No images were written, so every quad draws opaque white; both bar rows are white edge to edge,
// gate columns included.
TEST_F(DrawTest, UnloadedImagesLeaveWhiteQuadsOverGreen)
{
    g_phase = PHASE_MATCH;
    Frame frame = DrawGameFrame();
    EXPECT_EQ(frame.at(639, 99), GREEN);
    EXPECT_TRUE(frame.All({0, 100, 640, 24}, WHITE));
    EXPECT_TRUE(frame.All({0, 456, 640, 24}, WHITE));
}

TEST_F(DrawTest, UnknownPhaseIsOnlyCleared)
{
    // 1 is taken here as a phase that is neither title nor match, so only the clear colour may
    // appear.
    g_phase = 1;
    EXPECT_TRUE(DrawGameFrame().All({0, 0, 640, 480}, VIOLET));
}

TEST_F(DrawTest, BarsAndGatesCoverThePieces)
{
    StartMatch();
    // The left paddle now sits under the closed left gate, and the right paddle straddles the top
    // bar at y 100.
    g_leftPaddle.left = 0;
    g_leftPaddle.top = 200;
    g_rightPaddle.top = 100;
    g_rightPaddle.left = 300;
    Frame gated = DrawGameFrame();
    EXPECT_EQ(gated.Count({0, 200, 32, 36}, WHITE), 0);
    // The paddle's rows 100–123 are hidden under the bar, while rows 124–135 below it stay
    // visible.
    EXPECT_EQ(gated.Count({300, 100, 36, 24}, WHITE), 0);
    EXPECT_GT(gated.Count({300, 124, 36, 12}, WHITE), 0);
    // Opening the gate uncovers the left paddle at the same place.
    g_leftGate = false;
    EXPECT_GT(DrawGameFrame().Count({0, 200, 32, 36}, WHITE), 20);
}

TEST_F(DrawTest, WarpedComputerPaddleIsNotVisible)
{
    StartMatch();
    const Region rightHalf{400, 124, 200, 332};
    EXPECT_GT(DrawGameFrame().Count(rightHalf, WHITE), 100);
    // Moves the paddle far past the right edge, with its knob kept 9 pixels to its right as on the
    // table. Neither the paddle's white nor the knob's grey may be left on the right half.
    g_rightPaddle.left = 5000000;
    g_rightKnob.left = 5000009;
    Frame frame = DrawGameFrame();
    EXPECT_EQ(frame.Count(rightHalf, WHITE), 0);
    EXPECT_EQ(frame.Count(rightHalf, GREY), 0);
}

TEST_F(DrawTest, OnlyTheScorersNumberBlinksDuringTheGoalPause)
{
    StartMatch();
    g_leftScore = 2;
    g_rightScore = 1;
    g_leftScored = true;
    const struct {
        int16_t timer;
        bool shown;
    } cases[] = {{1, true}, {6, true}, {7, false}, {13, false}, {14, true}, {20, true}, {21, false}, {112, true}, {119, false}};
    for (const auto& c : cases) {
        g_phaseTimer = c.timer;
        Frame frame = DrawGameFrame();
        EXPECT_EQ(frame.Count(LEFT_SCORE, WHITE) > 0, c.shown) << "timer " << c.timer;
        EXPECT_GT(frame.Count(RIGHT_SCORE, WHITE), 20) << "timer " << c.timer;
    }
}

TEST_F(DrawTest, WinnerBannerStaysAndNoNumberBlinks)
{
    StartMatch();
    g_leftScore = 3;
    // With a winner set, the banner shows at every timer tried, and the scorer's number stays lit
    // even at timers where a goal pause would hide it.
    g_winner = 1;
    for (int16_t timer : {int16_t{1}, int16_t{7}, int16_t{300}, int16_t{539}}) {
        g_phaseTimer = timer;
        Frame frame = DrawGameFrame();
        EXPECT_GT(frame.Count(BANNER, YELLOW), 500) << "timer " << timer;
        EXPECT_GT(frame.Count(LEFT_SCORE, WHITE), 20) << "timer " << timer;
    }
    g_winner = 0;
    EXPECT_EQ(DrawGameFrame().Count(BANNER, YELLOW), 0);
}

TEST_F(DrawTest, PowerOfOneHundredHasThreeDigits)
{
    StartMatch();
    g_leftPow = 99;
    // 99 fits in LEFT_POW, while 100 spills a digit into LEFT_POW_THIRD_DIGIT.
    EXPECT_EQ(DrawGameFrame().Count(LEFT_POW_THIRD_DIGIT, WHITE), 0);
    g_leftPow = 100;
    EXPECT_GT(DrawGameFrame().Count(LEFT_POW_THIRD_DIGIT, WHITE), 20);
}

TEST_F(DrawTest, FailedSceneLeavesTheClearedFrameAndTheNextFrameTriesAgain)
{
    // DrawGame's own scene then fails to begin, and the frame must keep its clear colour. The
    // matching end below lets the next frame succeed.
    ASSERT_TRUE(PlatBeginScene(g_d3dDevice));  // a scene left open makes the next one fail
    EXPECT_TRUE(DrawGameFrame().All({0, 0, 640, 480}, VIOLET));
    PlatEndScene(g_d3dDevice);
    EXPECT_GT(DrawGameFrame().Count(TITLE, WHITE), 100);
}

TEST_F(DrawTest, MissingFontOrTextBufferSkipsOnlyItsTexts)
{
    StartMatch();
    PlatFont* large = g_fontLarge;
    // Without the large font, the power and score texts vanish while the magenta slowdown text
    // still draws. The font is restored before any check so later frames have it.
    g_fontLarge = nullptr;
    Frame noLarge = DrawGameFrame();
    g_fontLarge = large;
    EXPECT_EQ(noLarge.Count(LEFT_POW, WHITE), 0);
    EXPECT_EQ(noLarge.Count(RIGHT_SCORE, WHITE), 0);
    EXPECT_GT(noLarge.Count(SLOWDOWN, MAGENTA), 20);

    // Without the text buffer, the slowdown and power texts go but the side labels and the paddle
    // glyph stay. TearDown nulls the pointer anyway, and SetUp gives it back for the next test.
    g_textBuffer = nullptr;
    Frame noBuffer = DrawGameFrame();
    EXPECT_EQ(noBuffer.Count(SLOWDOWN, MAGENTA), 0);
    EXPECT_EQ(noBuffer.Count(LEFT_POW, WHITE), 0);
    EXPECT_GT(noBuffer.Count(LEFT_LABEL, RED), 20);
    EXPECT_GT(noBuffer.Count({g_leftPaddle.left + 2, g_leftPaddle.top, 34, 36}, WHITE), 100);
}

// A replay's label in a corner where neither scene draws anything, its ending
// on a shaded band, and neither of them seen by the game's state.
constexpr Region LABEL{4, 2, 96, 20};
// The band spans the full width; BAND_TEXT is where the ending's white lines must appear.
constexpr Region BAND{0, 196, 640, 56};
constexpr Region BAND_TEXT{24, 204, 400, 44};
// Two lines, so the band's text area covers more than one text row.
constexpr const char* ENDING = "Replay ended: every checksum agrees.\nPress any key to close.";

// A scene and the colours it has where the label and the band go.
struct Scene {
    const char* name;
    bool match;
    uint32_t underLabel;
    uint32_t underBand;
};
// The title must come first, since Enter never returns to the title. In the match the band lies
// over the ground image, so its colour is the ground's RGB.
constexpr Scene SCENES[] = {
    {"title", false, VIOLET, VIOLET},
    {"match", true, GREEN, GROUND & RGB_MASK},
};

// Half-open on both axes: x == r.x + r.w is already outside.
bool Inside(Region r, int x, int y)
{
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// Pixels outside the given regions that differ between two frames.
int DifferencesOutside(const Frame& a, const Frame& b, std::initializer_list<Region> regions)
{
    int differences = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            bool excluded = false;
            for (Region r : regions)
                excluded = excluded || Inside(r, x, y);
            // A bool adds 0 or 1, so this counts every pixel outside all the regions whose colour
            // differs.
            differences += !excluded && a.at(x, y) != b.at(x, y);
        }
    return differences;
}

class ReplayCaptionTest : public DrawTest {
protected:
    // Hides the label and clears the ending, so neither carries into the next test's frames.
    void TearDown() override
    {
        ShowReplayLabel(false);
        SetReplayEnding("");
        DrawTest::TearDown();
    }

    // The title is the state SetUp leaves, so only the match needs entering.
    void Enter(const Scene& scene)
    {
        if (scene.match)
            StartMatch();
    }
};

TEST_F(ReplayCaptionTest, TheLabelTakesACornerThatHoldsNothingElse)
{
    for (const Scene& scene : SCENES) {
        SCOPED_TRACE(scene.name);
        Enter(scene);
        // The same scene is drawn twice, without and with the label; only pixels inside LABEL may
        // differ.
        ShowReplayLabel(false);
        Frame plain = DrawGameFrame();
        ShowReplayLabel(true);
        Frame labelled = DrawGameFrame();
        EXPECT_TRUE(plain.All(LABEL, scene.underLabel));
        EXPECT_GT(labelled.Count(LABEL, YELLOW), 20);
        EXPECT_EQ(DifferencesOutside(plain, labelled, {LABEL}), 0);
    }
}

TEST_F(ReplayCaptionTest, TheEndingLiesOnAShadedBandAndHidesNothingElse)
{
    // The label stays on, to check it is still drawn while the ending's band is shown.
    ShowReplayLabel(true);
    for (const Scene& scene : SCENES) {
        SCOPED_TRACE(scene.name);
        Enter(scene);
        SetReplayEnding("");
        Frame playing = DrawGameFrame();
        SetReplayEnding(ENDING);
        Frame ended = DrawGameFrame();
        EXPECT_GT(playing.Count(BAND, scene.underBand), 0);
        // The band must replace every pixel of the scene's own colour there, not just lie behind
        // the text.
        EXPECT_EQ(ended.Count(BAND, scene.underBand), 0);
        EXPECT_GT(ended.Count(BAND_TEXT, WHITE), 20);
        EXPECT_GT(ended.Count(LABEL, YELLOW), 20);
        EXPECT_EQ(DifferencesOutside(playing, ended, {BAND}), 0);
    }
}

TEST_F(ReplayCaptionTest, TheStateNeverSeesTheCaption)
{
    for (const Scene& scene : SCENES) {
        SCOPED_TRACE(scene.name);
        Enter(scene);
        ShowReplayLabel(false);
        SetReplayEnding("");
        // Taken with no caption before any draw; drawing with both caption parts must leave the
        // checksum unchanged.
        uint32_t without = GameStateChecksum();
        DrawGameFrame();
        ShowReplayLabel(true);
        SetReplayEnding(ENDING);
        DrawGameFrame();
        EXPECT_EQ(GameStateChecksum(), without);
    }
}

}  // namespace
