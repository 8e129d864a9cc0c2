// The game stepped on its input records: the local step (device arrays) and
// the stream's step (StepGame) give the same states frame for frame, and a
// snapshot taken, stepped past and restored repeats the same frames.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "fake_sound.h"
#include "game/frame_input.h"
#include "game/game.h"
#include "game/game_state.h"
#include "game/snapshot.h"
#include "input/input.h"

namespace {

// Keys the noise toggles; Poll walks them in this order, so reordering them changes the random
// draws and every recorded frame.
constexpr uint8_t KEYS[] = {DIK_UP, DIK_DOWN, DIK_LEFT, DIK_RIGHT, DIK_SPACE,     DIK_RETURN,
                            DIK_8,  DIK_K,    DIK_U,    DIK_O,     DIK_SEMICOLON, DIK_COLON};

// Zeroes the current and previous state of the keyboard, mouse, every pad slot and the cursor, so
// the first poll shows no edge left over from an earlier test.
void ClearDevices()
{
    std::memset(g_keyState, 0, sizeof g_keyState);
    std::memset(g_keyStatePrev, 0, sizeof g_keyStatePrev);
    g_mouseState = g_mouseStatePrev = {};
    for (int slot = 0; slot < PAD_SLOTS; ++slot)
        g_padState[slot] = g_padStatePrev[slot] = {};
    g_cursorPos = {0, 0};
}

// Both halves of each test start here: game state, devices, both frame-input records and the
// recorded sound calls go back to one shared start, so anything left out here would make the
// halves differ.
void FreshGame()
{
    ResetGameState();
    ClearDevices();
    g_frameInput = g_frameInputPrev = {};
    RecordedSoundCalls().clear();
}

// Random devices the way the poll fills them: keys held for a while, the
// stick anywhere, the cursor anywhere on the table, buttons now and then.
class Noise {
public:
    explicit Noise(uint32_t seed) : random_(seed) {}
    // Copies each device into its previous array before changing it, so current and previous
    // differ only by this frame's toggles, as after a real poll; only pad slot 0 is touched.
    void Poll()
    {
        std::memcpy(g_keyStatePrev, g_keyState, sizeof g_keyState);
        g_mouseStatePrev = g_mouseState;
        g_padStatePrev[0] = g_padState[0];
        // A key flips with chance 0.06 each frame, so a press lasts about 1 / 0.06 ≈ 17 frames on
        // average.
        for (uint8_t key : KEYS)
            if (Chance(0.06))
                g_keyState[key] ^= INPUT_DOWN;
        for (int button = 0; button < 2; ++button) {
            if (Chance(0.03))
                g_mouseState.rgbButtons[button] ^= INPUT_DOWN;
            if (Chance(0.03))
                g_padState[0].rgbButtons[button] ^= INPUT_DOWN;
        }
        if (Chance(0.05)) {
            g_padState[0].lX = Uniform(-256, 256);
            g_padState[0].lY = Uniform(-256, 256);
        }
        // The cursor moves every frame; both bounds are inclusive, so x runs from 0 to 640 and y
        // from 100 to 470.
        g_cursorPos = {Uniform(0, 640), Uniform(100, 470)};
    }

private:
    // Each call builds a new distribution over the one engine, so the whole device sequence
    // follows from the seed and the order of the calls.
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    int32_t Uniform(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random_); }
    std::mt19937 random_;
};

TEST(StreamTest, RecordsSteppedAgainGiveTheLocalFramesExactly)
{
    constexpr int FRAMES = 20000;
    for (bool vsCpu : {false, true}) {
        FreshGame();
        // 318 sets up the VS CPU game, as the snapshot test notes; the replay half has to set the
        // same value again after its FreshGame.
        g_rectCursor.top = vsCpu ? 318 : 354;
        Noise noise(vsCpu ? 7 : 8);
        std::vector<FrameInput> records;
        std::vector<uint32_t> checksums;
        std::vector<std::vector<SoundCall>> cues;
        // Seeding the C generator with the same value before each half makes the opponent's draws
        // repeat.
        std::srand(99);
        for (int frame = 0; frame < FRAMES; ++frame) {
            noise.Poll();
            RecordedSoundCalls().clear();
            UpdateGame();
            // The record is read back from g_frameInput after UpdateGame, and it is all the replay
            // half gets of the devices.
            records.push_back(g_frameInput);
            checksums.push_back(GameStateChecksum());
            cues.push_back(RecordedSoundCalls());
        }
        EXPECT_GE(g_hiPow, 1) << "the noise never scored a goal";

        FreshGame();
        g_rectCursor.top = vsCpu ? 318 : 354;
        std::srand(99);
        for (int frame = 0; frame < FRAMES; ++frame) {
            RecordedSoundCalls().clear();
            // StepGame gets only the record and no devices, so a match here shows that the record
            // holds everything the step reads.
            StepGame(records[frame]);
            ASSERT_EQ(GameStateChecksum(), checksums[frame]) << "vsCpu " << vsCpu << " frame " << frame;
            ASSERT_EQ(RecordedSoundCalls(), cues[frame]) << "frame " << frame;
        }
    }
}

