// The window's picture after partial redraws and partial presents must be the
// very picture a full redraw of the same frame gives, pixel for pixel. The
// game is played through every phase with random input, and every frame is
// compared; some frames put a paddle far off the screen, as a warp can.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "fake_sound.h"
#include "game/game.h"
#include "game/game_state.h"
#include "graphics/graphics.h"
#include "invariants.h"
#include "platform/video/render.h"
#include "random_player.h"
#include "soak_game.h"

namespace {

constexpr long MAX_FRAMES = 30000;
constexpr uint32_t SEED = 20260101;
constexpr size_t PIXELS = static_cast<size_t>(BACK_BUFFER_WIDTH) * BACK_BUFFER_HEIGHT;

// Where two pictures first differ, or -1.
long FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    for (size_t i = 0; i < a.size(); ++i) {
        if ((a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF))
            return static_cast<long>(i);
    }
    return -1;
}

// Moves a piece's record far away for one drawn frame only, then puts it back.
class OffScreen {
public:
    OffScreen(RECT* record, int32_t dx, int32_t dy) : record_(record), saved_(*record)
    {
        record->left += dx;
        record->top += dy;
    }
    ~OffScreen() { *record_ = saved_; }

private:
    RECT* record_;
    RECT saved_;
};

TEST(DamageExactTest, EveryFrameOfPlayMatchesAFullRedraw)
{
    SoakGame game;
    ASSERT_TRUE(game.started());
    std::srand(SEED);
    RandomPlayer player(SEED);
    InvariantChecker checker;
    std::mt19937 warps(SEED);
    std::vector<uint32_t> window(PIXELS), whole(PIXELS);
    std::set<int> seen;  // phases and sub-phases met, for the coverage check below
    uint64_t presentsBefore = PlatPresentCount(g_d3dDevice);
    long frame = 1, partial = 0, unchanged = 0;

    for (; frame <= MAX_FRAMES; ++frame) {
        player.NextFrame(checker.matchesStarted() % 2 == 0);
        UpdateGame();
        (void)checker.Check();
        RecordedSoundCalls().clear();
        {
            // About one frame in forty draws a paddle or the puck thousands of
            // pixels away, or straddling an edge, for that frame only.
            static const int32_t OFFSETS[][2] = {{4000000, 0}, {-4000000, 7}, {600, 0}, {0, 470}, {-20, -20}};
            RECT* pieces[] = {&g_leftPaddle, &g_rightPaddle, &g_puck};
            bool warp = g_phase == PHASE_MATCH && warps() % 40 == 0;
            const int32_t* offset = OFFSETS[warps() % 5];
            OffScreen moved(pieces[warps() % 3], warp ? offset[0] : 0, warp ? offset[1] : 0);
            uint64_t before = PlatPresentCount(g_d3dDevice);
            DrawGame();
            uint64_t after = PlatPresentCount(g_d3dDevice);
            if (after == before)
                ++unchanged;
            else if (after - presentsBefore > 1)
                ++partial;
        }
        ASSERT_TRUE(PlatReadWindow(g_d3dDevice, window.data()));
        ASSERT_TRUE(PlatRedrawWholeFrame(g_d3dDevice, whole.data()));
        long at = FirstDifference(window, whole);
        ASSERT_EQ(at, -1) << "frame " << frame << ": the window differs from a full redraw at (" << at % 640 << ", "
                          << at / 640 << "), phase " << g_phase << ", timer " << g_phaseTimer;

        seen.insert(g_phase);
        if (g_phase == PHASE_MATCH) {
            seen.insert(g_winner != 0 ? 10 : g_leftScored || g_rightScored ? 12 : g_puckInPlay ? 11 : 13);
        }
        // Done once a match was played to its winner and the title came back.
        if (checker.matchesPlayed() >= 1 && g_phase == PHASE_TITLE && seen.size() >= 6)
            break;
    }
    std::printf("damage: %ld frames compared, %ld presented in part or whole, %ld not presented\n", frame,
                partial, unchanged);
    EXPECT_LE(frame, MAX_FRAMES) << "no match was played to its end and back to the title";
    EXPECT_GE(seen.size(), 6u) << "title, match, winner, rally, goal pause and countdown must all be drawn";
    // Most frames of play change something, and a still title changes nothing.
    EXPECT_GT(partial, 0);
    EXPECT_GT(unchanged, 0);
}

}  // namespace
