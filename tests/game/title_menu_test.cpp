// The title menu: cursor moves on fresh presses and fresh stick pushes only,
// the start reacts to a held key, and the kind of match follows the cursor.
#include "play_fixture.h"

namespace {

// Cursor tops for the two menu entries. The start cases show that FIRST chooses a match against
// the computer and SECOND a match between two players.
constexpr int32_t FIRST = 318;
constexpr int32_t SECOND = 354;

struct CursorCase {
    const char* why;
    int32_t cursorBefore;
    Controls previous;
    Controls now;
    int32_t cursorAfter;
};

class CursorTest : public PlayTest, public testing::WithParamInterface<CursorCase> {};

TEST_P(CursorTest, MovesOnceAndSoundsOnlyWhenItMoves)
{
    const CursorCase& c = GetParam();
    g_rectCursor.top = c.cursorBefore;
    // Two polls make previous the prior frame's state and now the current one, so a key or stick
    // push counts as fresh only if it is absent from previous.
    Poll(c.previous);
    Poll(c.now);
    UpdateTitleMenu();
    EXPECT_EQ(g_rectCursor.top, c.cursorAfter) << c.why;
    std::vector<SoundCall> expected;
    // The cursor sound is expected exactly when the cursor changed entry. A blocked move, such as
    // up on the first entry, is silent.
    if (c.cursorAfter != c.cursorBefore)
        expected.push_back(Played(SEG_SE_CURSOR, DMUS_SEGF_SECONDARY));
    EXPECT_EQ(Sounds(), expected) << c.why;
    EXPECT_EQ(g_startRequested, 0) << c.why;
}

// Pressed together, up and down move to whichever entry the cursor is not on. The stick counts
// only past ±128, with 128 itself counting as centred, and it moves again only after returning
// inside, so going from -256 to 256 is a fresh push down.
INSTANTIATE_TEST_SUITE_P(
    Menu, CursorTest,
    testing::Values(
        CursorCase{"down arrow moves to the second entry", FIRST, {}, {.keys = {DIK_DOWN}}, SECOND},
        CursorCase{"K is the right side's down", FIRST, {}, {.keys = {DIK_K}}, SECOND},
        CursorCase{"up arrow moves to the first entry", SECOND, {}, {.keys = {DIK_UP}}, FIRST},
        CursorCase{"8 is the right side's up", SECOND, {}, {.keys = {DIK_8}}, FIRST},
        CursorCase{"up on the first entry does nothing", FIRST, {}, {.keys = {DIK_UP}}, FIRST},
        CursorCase{"down on the second entry does nothing", SECOND, {}, {.keys = {DIK_DOWN}}, SECOND},
        CursorCase{"up and down together on the first entry go down", FIRST, {},
                   {.keys = {DIK_UP, DIK_DOWN}}, SECOND},
        CursorCase{"up and down together on the second entry go up", SECOND, {},
                   {.keys = {DIK_UP, DIK_DOWN}}, FIRST},
        CursorCase{"a held key does not move again", FIRST, {.keys = {DIK_DOWN}}, {.keys = {DIK_DOWN}},
                   FIRST},
        CursorCase{"a held 8 does not move again", SECOND, {.keys = {DIK_8}}, {.keys = {DIK_8}}, SECOND},
        CursorCase{"another down key pressed while one is held moves", FIRST, {.keys = {DIK_DOWN}},
                   {.keys = {DIK_DOWN, DIK_K}}, SECOND},
        CursorCase{"stick pushed down past 128", FIRST, {}, {.padY = 129}, SECOND},
        CursorCase{"stick at exactly 128 is inside", FIRST, {}, {.padY = 128}, FIRST},
        CursorCase{"stick pushed up past -128", SECOND, {}, {.padY = -129}, FIRST},
        CursorCase{"stick at exactly -128 is inside", SECOND, {}, {.padY = -128}, SECOND},
        CursorCase{"stick held down does not move again", FIRST, {.padY = 200}, {.padY = 256}, FIRST},
        CursorCase{"stick held up does not move again", SECOND, {.padY = -129}, {.padY = -256}, SECOND},
        CursorCase{"stick back at 128 re-arms down", FIRST, {.padY = 128}, {.padY = 129}, SECOND},
        CursorCase{"stick back at -128 re-arms up", SECOND, {.padY = -128}, {.padY = -129}, FIRST},
        CursorCase{"stick from full up to full down moves down", FIRST, {.padY = -256}, {.padY = 256},
                   SECOND},
        CursorCase{"the stick's X axis does not move the cursor", FIRST, {}, {.padX = 256}, FIRST}));

struct StartCase {
    const char* why;
    int32_t cursorBefore;
    Controls previous;
    Controls now;
    bool vsCpu;
};

class StartTest : public PlayTest, public testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, StartsTheCountdownWithTheChosenKindOfMatch)
{
    const StartCase& c = GetParam();
    g_rectCursor.top = c.cursorBefore;
    g_vsCpu = !c.vsCpu;  // what the previous match was
    g_musicStarted = true;
    // Any value will do here: a start must set the timer to 1.
    g_phaseTimer = 77;
    Poll(c.previous);
    Poll(c.now);
    UpdateTitleMenu();
    EXPECT_EQ(g_startRequested, 1) << c.why;
    EXPECT_EQ(g_phaseTimer, 1) << c.why;
    EXPECT_FALSE(g_musicStarted) << c.why;
    EXPECT_EQ(g_vsCpu, c.vsCpu) << c.why;
    std::vector<SoundCall> calls = Sounds();
    // Only the last two calls are checked because the frame may first play the cursor sound, as
    // when a move and a start share a frame. The title music must stop before the decide sound
    // plays.
    ASSERT_GE(calls.size(), 2u) << c.why;
    std::vector<SoundCall> last(calls.end() - 2, calls.end());
    EXPECT_EQ(last, (std::vector<SoundCall>{Stopped(SEG_BGM_TITLE), Played(SEG_SE_DECIDE, 0)})) << c.why;
}