TEST(StreamTest, TheCursorCountsOnlyWhileTheLeftButtonIsDown)
{
    FreshGame();
    g_cursorPos = {100, 200};
    // With the left button up the cursor is dropped, so the record is all zeros even though the
    // cursor sits at 100, 200.
    EXPECT_EQ(ReadFrameInput(false), (FrameInput{0, 0, 0}));
    g_mouseState.rgbButtons[0] = INPUT_DOWN;
    EXPECT_EQ(ReadFrameInput(false), (FrameInput{FI_MOUSE_LEFT, 100, 200}));
    // The previous record never carries a cursor: the window keeps only one.
    g_mouseStatePrev.rgbButtons[0] = INPUT_DOWN;
    EXPECT_EQ(ReadFrameInput(true), (FrameInput{FI_MOUSE_LEFT, 0, 0}));
}

TEST(StreamTest, EachDeviceInputHasItsBit)
{
    struct Case {
        const char* what;
        void (*set)();
        uint32_t bits;
    } cases[] = {
        {"Up", [] { g_keyState[DIK_UP] = INPUT_DOWN; }, FI_UP},
        {"colon", [] { g_keyState[DIK_COLON] = INPUT_DOWN; }, FI_COLON},
        {"semicolon", [] { g_keyState[DIK_SEMICOLON] = INPUT_DOWN; }, FI_SEMICOLON},
        {"a key the game does not read", [] { g_keyState[DIK_ESCAPE] = INPUT_DOWN; }, 0},
        {"bit 6 only is not down", [] { g_keyState[DIK_UP] = 0x40; }, 0},
        {"right mouse button", [] { g_mouseState.rgbButtons[1] = INPUT_DOWN; }, FI_MOUSE_RIGHT},
        {"third mouse button", [] { g_mouseState.rgbButtons[2] = INPUT_DOWN; }, 0},
        {"pad button 1", [] { g_padState[0].rgbButtons[1] = INPUT_DOWN; }, FI_PAD_BUTTON1},
        {"second pad is not read", [] { g_padState[1].rgbButtons[0] = INPUT_DOWN; }, 0},
        {"stick at -128 is inside", [] { g_padState[0].lX = -128; }, 0},
        {"stick at -129", [] { g_padState[0].lX = -129; }, FI_STICK_LEFT},
        {"stick at 129 down-right", [] { g_padState[0].lX = g_padState[0].lY = 129; },
         FI_STICK_RIGHT | FI_STICK_DOWN},
        {"stick at -256 up", [] { g_padState[0].lY = -256; }, FI_STICK_UP},
    };
    // Each case starts from FreshGame, so only its one input is set; a case that expects 0 shows
    // that its input is ignored.
    for (const Case& c : cases) {
        FreshGame();
        c.set();
        // The stick cases mark the dead zone: -128 gives no bit and -129 does, so a direction
        // needs a magnitude past 128.
        EXPECT_EQ(ReadFrameInput(false).buttons, c.bits) << c.what;
    }
}

TEST(StreamTest, ASnapshotRestoredRepeatsTheSameFrames)
{
    FreshGame();
    ASSERT_TRUE(TakeRandomState());
    g_rectCursor.top = 318;  // VS CPU: the opponent draws from the generator
    Noise noise(3);
    for (int frame = 0; frame < 3000; ++frame) {
        noise.Poll();
        UpdateGame();
    }
    GameSnapshot snapshot;
    // The snapshot is taken after 3000 noisy frames, so it holds a game already under way and not
    // a fresh start.
    SaveGameSnapshot(&snapshot, true);
    std::vector<FrameInput> records;
    std::vector<uint32_t> checksums;
    for (int frame = 0; frame < 2000; ++frame) {
        noise.Poll();
        // Unlike the first test, these frames are recorded with ReadFrameInput and stepped with
        // StepGame, the same path the replay below takes.
        records.push_back(ReadFrameInput(false));
        StepGame(records.back());
        checksums.push_back(GameStateChecksum());
    }
    // srand is not called again here, so the frames match only if the restored snapshot brings
    // back everything the 2000 steps draw on.
    LoadGameSnapshot(snapshot);
    for (int frame = 0; frame < 2000; ++frame) {
        StepGame(records[frame]);
        ASSERT_EQ(GameStateChecksum(), checksums[frame]) << "frame " << frame;
    }
}

TEST(StreamTest, TheChecksumSeesEachPartOfTheState)
{
    FreshGame();
    uint32_t fresh = GameStateChecksum();
    // Each change moves one global off its fresh value; if the checksum missed one, two games that
    // differ there would still compare equal.
    void (*changes[])() = {
        [] { g_frameCount = 1; },    [] { g_leftGate = true; },   [] { g_cpuTracksPuck = false; },
        [] { g_hiPow = 2; },         [] { g_rightSlowdown = 1; }, [] { g_rightMaxX = 590; },
        [] { g_puck.top = 1; },      [] { g_rectCursor.top = 354; },
    };
    for (auto change : changes) {
        FreshGame();
        change();
        EXPECT_NE(GameStateChecksum(), fresh);
    }
}

}  // namespace
