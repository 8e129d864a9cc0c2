// Draws the game's images and its desktop icon.
// Usage: make_images <image folder> <icon file> [<size> <icon file>]...
#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "canvas.h"

namespace {

// The ground is drawn 384 rows tall and shown 360 rows tall: shapes are
// stretched by this much so they look round on screen.
constexpr double GROUND_STRETCH = 384.0 / 360.0;
// Image row of the playing area's middle (screen row 290 of the 120..480 quad).
constexpr double GROUND_MIDDLE = (290 - 120) * GROUND_STRETCH;

const Rgb RINK_RED{168, 30, 46};
const Rgb RINK_BLUE{26, 60, 156};
const Rgb LINE_LIGHT{232, 234, 242};
const Rgb BOLT_YELLOW{246, 206, 64};
const Rgb STEEL{170, 174, 188};

std::vector<double> BoltAround(double cx, double cy, double scale)
{
    const double shape[] = {6, -44, -18, 4, -3, 4, -14, 44, 18, -6, 3, -6};
    std::vector<double> points;
    for (size_t i = 0; i < std::size(shape); i += 2) {
        points.push_back(cx + shape[i] * scale);
        points.push_back(cy + shape[i + 1] * scale);
    }
    return points;
}

void PaintRinkSurface(Canvas& c)
{
    for (int y = 0; y < c.height(); ++y) {
        for (int x = 0; x < c.width(); ++x) {
            bool redSide = x < c.width() / 2;
            double edge = std::abs(x + 0.5 - c.width() / 2.0) / (c.width() / 2.0);
            double factor = 1.10 - 0.28 * edge * edge;          // brighter toward the middle
            factor *= ((x + y) / 28) % 2 == 0 ? 1.025 : 1.0;    // faint diagonal sheen
            factor *= 0.97 + 0.06 * Grain(x, y, 7);             // ice grain
            c.set(x, y, Opaque(Shade(redSide ? RINK_RED : RINK_BLUE, factor)));
        }
    }
}

void PaintRinkMarkings(Canvas& c)
{
    const int w = c.width();
    const double mid = GROUND_MIDDLE, s = GROUND_STRETCH;
    // Side lines just inside the bars, and the two zone lines.
    c.FillRect(0, 10, w, 3, Opaque(LINE_LIGHT));
    c.FillRect(0, 350, w, 3, Opaque(LINE_LIGHT));
    c.FillRect(198, 13, 5, 337, Opaque(Shade(RINK_RED, 0.7)));
    c.FillRect(437, 13, 5, 337, Opaque(Shade(RINK_BLUE, 0.7)));
    // Goal creases at both ends, tinted lighter inside.
    c.FillDisc(0, mid, 86, Opaque(Shade(RINK_RED, 1.25)), s);
    c.FillDisc(w, mid, 86, Opaque(Shade(RINK_BLUE, 1.35)), s);
    c.FillRing(0, mid, 83, 87, Opaque(LINE_LIGHT), s);
    c.FillRing(w, mid, 83, 87, Opaque(LINE_LIGHT), s);
    // Face-off spots.
    for (double x : {120.0, 520.0})
        for (double y : {mid - 100 * s, mid + 100 * s})
            c.FillDisc(x, y, 9, Opaque(Shade(x < w / 2 ? RINK_RED : RINK_BLUE, 0.6)), s);
    // The centre: a see-through line where the two halves meet, a ring and a bolt.
    c.FillRect(w / 2 - 2, 13, 4, 337, SEE_THROUGH);
    c.FillRing(w / 2.0, mid, 54, 58, Opaque(LINE_LIGHT), s);
    c.FillPolygon(BoltAround(w / 2.0, mid, 0.95 * s), Opaque(BOLT_YELLOW));
}

Canvas MakeGround()
{
    Canvas c(640, 384, 0);
    PaintRinkSurface(c);
    PaintRinkMarkings(c);
    return c;
}

Canvas MakeBar()
{
    Canvas c(640, 24, 0);
    for (int y = 0; y < c.height(); ++y) {
        Rgb row = Mix(Rgb{214, 218, 230}, Rgb{62, 66, 84}, y / 23.0);
        if (y == 2)
            row = Rgb{242, 244, 250};
        if (y >= 22)
            row = Rgb{34, 36, 48};
        if (y == 11 || y == 12)
            row = Rgb{70, 196, 250};  // the live wire along the rail
        for (int x = 0; x < c.width(); ++x)
            c.set(x, y, Opaque(Shade(row, 0.96 + 0.06 * Grain(x, y, 3))));
    }
    for (int x = 40; x < c.width(); x += 80) {
        c.FillDisc(x, 12, 6, Opaque(Rgb{44, 46, 58}));
        c.FillDisc(x, 12, 3.5, Opaque(BOLT_YELLOW));
    }
    return c;
}

// Steel shaded as if lit from the upper left.
uint32_t SteelAt(double nx, double ny)
{
    double light = 0.82 + 0.30 * (-nx - ny) / 2.0;
    return Opaque(Shade(STEEL, light));
}

void PaintChainLinks(Canvas& c)
{
    constexpr double PITCH = 28, CX = 16;
    // Links seen edge-on first: the face-on rings are threaded over them.
    for (double cy = 0; cy < c.height() + PITCH; cy += PITCH)
        for (int y = static_cast<int>(cy) - 13; y < cy + 13; ++y)
            for (int x = 13; x < 19; ++x)
                c.set(x, y, SteelAt((x + 0.5 - CX) / 3.0, 0.0));
    for (double cy = PITCH / 2; cy < c.height() + PITCH; cy += PITCH) {
        for (int y = static_cast<int>(cy) - 12; y <= cy + 12; ++y) {
            for (int x = 0; x < c.width(); ++x) {
                double dx = x + 0.5 - CX, dy = y + 0.5 - cy;
                double outer = std::hypot(dx / 10.5, dy / 11.5), inner = std::hypot(dx / 4.0, dy / 5.5);
                if (outer < 1.0 && inner >= 1.0)
                    c.set(x, y, SteelAt(dx / 10.5, dy / 11.5));
            }
        }
    }
}

// A darker rim where the metal meets the see-through background.
void OutlineChain(Canvas& c)
{
    Canvas before = c;
    for (int y = 0; y < c.height(); ++y) {
        for (int x = 0; x < c.width(); ++x) {
            if (before.at(x, y) == SEE_THROUGH)
                continue;
            bool rim = false;
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                int nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < c.width() && ny < c.height() && before.at(nx, ny) == SEE_THROUGH)
                    rim = true;
            }
            if (rim)
                c.set(x, y, Opaque(Rgb{58, 60, 72}));
        }
    }
}

