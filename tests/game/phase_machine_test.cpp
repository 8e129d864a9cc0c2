// The phase machine driven frame by frame through UpdateGame: countdown, round
// set-up, goal pause, winner display and the return to the title. Input is
// left untouched, so only the state set here moves the game on.
#include <gtest/gtest.h>

#include "fake_sound.h"
#include "game/game.h"
#include "game/game_state.h"
#include "sound/sound.h"

namespace {

// Each test starts from ResetGameState with an empty sound log. The helpers set the globals the
// way the title menu and the rally would, without running either of them.
class PhaseMachineTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetGameState();
        RecordedSoundCalls().clear();
    }

    static void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            UpdateGame();
    }

    // As the title menu does when the player confirms "VS 2P".
    static void RequestStart()
    {
        g_startRequested = 1;
        // g_phaseTimer restarts at 1 so the countdown is timed from the request.
        g_phaseTimer = 1;
        g_musicStarted = false;
    }

    // As the rally does in the frame the puck leaves the table on the right.
    static void LeftScores()
    {
        g_leftScored = true;
        ++g_leftScore;
        // The goal pause is timed from 1, like the countdown.
        g_phaseTimer = 1;
    }
};

TEST_F(PhaseMachineTest, FirstFrameShowsTheTitleAndStartsItsMusicOnce)
{
    Frames(1);
    EXPECT_EQ(g_frameCount, 1u);
    EXPECT_EQ(g_phase, PHASE_TITLE);
    EXPECT_TRUE(g_musicStarted);
    Frames(10);
    EXPECT_EQ(RecordedSoundCalls(), (std::vector<SoundCall>{Played(SEG_BGM_TITLE, 1)}));
}

// With the timer at 1 after the request, 58 frames bring it to 59, and the next frame switches to
// the match; the round itself waits one more update.
TEST_F(PhaseMachineTest, CountdownEndsFiftyNineFramesAfterTheStart)
{
    Frames(1);
    RequestStart();
    Frames(58);
    EXPECT_EQ(g_phase, PHASE_TITLE);
    EXPECT_EQ(g_phaseTimer, 59);
    Frames(1);
    EXPECT_EQ(g_phase, PHASE_MATCH);
    EXPECT_EQ(g_startRequested, 0);
    EXPECT_FALSE(g_roundReady) << "the round is set up by the next update";
}

TEST_F(PhaseMachineTest, FirstRoundIsSetUpWithMatchMusicAndServerByParity)
{
    // Frame counts 10 and 11 give set-up frames 11 and 12. Odd means the right side serves with
    // the puck at 571; even means the left side serves with the puck at 52. Set-up also restores
    // both paddles, g_leftPow, the gates and the slowdowns, whatever they held.
    for (uint64_t frameBefore : {uint64_t{10}, uint64_t{11}}) {
        ResetGameState();
        RecordedSoundCalls().clear();
        g_phase = PHASE_MATCH;
        g_frameCount = frameBefore;  // the set-up frame counts one more
        g_leftPaddle = {200, 100, 640, 480};
        g_rightKnob = {400, 400, 640, 480};
        g_leftPow = 9;
        Frames(1);
        ASSERT_TRUE(g_roundReady);
        bool leftServes = (frameBefore + 1) % 2 == 0;
        EXPECT_EQ(g_leftServes, leftServes) << frameBefore;
        EXPECT_EQ(g_leftPaddle.left, 30);
        EXPECT_EQ(g_leftPaddle.top, 275);
        EXPECT_EQ(g_rightKnob.left, 584);
        EXPECT_EQ(g_rightKnob.top, 284);
        EXPECT_EQ(g_leftPow, 1);
        EXPECT_TRUE(g_leftGate && g_rightGate);
        EXPECT_EQ(g_leftSlowdown, 1);
        EXPECT_EQ(g_rightSlowdown, 1);
        EXPECT_FALSE(g_puckInPlay);
        EXPECT_EQ(g_puck.top, 284);
        EXPECT_EQ(g_puck.left, leftServes ? 52 : 571);
        EXPECT_EQ(RecordedSoundCalls(), (std::vector<SoundCall>{Played(SEG_BGM_MATCH, 1)}));
    }
}

