// A machine without a single font (fontconfig finds nothing): the match is
// still playable. The paddles, knobs and puck, which are glyphs, are drawn as
// circles of their own; the other texts are left out.
#include <cstdlib>
#include <fstream>
#include <string>

#include "frame_fixture.h"
#include "game/game.h"
#include "game/game_state.h"
#include "graphics/graphics.h"
#include "platform/video/font.h"

namespace {

// Set before any test (and so before fontconfig first reads its configuration).
const bool NO_FONTS = [] {
    std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/voltarink-no-fonts.conf";
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    return setenv("FONTCONFIG_FILE", path.c_str(), 1) == 0;
}();

constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t YELLOW = 0xFFFF00;
constexpr uint32_t MAGENTA = 0xFF00FF;
constexpr uint32_t RED = 0xFF0000;
constexpr uint32_t BLUE = 0x0000FF;
constexpr uint32_t GROUND = 0xFF202020;

bool IsGreyish(uint32_t rgb)
{
    uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r == g && g == b && r >= 0x80 && r < 0xF0;
}

class NoFontTest : public FrameTest {};

TEST_F(NoFontTest, EveryFontIsTheStandIn)
{
    ASSERT_TRUE(NO_FONTS);
    for (PlatFont* font : {g_fontGothic, g_fontTitle, g_fontLarge, g_fontMedium, g_fontSmall}) {
        ASSERT_NE(font, nullptr);
        EXPECT_STREQ(PlatFontFile(font), "");
    }
}

TEST_F(NoFontTest, PaddlesKnobsAndPuckAreDrawnAndNoTextIs)
{
    WriteGameImages(GROUND, 0xFF000080, 0xFF008000);
    g_phase = PHASE_MATCH;
    ResetRound();
    Frame frame = DrawGameFrame();
    // As much of each as the Japanese faces draw.
    EXPECT_GT(frame.Count({g_puck.left, g_puck.top, 18, 18}, YELLOW), 10);
    EXPECT_GT(frame.Count({g_leftPaddle.left + 2, g_leftPaddle.top, 34, 36}, WHITE), 100);
    EXPECT_GT(frame.Count({g_rightPaddle.left + 2, g_rightPaddle.top, 34, 36}, WHITE), 100);
    EXPECT_GT(frame.CountIf({g_rightKnob.left, g_rightKnob.top, 18, 18}, IsGreyish), 10);
    // A circle, not a square: the paddle's corners show what lies beneath.
    EXPECT_NE(frame.at(g_rightPaddle.left + 1, g_rightPaddle.top + 1), WHITE);
    EXPECT_NE(frame.at(g_rightPaddle.left + 34, g_rightPaddle.top + 34), WHITE);
    EXPECT_EQ(frame.at(g_rightPaddle.left + 18, g_rightPaddle.top + 18), WHITE);
    EXPECT_EQ(frame.Count({160, 0, 480, 36}, MAGENTA), 0);
    EXPECT_EQ(frame.Count({78, 25, 150, 72}, RED), 0);
    EXPECT_EQ(frame.Count({400, 25, 150, 72}, BLUE), 0);
}

TEST_F(NoFontTest, TitleHasNoText)
{
    EXPECT_EQ(DrawGameFrame().Count({0, 0, 640, 480}, WHITE), 0);
}

// The run's one line about it came when the first font was made.
TEST_F(NoFontTest, LaterFontsSayNothingMore)
{
    testing::internal::CaptureStderr();
    PlatFont* font = PlatCreateFont(g_d3dDevice, 36, "Leelawadee");
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(said, "");
    PlatDestroyFont(font);
}

}  // namespace
