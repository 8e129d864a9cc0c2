// The keyboard's one translation table: SDL scancodes (key positions) to the
// set-1 scan codes that index the game's key state.
#include <SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "input/input.h"
#include "platform/input/input_devices.h"

namespace {

// Returns the game's key bytes for the given held SDL scancodes. The output starts as 0xEE so that
// any byte the translator fails to write fails the tests, because the expected values are only
// 0x80 or 0.
std::vector<uint8_t> Translate(const std::vector<SDL_Scancode>& down)
{
    std::vector<uint8_t> scancodes(SDL_NUM_SCANCODES, 0);
    for (SDL_Scancode code : down)
        scancodes[code] = 1;
    std::vector<uint8_t> keys(PLAT_KEY_COUNT, 0xEE);  // stale bytes must be cleared
    PlatTranslateKeyboard(scancodes.data(), SDL_NUM_SCANCODES, keys.data());
    return keys;
}

struct KeyCase {
    SDL_Scancode scancode;
    uint8_t key;
};

class KeyMapTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyMapTest, OneKeyDownSetsOnlyItsByte)
{
    const KeyCase& c = GetParam();
    std::vector<uint8_t> keys = Translate({c.scancode});
    // Scans all 256 bytes so that a stray extra key is caught, not only a missing one.
    for (int key = 0; key < 256; ++key)
        EXPECT_EQ(keys[key], key == c.key ? 0x80 : 0) << SDL_GetScancodeName(c.scancode) << " byte " << key;
}

INSTANTIATE_TEST_SUITE_P(
    Keyboard, KeyMapTest,
    testing::Values(
        // the game's controls
        KeyCase{SDL_SCANCODE_ESCAPE, DIK_ESCAPE}, KeyCase{SDL_SCANCODE_8, DIK_8}, KeyCase{SDL_SCANCODE_U, DIK_U},
        KeyCase{SDL_SCANCODE_O, DIK_O}, KeyCase{SDL_SCANCODE_RETURN, DIK_RETURN}, KeyCase{SDL_SCANCODE_K, DIK_K},
        KeyCase{SDL_SCANCODE_SEMICOLON, DIK_SEMICOLON}, KeyCase{SDL_SCANCODE_SPACE, DIK_SPACE},
        KeyCase{SDL_SCANCODE_UP, DIK_UP}, KeyCase{SDL_SCANCODE_LEFT, DIK_LEFT},
        KeyCase{SDL_SCANCODE_RIGHT, DIK_RIGHT}, KeyCase{SDL_SCANCODE_DOWN, DIK_DOWN},
        // the key right of ";" serves on every layout
        KeyCase{SDL_SCANCODE_APOSTROPHE, DIK_COLON}));

TEST(KeyMap, KeysHeldTogetherAreAllDown)
{
    std::vector<uint8_t> keys = Translate({SDL_SCANCODE_UP, SDL_SCANCODE_SPACE, SDL_SCANCODE_APOSTROPHE});
    EXPECT_EQ(keys[DIK_UP], 0x80);
    EXPECT_EQ(keys[DIK_SPACE], 0x80);
    EXPECT_EQ(keys[DIK_COLON], 0x80);
    EXPECT_EQ(keys[DIK_RETURN], 0);
}

// Each position reports one key, and two positions share a key only where
// keyboards give the same key two codes.
TEST(KeyMap, PositionsDoNotCollide)
{
    // Maps each key byte to every scancode that set it. It is used both to catch collisions and to
    // count how much of the layout is covered.
    std::map<int, std::set<int>> positionsOfKey;
    for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
        // One scancode at a time. A downCount above 1 would mean one position sets several keys.
        std::vector<uint8_t> keys = Translate({static_cast<SDL_Scancode>(code)});
        int downCount = 0;
        for (int key = 0; key < 256; ++key) {
            if (keys[key]) {
                ++downCount;
                positionsOfKey[key].insert(code);
            }
        }
        EXPECT_LE(downCount, 1) << SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    }
    // These are the only two key bytes allowed two positions: 0x2B from backslash and non-US hash,
    // and 0xA0 from the two mute codes.
    const std::map<int, std::set<int>> aliases = {
        {0x2B, {SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_NONUSHASH}},
        {0xA0, {SDL_SCANCODE_MUTE, SDL_SCANCODE_AUDIOMUTE}},
    };
    for (const auto& [key, positions] : positionsOfKey) {
        if (aliases.count(key))
            EXPECT_EQ(positions, aliases.at(key)) << "key " << key;
        else
            EXPECT_EQ(positions.size(), 1u) << "key " << key;
    }
    EXPECT_EQ(positionsOfKey.count(0), 0u) << "code 0 is no key";
    // At least 100 distinct key bytes must be reachable.
    EXPECT_GE(positionsOfKey.size(), 100u) << "the whole layout, not only the game's keys";
}

// A shorter scancode array (an older SDL) is read only as far as it goes.
TEST(KeyMap, ShortScancodeArrayIsReadOnlyToItsEnd)
{
    // The length stops just before the apostrophe's index, so semicolon, which is one below, is in
    // range, while apostrophe and UP lie past the end and must read as up.
    std::vector<uint8_t> scancodes(SDL_SCANCODE_APOSTROPHE, 1);
    std::vector<uint8_t> keys(PLAT_KEY_COUNT, 0);
    PlatTranslateKeyboard(scancodes.data(), static_cast<int>(scancodes.size()), keys.data());
    EXPECT_EQ(keys[DIK_SEMICOLON], 0x80);
    EXPECT_EQ(keys[DIK_COLON], 0);
    EXPECT_EQ(keys[DIK_UP], 0);
}

// A raw reading, the target range and the expected result.
struct AxisCase {
    int32_t raw;
    int32_t min;
    int32_t max;
    int32_t scaled;
};

class AxisScaleTest : public testing::TestWithParam<AxisCase> {};

TEST_P(AxisScaleTest, Scales)
{
    const AxisCase& c = GetParam();
    EXPECT_EQ(PlatScaleAxis(c.raw, c.min, c.max), c.scaled) << c.raw << " into " << c.min << ".." << c.max;
}

// The expected values follow min + (raw + 32768) * (max - min) / 65535 in integer division. For
// example, -16385 gives 16383 * 512 / 65535 = 127, then -256 + 127 = -129. For 0 into 0..65535 it
// gives 32768.
INSTANTIATE_TEST_SUITE_P(
    Pad, AxisScaleTest,
    testing::Values(AxisCase{-32768, -256, 256, -256}, AxisCase{32767, -256, 256, 256}, AxisCase{0, -256, 256, 0},
                    AxisCase{-16384, -256, 256, -128}, AxisCase{16384, -256, 256, 128},
                    AxisCase{-16385, -256, 256, -129}, AxisCase{16386, -256, 256, 128},
                    AxisCase{16512, -256, 256, 129}, AxisCase{-32768, 0, 65535, 0},
                    AxisCase{32767, 0, 65535, 65535}, AxisCase{0, 0, 65535, 32768}));

}  // namespace