TEST_F(PhaseMachineTest, ScorerServesTheNextRound)
{
    struct Case {
        bool leftScored, rightScored, leftServes;
    } cases[] = {{true, false, true}, {false, true, false}};
    for (const Case& c : cases) {
        ResetGameState();
        g_musicStarted = true;
        g_leftScored = c.leftScored;
        g_rightScored = c.rightScored;
        // ResetRound picks the server from whichever scored flag is set, then clears both flags.
        ResetRound();
        EXPECT_EQ(g_leftServes, c.leftServes);
        EXPECT_FALSE(g_leftScored || g_rightScored) << "the scorer's flag ends with the set-up";
    }
}

// After LeftScores the table stays frozen for 119 frames. On the 119th, g_roundReady drops and the
// timer reads 120. The following update sets up the round with the scorer serving and plays no new
// cue.
TEST_F(PhaseMachineTest, GoalPauseHoldsTheTableThenAsksForTheNextRound)
{
    g_phase = PHASE_MATCH;
    Frames(1);  // set-up of the first round
    RecordedSoundCalls().clear();
    LeftScores();
    g_puck.left = 700;
    Frames(118);
    EXPECT_TRUE(g_roundReady);
    EXPECT_EQ(g_puck.left, 700) << "the table stands still";
    Frames(1);
    EXPECT_FALSE(g_roundReady);
    EXPECT_EQ(g_phaseTimer, 120);
    Frames(1);
    EXPECT_TRUE(g_roundReady);
    EXPECT_TRUE(g_leftServes);
    EXPECT_EQ(g_puck.left, 52);
    EXPECT_TRUE(RecordedSoundCalls().empty()) << "no cue but the match's own";
}

TEST_F(PhaseMachineTest, ThirdGoalLeadsToTheWinnerAndBackToTheTitle)
{
    for (int winnerSide : {1, 2}) {
        ResetGameState();
        RecordedSoundCalls().clear();
        g_phase = PHASE_MATCH;
        Frames(1);
        g_hiPow = 7;
        if (winnerSide == 1) {
            g_leftScore = 2;
            LeftScores();
        } else {
            g_rightScore = 2;
            g_rightScored = true;
            ++g_rightScore;
            g_phaseTimer = 1;
        }
        // After the pause, the third goal leads to a winner instead of a new round. The winner
        // display then lasts 539 frames before the title returns with scores and g_winner cleared
        // but g_hiPow kept. The title music starts one frame later.
        Frames(119);
        EXPECT_EQ(g_winner, winnerSide);
        EXPECT_FALSE(g_leftScored || g_rightScored) << "no number blinks in the winner display";
        EXPECT_EQ(g_phaseTimer, 1);
        Frames(538);
        EXPECT_EQ(g_phase, PHASE_MATCH);
        Frames(1);
        EXPECT_EQ(g_phase, PHASE_TITLE);
        EXPECT_EQ(g_winner, 0);
        EXPECT_EQ(g_leftScore, 0);
        EXPECT_EQ(g_rightScore, 0);
        EXPECT_EQ(g_hiPow, 7);
        EXPECT_FALSE(g_roundReady);
        Frames(1);
        EXPECT_EQ(RecordedSoundCalls(),
                  (std::vector<SoundCall>{Played(SEG_BGM_MATCH, 1), Stopped(SEG_BGM_MATCH),
                                          Played(SEG_BGM_WIN, 0), Played(SEG_BGM_TITLE, 1)}));
    }
}

// A phase value of 1 only advances the frame count: the phase stays as it is and no sound is made.
TEST_F(PhaseMachineTest, UnknownPhaseOnlyCountsFrames)
{
    g_phase = 1;
    Frames(5);
    EXPECT_EQ(g_frameCount, 5u);
    EXPECT_EQ(g_phase, 1);
    EXPECT_TRUE(RecordedSoundCalls().empty());
}

}  // namespace
