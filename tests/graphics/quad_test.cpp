// Textured quads and their three lazily loaded slots, drawn on the software
// renderer and read back.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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

TEST_F(QuadTest, MissingImageDrawsOpaqueWhiteAndIsLoadedOnceItAppears)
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

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A broken file is decoded once, not every frame: it is tried again only once
// it has changed, by size, by modification time or by being replaced. Each
// case puts good bytes in place of the broken file behind the loader's back.
TEST_F(QuadTest, BrokenImageIsRetriedOnlyWhenItsFileChanges)
{
    namespace fs = std::filesystem;
    ASSERT_TRUE(WriteSolidPng("green.png", 16, 16, 0xFF00FF00));
    const std::string good = ReadBytes("green.png");
    std::string badChecksum = good;  // same size, data that fails its check
    badChecksum[good.size() - 20] = static_cast<char>(badChecksum[good.size() - 20] ^ 0x55);
    const std::string cut = good.substr(0, good.size() - 20);
    auto writeKeepingTime = [](const char* path, const std::string& bytes, fs::file_time_type when) {
        WriteBytes(path, bytes);
        fs::last_write_time(path, when);
    };

    struct Case {
        const char* name;
        const std::string& broken;
        std::function<void(fs::file_time_type)> mend;  // given the broken file's time
        bool triedAgain;
    } cases[] = {
        {"same size and time", badChecksum,
         [&](fs::file_time_type when) { writeKeepingTime("ground.png", good, when); }, false},
        {"modification time", badChecksum,
         [&](fs::file_time_type when) { writeKeepingTime("ground.png", good, when + std::chrono::seconds(5)); }, true},
        {"size", cut, [&](fs::file_time_type when) { writeKeepingTime("ground.png", good, when); }, true},
        {"renamed over it", badChecksum,
         [&](fs::file_time_type when) {
             writeKeepingTime("next.png", good, when);
             fs::rename("next.png", "ground.png");
         },
         true},
    };
    auto draw = [] { DrawTexturedQuad(0, "ground.png", 20, 30, 40, 50, 1, 1); };
    for (const Case& c : cases) {
        ClearTextureSlots();
        WriteBytes("ground.png", c.broken);
        DrawInScene(BACKGROUND, draw);
        DrawInScene(BACKGROUND, draw);
        ASSERT_EQ(g_textures[0], nullptr) << c.name;
        c.mend(fs::last_write_time("ground.png"));
        Frame frame = DrawInScene(BACKGROUND, draw);
        EXPECT_EQ(g_textures[0] != nullptr, c.triedAgain) << c.name;
        EXPECT_EQ(frame.at(30, 50), c.triedAgain ? 0x00FF00u : WHITE) << c.name;
        ReleaseTextureSlots();
    }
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
    // Width and height are limited to twice what the game needs, from the
    // header, before decoding; the file's size too, before it is read.
    ASSERT_TRUE(WriteFixturePng("huge.png", 4096, 4096, [](int x, int) { return x < 2048 ? 0xFF00FF00u : 0xFFFF0000u; }));
    ASSERT_TRUE(WriteFixturePng("widest.png", 2048, 2, [](int x, int) { return x < 1024 ? 0xFF00FF00u : 0xFFFF0000u; }));
    ASSERT_TRUE(WriteFixturePng("too_wide.png", 2049, 1, [](int, int) { return 0xFF00FF00u; }));
    ASSERT_TRUE(WriteFixturePng("too_tall.png", 1, 2049, [](int, int) { return 0xFF00FF00u; }));
    std::string blue = ReadBytes("one.png");
    WriteBytes("largest_file.png", blue + std::string((8u << 20) - blue.size(), '\0'));
    WriteBytes("too_large_file.png", blue + std::string((8u << 20) - blue.size() + 1, '\0'));
    std::filesystem::create_directory("folder.png");

    struct Case {
        const char* file;
        bool loads;
        uint32_t shown;  // at the quad's centre
    } cases[] = {
        {"nothing_here.png", false, WHITE}, {"empty.png", false, WHITE},   {"truncated.png", false, WHITE},
        {"header_only.png", false, WHITE},  {"corrupt.png", false, WHITE}, {"text.png", false, WHITE},
        {"folder.png", false, WHITE},       {"one.png", true, 0x0000FF},   {"huge.png", false, WHITE},
        {"widest.png", true, 0x00FF00},     {"too_wide.png", false, WHITE}, {"too_tall.png", false, WHITE},
        {"largest_file.png", true, 0x0000FF}, {"too_large_file.png", false, WHITE},
    };
    for (const Case& c : cases) {
        ClearTextureSlots();
        Frame frame = DrawInScene(BACKGROUND, [&c] {
            DrawTexturedQuad(0, c.file, 100, 200, 100, 200, 1, 1);
            DrawTexturedQuad(0, c.file, 100, 200, 100, 200, 1, 1);  // unchanged: a bad one is not read again
        });
        EXPECT_EQ(g_textures[0] != nullptr, c.loads) << c.file;
        EXPECT_EQ(frame.at(150, 200), c.shown) << c.file;
        EXPECT_EQ(frame.at(50, 50), BACKGROUND) << c.file;
        ReleaseTextureSlots();
    }
}

}  // namespace
