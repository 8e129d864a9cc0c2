/*
 * Colour helpers build opaque ARGB values and keep shaded colours off the see-through pure white,
 * and Grain hashes a pixel position and seed into a repeatable value. A Canvas holds its pixels
 * row by row in one vector of ARGB words. Every fill method writes through set, which drops pixels
 * outside the canvas, so shapes may run over the edges. SavePng hands that same buffer to SDL,
 * which reads it in place.
 */
#include "canvas.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>

uint32_t Opaque(Rgb c)
{
    return 0xFF000000u | static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 |
           static_cast<uint32_t>(c.b);
}

Rgb Shade(Rgb c, double factor)
{
    auto channel = [factor](int v) { return std::clamp(static_cast<int>(std::lround(v * factor)), 0, 255); };
    Rgb out{channel(c.r), channel(c.g), channel(c.b)};
    // Pure white is reserved for see-through pixels, so a colour that clamps to it is nudged:
    // {250, 250, 250} at 1.1 rounds to 275 per channel, clamps to 255, and comes out {255, 255,
    // 254}.
    if (out.r == 255 && out.g == 255 && out.b == 255)
        out.b = 254;
    return out;
}

Rgb Mix(Rgb a, Rgb b, double t)
{
    auto channel = [t](int u, int v) { return static_cast<int>(std::lround(u + (v - u) * t)); };
    // Mix rounds but does not clamp; passing the result through Shade at 1.0 adds the clamping and
    // the step off white.
    return Shade(Rgb{channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)}, 1.0);
}

double Grain(int x, int y, uint32_t seed)
{
    // Unsigned arithmetic wraps, so the mixing never overflows; the low 24 bits divided by 2^24
    // fall in [0, 1).
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFFF) / static_cast<double>(0x1000000);
}

bool InsidePolygon(const std::vector<double>& points, double x, double y)
{
    size_t corners = points.size() / 2;
    bool inside = false;
    // j trails i and starts at the last corner, so the closing edge from the last point back to
    // the first is tested too. An edge counts when it straddles y, which also keeps yj - yi from
    // being zero, and when it crosses the row to the right of x.
    for (size_t i = 0, j = corners - 1; i < corners; j = i++) {
        double xi = points[2 * i], yi = points[2 * i + 1];
        double xj = points[2 * j], yj = points[2 * j + 1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

Canvas::Canvas(int width, int height, uint32_t fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill)
{
}

void Canvas::set(int x, int y, uint32_t argb)
{
    if (x >= 0 && y >= 0 && x < width_ && y < height_)
        pixels_[static_cast<size_t>(y) * width_ + x] = argb;
}

void Canvas::FillRect(int x, int y, int w, int h, uint32_t argb)
{
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            set(i, j, argb);
}

void Canvas::FillDisc(double cx, double cy, double radius, uint32_t argb, double yScale)
{
    // An inner radius of -1 lets every distance pass the inner test, so the ring becomes a full
    // disc.
    FillRing(cx, cy, -1.0, radius, argb, yScale);
}

void Canvas::FillRing(double cx, double cy, double inner, double outer, uint32_t argb, double yScale)
{
    int x0 = static_cast<int>(std::floor(cx - outer)), x1 = static_cast<int>(std::ceil(cx + outer));
    int y0 = static_cast<int>(std::floor(cy - outer * yScale)), y1 = static_cast<int>(std::ceil(cy + outer * yScale));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            // The pixel centre's vertical offset is divided by yScale, so the shape covers outer *
            // yScale rows above and below cy.
            double d = std::hypot(x + 0.5 - cx, (y + 0.5 - cy) / yScale);
            if (d < outer && d >= inner)
                set(x, y, argb);
        }
    }
}

void Canvas::FillPolygon(const std::vector<double>& points, uint32_t argb)
{
    // Every pixel of the canvas is tested against every edge, whatever the polygon's size.
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if (InsidePolygon(points, x + 0.5, y + 0.5))
                set(x, y, argb);
}

bool Canvas::SavePng(const std::string& path) const
{
    // The surface borrows pixels_ without copying, with a row pitch of width * 4 bytes; the
    // const_cast only suits SDL's signature, since saving reads the pixels.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(pixels_.data()), width_, height_, 32, width_ * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return false;
    bool saved = IMG_SavePNG(surface, path.c_str()) == 0;
    SDL_FreeSurface(surface);
    return saved;
}
