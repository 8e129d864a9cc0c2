// The frame's drawing list and its damage: what is compared, what is redrawn,
// and how a frame too big for the list or drawn far off the screen still
// comes out whole.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "frame_fixture.h"
#include "graphics/graphics.h"
#include "platform/video/draw_list.h"
#include "platform/video/font.h"
#include "platform/video/render.h"

namespace {

// The back-buffer size that PlatStripBounds clips to and that the frame checks scan.
constexpr int W = 640, H = 480;

// A strip call carrying only what the diff compares: a colour and screen bounds.
PlatDrawCall Call(uint32_t colour, PlatRect bounds)
{
    PlatDrawCall call;
    call.kind = PlatDrawKind::Strip;
    call.colour = colour;
    call.bounds = bounds;
    return call;
}

// A list from (colour, bounds) pairs; the colour stands for what the call draws.
void Fill(PlatDrawList* list, std::initializer_list<std::pair<uint32_t, PlatRect>> calls)
{
    list->Reset();
    // The colour doubles as the call's payload, so a changed colour is a changed call.
    for (const auto& [colour, bounds] : calls)
        ASSERT_TRUE(list->Add(Call(colour, bounds), &colour, sizeof colour));
}

bool Covers(const PlatDamage& damage, const PlatRect& rect)
{
    // Full damage covers any rect. Otherwise one damage rect must hold the rect whole, not merely
    // overlap it.
    if (damage.Full())
        return true;
    for (int i = 0; i < damage.Count(); ++i) {
        const PlatRect& d = damage.At(i);
        if (d.x0 <= rect.x0 && d.y0 <= rect.y0 && rect.x1 <= d.x1 && rect.y1 <= d.y1)
            return true;
    }
    return false;
}

// MOVED is A shifted two pixels right, so the old and new places overlap.
const PlatRect A{10, 10, 20, 20}, B{100, 100, 130, 120}, C{300, 50, 310, 60}, MOVED{12, 10, 22, 20};

TEST(DrawListTest, DamageIsWhereTheFramesDiffer)
{
    struct Case {
        const char* why;
        std::initializer_list<std::pair<uint32_t, PlatRect>> shown, next;
        std::vector<PlatRect> damaged;   // each must be covered
        std::vector<PlatRect> untouched;  // none may be touched
    };
    const Case cases[] = {
        {"the same frame", {{1, A}, {2, B}}, {{1, A}, {2, B}}, {}, {A, B}},
        {"a moved call: old and new places", {{1, A}, {2, B}}, {{1, MOVED}, {2, B}}, {A, MOVED}, {B}},
        {"a changed colour in place", {{1, A}, {2, B}}, {{1, A}, {3, B}}, {B}, {A}},
        {"a call that appears", {{1, A}, {2, B}}, {{1, A}, {4, C}, {2, B}}, {C}, {A, B}},
        {"a call that vanishes", {{1, A}, {4, C}, {2, B}}, {{1, A}, {2, B}}, {C}, {A, B}},
        {"two calls swapping order", {{1, A}, {2, B}}, {{2, B}, {1, A}}, {A}, {}},
        {"everything new", {{1, A}}, {{5, B}, {6, C}}, {A, B, C}, {}},
    };
    for (const Case& c : cases) {
        PlatDrawList shown, next;
        Fill(&shown, c.shown);
        Fill(&next, c.next);
        PlatDamage damage;
        PlatDiffDrawLists(shown, next, &damage);
        for (const PlatRect& r : c.damaged)
            EXPECT_TRUE(Covers(damage, r)) << c.why;
        // An untouched rect may meet no damage rect at all, which keeps redraws away from calls
        // that did not change.
        for (const PlatRect& r : c.untouched) {
            for (int i = 0; i < damage.Count(); ++i)
                EXPECT_FALSE(damage.At(i).Intersects(r)) << c.why;
        }
        // A case with nothing damaged also demands empty damage, not merely damage outside the
        // listed rects.
        if (c.damaged.empty()) {
            EXPECT_FALSE(damage.Any()) << c.why;
        }
    }
}

TEST(DrawListTest, ManyAreasMergeWithoutLosingAny)
{
    PlatDamage damage;
    std::vector<PlatRect> added;
    for (int i = 0; i < 40; ++i) {
        // Forty small rects scattered by the modulo steps. Merges may grow rects but must keep
        // each added one covered, within MAX_RECTS.
        PlatRect r{(i * 37) % 600, (i * 53) % 440, (i * 37) % 600 + 5, (i * 53) % 440 + 5};
        damage.Add(r);
        added.push_back(r);
    }
    EXPECT_LE(damage.Count(), PlatDamage::MAX_RECTS);
    for (const PlatRect& r : added)
        EXPECT_TRUE(Covers(damage, r));
    damage.Add(PlatRect{5, 5, 5, 9});  // empty: no area, nothing added
    for (int i = 0; i < damage.Count(); ++i)
        EXPECT_FALSE(damage.At(i).Empty());
}

TEST(DrawListTest, StripBoundsAreClippedToTheBackBuffer)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* why;
        float x0, y0, x1, y1;
        PlatRect bounds;
    };
    // Bounds grow one pixel past the vertices on each side, then clip, so 620..700 across the
    // right edge gives 619..640. A strip wholly off screen gives an empty rect, and a NaN or an
    // infinity gives the whole screen.
    const Case cases[] = {
        {"inside, a pixel wider each side", 100, 100, 132, 132, {99, 99, 133, 133}},
        {"a warped paddle far right", 4000000, 200, 4000032, 232, {}},
        {"far left", -4000000, 200, -3999968, 232, {}},
        {"across the right edge", 620, 200, 700, 232, {619, 199, 640, 233}},
        {"across every edge", -1e30f, -1e30f, 1e30f, 1e30f, {0, 0, W, H}},
        {"not a number: anywhere", nan, 10, 20, 20, {0, 0, W, H}},
        {"infinite: anywhere", 0, 0, inf, 20, {0, 0, W, H}},
    };
    for (const Case& c : cases) {
        PlatVertex v[4] = {{c.x0, c.y0, 0, 1, 0, 0, 0}, {c.x1, c.y0, 0, 1, 0, 1, 0},
                           {c.x0, c.y1, 0, 1, 0, 0, 1}, {c.x1, c.y1, 0, 1, 0, 1, 1}};
        PlatRect r = PlatStripBounds(v, 4, W, H);
        EXPECT_EQ(r.x0, c.bounds.x0) << c.why;
        EXPECT_EQ(r.y0, c.bounds.y0) << c.why;
        EXPECT_EQ(r.x1, c.bounds.x1) << c.why;
        EXPECT_EQ(r.y1, c.bounds.y1) << c.why;
    }
}