// A held start key still starts, unlike a held cursor key. When a move and a start share a frame,
// the move happens first: down and Enter from FIRST give a two-player match.
INSTANTIATE_TEST_SUITE_P(
    Menu, StartTest,
    testing::Values(
        StartCase{"Enter on VS CPU", FIRST, {}, {.keys = {DIK_RETURN}}, true},
        StartCase{"colon on VS 2P", SECOND, {}, {.keys = {DIK_COLON}}, false},
        StartCase{"pad button 0 on VS CPU", FIRST, {}, {.padButton0 = true}, true},
        StartCase{"a start key held from before still starts", SECOND, {.keys = {DIK_RETURN}},
                  {.keys = {DIK_RETURN}}, false},
        StartCase{"a held pad button still starts", FIRST, {.padButton0 = true}, {.padButton0 = true}, true},
        StartCase{"a move in the start frame counts", FIRST, {}, {.keys = {DIK_DOWN, DIK_RETURN}}, false},
        StartCase{"a stick move in the start frame counts", SECOND, {}, {.padY = -200, .padButton0 = true},
                  true}));

TEST_F(PlayTest, OtherKeysAndButtonsDoNotStart)
{
    // None of these is a start key: space, semicolon, U, O, both mouse buttons and pad button 1.
    Poll({.keys = {DIK_SPACE, DIK_SEMICOLON, DIK_U, DIK_O}, .mouseLeft = true, .mouseRight = true,
          .padButton1 = true});
    UpdateTitleMenu();
    EXPECT_EQ(g_startRequested, 0);
    EXPECT_TRUE(Sounds().empty());
}

// Enter held through the whole winner display: the first title frame starts
// the next match, with the cursor where the last start left it.
TEST_F(PlayTest, StartKeyHeldThroughTheWinnerDisplayStartsTheNextMatchAtOnce)
{
    g_rectCursor.top = SECOND;
    g_phase = PHASE_MATCH;
    g_roundReady = true;
    g_winner = 1;
    g_leftScore = 3;
    // Set so that this one UpdateGame ends the winner display, as the check on the phase shows.
    g_phaseTimer = 539;
    Poll({.keys = {DIK_RETURN}});
    // Polled twice so that Enter is held, not freshly pressed, when the display ends.
    Poll({.keys = {DIK_RETURN}});
    UpdateGame();
    EXPECT_EQ(g_phase, PHASE_TITLE);
    // The frame that leaves the match does not start a new one; the next frame, on the title,
    // does, with Enter still held.
    EXPECT_EQ(g_startRequested, 0);
    Poll({.keys = {DIK_RETURN}});
    UpdateGame();
    EXPECT_EQ(g_startRequested, 1);
    EXPECT_FALSE(g_vsCpu);
    EXPECT_EQ(g_rectCursor.top, SECOND);
    // Nothing was cleared since SetUp, so this is every call from both frames: the title music
    // starting, then its stop and the decide sound.
    EXPECT_EQ(Sounds(), (std::vector<SoundCall>{Played(SEG_BGM_TITLE, 1), Stopped(SEG_BGM_TITLE),
                                                Played(SEG_SE_DECIDE, 0)}));
}

// During the countdown the menu is frozen: neither cursor nor choice changes.
TEST_F(PlayTest, CountdownFreezesTheMenu)
{
    Poll({.keys = {DIK_RETURN}});
    UpdateGame();
    ASSERT_EQ(g_startRequested, 1);
    ASSERT_TRUE(g_vsCpu);
    // Down is freshly pressed on every odd frame, so each of these five presses would move a live
    // cursor. The timer counting from 1 to 11 shows that all ten frames passed.
    for (int frame = 0; frame < 10; ++frame) {
        Poll({.keys = frame % 2 ? std::vector<uint8_t>{DIK_DOWN} : std::vector<uint8_t>{}});
        UpdateGame();
    }
    EXPECT_EQ(g_rectCursor.top, FIRST);
    EXPECT_TRUE(g_vsCpu);
    EXPECT_EQ(g_phaseTimer, 11);
}

}  // namespace
