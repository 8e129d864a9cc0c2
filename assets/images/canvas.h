// A small ARGB pixel canvas for drawing the game's images and saving them as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    int r, g, b;
};

// Pure white is the see-through colour of the game's images: parts meant to
// be opaque must never land on it exactly.
constexpr uint32_t SEE_THROUGH = 0xFFFFFFFF;

uint32_t Opaque(Rgb c);
// c scaled by factor (1 = unchanged), clamped, and kept off pure white.
Rgb Shade(Rgb c, double factor);
Rgb Mix(Rgb a, Rgb b, double t);
// A fixed pseudo-random value in [0, 1) for a pixel, for grain that is the same on every build.
double Grain(int x, int y, uint32_t seed);

// Even-odd rule for a closed polygon given as x, y pairs.
bool InsidePolygon(const std::vector<double>& points, double x, double y);

class Canvas {
public:
    Canvas(int width, int height, uint32_t fill);
    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    void set(int x, int y, uint32_t argb);
    void FillRect(int x, int y, int w, int h, uint32_t argb);
    // Hard-edged shapes: a pixel is inside when its centre is.
    void FillDisc(double cx, double cy, double radius, uint32_t argb, double yScale = 1.0);
    // yScale stretches the shape vertically (1: round).
    void FillRing(double cx, double cy, double inner, double outer, uint32_t argb, double yScale = 1.0);
    void FillPolygon(const std::vector<double>& points, uint32_t argb);
    // Writes the canvas as a 32-bit PNG with alpha; false on failure.
    bool SavePng(const std::string& path) const;

private:
    int width_;
    int height_;
    std::vector<uint32_t> pixels_;
};