TEST(DrawListTest, ACallThatDoesNotFitLeavesTheListAsItWas)
{
    PlatDrawList list;
    std::vector<unsigned char> big(PlatDrawList::STORE_BYTES + 1, 7);
    // A payload bigger than the store is refused and leaves the count at 0. A full list refuses
    // the next call and keeps MAX_CALLS.
    EXPECT_FALSE(list.Add(Call(1, A), big.data(), big.size()));
    EXPECT_EQ(list.Count(), 0);
    for (int i = 0; i < PlatDrawList::MAX_CALLS; ++i)
        ASSERT_TRUE(list.Add(Call(1, A), nullptr, 0));
    EXPECT_FALSE(list.Add(Call(1, A), nullptr, 0));
    EXPECT_EQ(list.Count(), PlatDrawList::MAX_CALLS);
}

using DamageFrameTest = FrameTest;

// An untextured w-by-h quad at (x, y), drawn as one four-vertex strip in the given colour.
void Quad(float x, float y, float w, float h, uint32_t argb)
{
    PlatVertex v[4] = {{x, y, 0, 1, argb, 0, 0}, {x + w, y, 0, 1, argb, 1, 0},
                       {x, y + h, 0, 1, argb, 0, 1}, {x + w, y + h, 0, 1, argb, 1, 1}};
    PlatSetTexture(g_d3dDevice, nullptr);
    PlatDrawTriangleStrip(g_d3dDevice, v, 4);
}