Canvas MakeChain()
{
    Canvas c(32, 263, SEE_THROUGH);
    PaintChainLinks(c);
    OutlineChain(c);
    return c;
}

// The icon has real transparency and smooth edges: each pixel averages 4 x 4 samples.
uint32_t IconSample(double x, double y)
{
    const double size = 256, margin = 12, corner = 48;
    double qx = std::max(std::abs(x - size / 2) - (size / 2 - margin - corner), 0.0);
    double qy = std::max(std::abs(y - size / 2) - (size / 2 - margin - corner), 0.0);
    if (std::hypot(qx, qy) > corner)
        return 0;
    static const std::vector<double> bolt = BoltAround(128, 128, 2.3);
    if (InsidePolygon(bolt, x, y))
        return Opaque(BOLT_YELLOW);
    double fromCentre = std::hypot(x - 128, y - 128);
    if (fromCentre > 84 && fromCentre < 92)
        return Opaque(LINE_LIGHT);
    Rgb side = x + (y - 128) * 0.35 < 128 ? RINK_RED : RINK_BLUE;
    return Opaque(Shade(side, 1.15 - 0.35 * fromCentre / 180));
}

// size x size pixels; each pixel averages the samples of its share of the
// 256-unit design, 4 x 4 of them at 256 pixels and more when smaller.
Canvas MakeIcon(int size)
{
    const int samples = 4 * 256 / size;
    const double step = 256.0 / size / samples;
    Canvas c(size, size, 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double a = 0, r = 0, g = 0, b = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    uint32_t p = IconSample((x * samples + sx + 0.5) * step, (y * samples + sy + 0.5) * step);
                    double pa = (p >> 24) / 255.0;
                    a += pa;
                    r += pa * ((p >> 16) & 0xFF);
                    g += pa * ((p >> 8) & 0xFF);
                    b += pa * (p & 0xFF);
                }
            }
            if (a > 0)
                c.set(x, y, static_cast<uint32_t>(std::lround(a / (samples * samples) * 255)) << 24 |
                                static_cast<uint32_t>(std::lround(r / a)) << 16 |
                                static_cast<uint32_t>(std::lround(g / a)) << 8 | static_cast<uint32_t>(std::lround(b / a)));
        }
    }
    return c;
}

bool Save(const Canvas& canvas, const std::string& path)
{
    if (canvas.SavePng(path))
        return true;
    std::fprintf(stderr, "make_images: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: make_images <image folder> <icon file> [<size> <icon file>]...\n");
        return 2;
    }
    std::string folder = argv[1];
    bool ok = Save(MakeGround(), folder + "/red_and_blue_ground.png");
    ok = Save(MakeBar(), folder + "/hockey_bar.png") && ok;
    ok = Save(MakeChain(), folder + "/cheen.png") && ok;
    ok = Save(MakeIcon(256), argv[2]) && ok;
    // Smaller icons for desktops and the window, drawn at their own size.
    for (int n = 3; n + 1 < argc; n += 2) {
        int size = std::atoi(argv[n]);
        if (size < 8 || size > 256) {
            std::fprintf(stderr, "make_images: unsupported icon size %s\n", argv[n]);
            return 2;
        }
        ok = Save(MakeIcon(size), argv[n + 1]) && ok;
    }
    return ok ? 0 : 1;
}
