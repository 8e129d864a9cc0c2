// Renders frames headless through the real drawing path (window, device,
// fonts, quads, DrawGame) and reads the back buffer back for checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "subprocess.h"

struct PlatWindow;

constexpr uint32_t RGB_MASK = 0x00FFFFFF;

struct Region {
    int x, y, w, h;
};

// One read-back frame, as 0xRRGGBB values.
class Frame {
public:
    Frame();
    uint32_t at(int x, int y) const { return pixels_[static_cast<size_t>(y) * 640 + x] & RGB_MASK; }
    int Count(Region r, uint32_t rgb) const;
    int CountIf(Region r, bool (*match)(uint32_t rgb)) const;
    bool All(Region r, uint32_t rgb) const { return Count(r, rgb) == r.w * r.h; }
    uint32_t* data() { return pixels_.data(); }

private:
    std::vector<uint32_t> pixels_;
};

// Writes a PNG of the given size whose pixel (x, y) is argb(x, y).
bool WriteFixturePng(const std::string& path, int width, int height,
                     const std::function<uint32_t(int, int)>& argb);
// A solid-coloured PNG.
bool WriteSolidPng(const std::string& path, int width, int height, uint32_t argb);

// A window, the graphics device and the fonts for the whole test program; each
// test runs in a fresh empty working folder with empty texture slots and the
// game state at its start values.
class FrameTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Clears to `clear`, draws inside a scene, and reads the frame back.
    static Frame DrawInScene(uint32_t clear, const std::function<void()>& draw);
    // One DrawGame call, read back.
    static Frame DrawGameFrame();
    // Opaque stand-ins for the three game images, solid in the given colours.
    void WriteGameImages(uint32_t ground, uint32_t bar, uint32_t gate);

    TempDir dir_;
    std::string previousDir_;
    static PlatWindow* window_;
    static char textBuffer_[512];
};