Frame Window()
{
    Frame frame;
    EXPECT_TRUE(PlatReadWindow(g_d3dDevice, frame.data()));
    return frame;
}

// More calls than the list holds: the frame is drawn as it comes and shown
// whole, nothing is dropped, and the frames after it are right again.
TEST_F(DamageFrameTest, AFrameBiggerThanTheListIsDrawnWhole)
{
    // Three lists' worth of quads on a grid of 32 per row, 20 pixels apart. Quad 37 sits at (100,
    // 20), and its centre is checked at (105, 25).
    constexpr int CALLS = PlatDrawList::MAX_CALLS * 3;
    auto frame = [](uint32_t colour) {
        PlatDeviceClear(g_d3dDevice, 0x00102030);
        PlatBeginScene(g_d3dDevice);
        for (int i = 0; i < CALLS; ++i)
            Quad(static_cast<float>((i % 32) * 20), static_cast<float>((i / 32) * 20), 10, 10, colour);
        PlatEndScene(g_d3dDevice);
        PlatPresent(g_d3dDevice);
    };
    frame(0xFFFF0000);
    // A second full frame, so the check below sees one frame drawn over an earlier one rather than
    // onto a blank window.
    frame(0xFF00FF00);
    Frame shown = Window();
    for (int i = 0; i < CALLS; ++i)
        ASSERT_EQ(shown.at((i % 32) * 20 + 5, (i / 32) * 20 + 5), 0x00FF00u) << "quad " << i;
    // (15, 15) lies in the gap between quads and must show the clear colour.
    EXPECT_EQ(shown.at(15, 15), 0x102030u);

    // Back to a small frame: partial redraws take over and stay exact.
    for (uint32_t colour : {0xFF0000FFu, 0xFF0000FFu, 0xFFFFFFFFu}) {
        PlatDeviceClear(g_d3dDevice, 0x00102030);
        Quad(50, 60, 30, 30, colour);
        PlatPresent(g_d3dDevice);
        std::vector<uint32_t> whole(W * H);
        // The whole frame drawn afresh is the reference, and every third pixel of the window must
        // match it in RGB.
        ASSERT_TRUE(PlatRedrawWholeFrame(g_d3dDevice, whole.data()));
        Frame now = Window();
        for (int y = 0; y < H; y += 3)
            for (int x = 0; x < W; x += 3)
                ASSERT_EQ(now.at(x, y), whole[y * W + x] & RGB_MASK) << x << ", " << y;
        EXPECT_EQ(now.at(60, 70), colour & RGB_MASK);
        EXPECT_EQ(now.at(300, 300), 0x102030u);
    }
}

// A piece drawn thousands of pixels away, or over an edge, draws what lies
// on the back buffer and no more; moving it back repairs the old place.
TEST_F(DamageFrameTest, PiecesOffTheScreenAreClipped)
{
    // Far right and far left of the screen, over the bottom-right and top-left corners, then
    // inside. Each place also repairs the one before it.
    const float places[][2] = {{4000000, 100}, {-4000000, 100}, {630, 470}, {-5, -5}, {100, 100}, {300, 200}};
    for (const auto& place : places) {
        PlatDeviceClear(g_d3dDevice, 0x00000000);
        PlatBeginScene(g_d3dDevice);
        PlatDrawText(g_fontMedium, "●", static_cast<int>(place[0]), static_cast<int>(place[1]), W, H, 0xFFFFFFFF);
        // The quad sits 30 pixels below the text, so both kinds of drawing are clipped at each
        // place.
        Quad(place[0], place[1] + 30, 20, 20, 0xFFFFFF00);
        PlatEndScene(g_d3dDevice);
        PlatPresent(g_d3dDevice);
        std::vector<uint32_t> whole(W * H);
        ASSERT_TRUE(PlatRedrawWholeFrame(g_d3dDevice, whole.data()));
        Frame now = Window();
        // Every pixel is compared, since a stray draw or an unrepaired place could be anywhere.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(now.at(x, y), whole[y * W + x] & RGB_MASK) << place[0] << ": " << x << ", " << y;
    }
}

}  // namespace
