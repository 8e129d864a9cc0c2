// Textured quads and their three lazily loaded slots, drawn on the software
// renderer and read back.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "frame_fixture.h"
#include "graphics/quad.h"

namespace {

constexpr uint32_t BACKGROUND = 0x00305070;
constexpr uint32_t WHITE = 0xFFFFFF;

// Every pixel of the bar fixture has its own colour, none of it pure white.
uint32_t BarPixel(int x, int y)
{
    return 0xFF000000u | static_cast<uint32_t>(x & 0xFF) << 16 | static_cast<uint32_t>((x >> 8) * 32 + y) << 8 | 0x40u;
}

class QuadTest : public FrameTest {};

TEST_F(QuadTest, BarImageIsShownPixelForPixelWithNoMargin)
{
    ASSERT_TRUE(WriteFixturePng("bar.png", 640, 24, BarPixel));
    // Both places the match draws the bar; each must show the image exactly once.
    for (float top : {100.0f, 456.0f}) {
        Frame frame = DrawInScene(BACKGROUND, [top] { DrawTexturedQuad(1, "bar.png", 0, 640, top, 24, 0.625f, 0.75f); });
        int wrong = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 640; ++x)
                wrong += frame.at(x, static_cast<int>(top) + y) != (BarPixel(x, y) & RGB_MASK);
        EXPECT_EQ(wrong, 0) << "bar at " << top;
        EXPECT_TRUE(frame.All({0, static_cast<int>(top) - 1, 640, 1}, BACKGROUND)) << "row above the bar at " << top;
        if (top + 24 < 480) {
            EXPECT_TRUE(frame.All({0, static_cast<int>(top) + 24, 640, 1}, BACKGROUND)) << "row below the bar";
        }
    }
}

TEST_F(QuadTest, PureWhiteIsSeeThroughAndNothingElseIs)
{
    // Columns: pure white, white a hair off, half-transparent white, red.
    const uint32_t columns[4] = {0xFFFFFFFF, 0xFFFFFFFE, 0x80FFFFFF, 0xFFFF0000};
    ASSERT_TRUE(WriteFixturePng("keyed.png", 4, 4, [&](int x, int) { return columns[x]; }));
    Frame frame = DrawInScene(BACKGROUND, [] { DrawTexturedQuad(0, "keyed.png", 100, 64, 100, 64, 1.0f, 1.0f); });
    EXPECT_TRUE(frame.All({100, 100, 16, 64}, BACKGROUND));
    EXPECT_TRUE(frame.All({116, 100, 16, 64}, 0xFFFFFE));
    uint32_t half = frame.at(120 + 16, 130);
    EXPECT_NE(half, BACKGROUND);
    EXPECT_NE(half, WHITE);
    EXPECT_TRUE(frame.All({148, 100, 16, 64}, 0xFF0000));
}

TEST_F(QuadTest, SlotStaysBoundToItsFirstFile)
{
    ASSERT_TRUE(WriteSolidPng("red.png", 8, 8, 0xFFFF0000));
    ASSERT_TRUE(WriteSolidPng("blue.png", 8, 8, 0xFF0000FF));
    Frame first = DrawInScene(BACKGROUND, [] { DrawTexturedQuad(1, "red.png", 10, 40, 10, 40, 1, 1); });
    PlatTexture* loaded = g_textures[1];
    Frame second = DrawInScene(BACKGROUND, [] { DrawTexturedQuad(1, "blue.png", 10, 40, 10, 40, 1, 1); });
    EXPECT_TRUE(first.All({10, 10, 40, 40}, 0xFF0000));
    EXPECT_TRUE(second.All({10, 10, 40, 40}, 0xFF0000));
    EXPECT_EQ(g_textures[1], loaded);
    EXPECT_EQ(g_textures[0], nullptr);
    EXPECT_EQ(g_textures[2], nullptr);
}

TEST_F(QuadTest, MissingImageDrawsOpaqueWhiteAndIsRetriedEveryCall)
{
    auto draw = [] { DrawTexturedQuad(2, "later.png", 20, 30, 40, 50, 1, 1); };
    Frame missing = DrawInScene(BACKGROUND, draw);
    EXPECT_TRUE(missing.All({20, 40, 30, 50}, WHITE));
    EXPECT_TRUE(missing.All({60, 40, 30, 50}, BACKGROUND));
    EXPECT_EQ(g_textures[2], nullptr);
    ASSERT_TRUE(WriteSolidPng("later.png", 16, 16, 0xFF00FF00));
    Frame found = DrawInScene(BACKGROUND, draw);
    EXPECT_TRUE(found.All({20, 40, 30, 50}, 0x00FF00));
    EXPECT_NE(g_textures[2], nullptr);
}

TEST_F(QuadTest, SlotOutsideTheThreeIsIgnored)
{
    ASSERT_TRUE(WriteSolidPng("red.png", 8, 8, 0xFFFF0000));
    for (int16_t slot : {int16_t{-1}, int16_t{3}, int16_t{32767}}) {
        Frame frame = DrawInScene(BACKGROUND, [slot] { DrawTexturedQuad(slot, "red.png", 0, 640, 0, 480, 1, 1); });
        EXPECT_TRUE(frame.All({0, 0, 640, 480}, BACKGROUND)) << "slot " << slot;
    }
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Files that cannot be decoded leave the slot empty and the quad white; odd
// sizes load. The sanitizer build checks that no decode reads past an image.
TEST_F(QuadTest, UnusualFilesNeverStopTheFrame)
{
    ASSERT_TRUE(WriteSolidPng("good.png", 64, 64, 0xFF00FF00));
    std::string good = ReadBytes("good.png");
    ASSERT_GT(good.size(), 60u);
    WriteBytes("empty.png", "");
    WriteBytes("truncated.png", good.substr(0, good.size() / 2));
    WriteBytes("header_only.png", good.substr(0, 33));
    std::string corrupt = good;
    for (size_t i = 40; i < corrupt.size(); i += 3)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    WriteBytes("corrupt.png", corrupt);
    WriteBytes("text.png", "not an image at all\n");
    ASSERT_TRUE(WriteSolidPng("one.png", 1, 1, 0xFF0000FF));
    ASSERT_TRUE(WriteFixturePng("huge.png", 4096, 4096, [](int x, int) { return x < 2048 ? 0xFF00FF00u : 0xFFFF0000u; }));
    std::filesystem::create_directory("folder.png");

    struct Case {
        const char* file;
        bool loads;
        uint32_t shown;  // at the quad's centre
    } cases[] = {
        {"nothing_here.png", false, WHITE}, {"empty.png", false, WHITE},   {"truncated.png", false, WHITE},
        {"header_only.png", false, WHITE},  {"corrupt.png", false, WHITE}, {"text.png", false, WHITE},
        {"folder.png", false, WHITE},       {"one.png", true, 0x0000FF},   {"huge.png", true, 0x00FF00},
    };
    for (const Case& c : cases) {
        ClearTextureSlots();
        Frame frame = DrawInScene(BACKGROUND, [&c] {
            DrawTexturedQuad(0, c.file, 100, 200, 100, 200, 1, 1);
            DrawTexturedQuad(0, c.file, 100, 200, 100, 200, 1, 1);  // the retry, for the bad ones
        });
        EXPECT_EQ(g_textures[0] != nullptr, c.loads) << c.file;
        EXPECT_EQ(frame.at(150, 200), c.shown) << c.file;
        EXPECT_EQ(frame.at(50, 50), BACKGROUND) << c.file;
        ReleaseTextureSlots();
    }
}

}  // namespace
