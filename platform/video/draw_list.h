// A frame's drawing calls, kept so that the next frame redraws only what
// changed: each call with the screen area it may touch, compared call by call
// with the frame the back buffer holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/video/vertex.h"

// A half-open pixel rectangle [x0, x1) x [y0, y1) on the back buffer.
struct PlatRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool Empty() const { return x0 >= x1 || y0 >= y1; }
    bool Intersects(const PlatRect& other) const
    {
        return x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1;
    }
};

enum class PlatDrawKind : uint8_t {
    Clear,  // the whole back buffer in one colour
    Strip,  // a triangle strip with the texture bound at the time
    Text,   // a text clipped to its rectangle
};

struct PlatDrawCall {
    PlatDrawKind kind = PlatDrawKind::Clear;
    const void* object = nullptr;  // the texture or the font
    uint32_t colour = 0;           // the clear colour or the text's ARGB
    int rect[4] = {};              // the text's left, top, right, bottom
    uint32_t dataOffset = 0;       // vertices or text bytes in the list's store
    uint32_t dataLength = 0;
    uint64_t hash = 0;             // of everything above but the offset, and of the data
    PlatRect bounds;               // where it may draw, clipped to the back buffer
};

// Fixed room, so that recording a frame never touches the heap. A frame that
// needs more is drawn straight away instead (see render.cpp).
class PlatDrawList {
public:
    static constexpr int MAX_CALLS = 128;
    static constexpr size_t STORE_BYTES = 16384;

    void Reset()
    {
        count_ = 0;
        storeUsed_ = 0;
    }
    int Count() const { return count_; }
    const PlatDrawCall& At(int i) const { return calls_[i]; }
    const unsigned char* Data(const PlatDrawCall& call) const { return store_ + call.dataOffset; }

    // False (and the list unchanged) when the call or its data does not fit.
    bool Add(PlatDrawCall call, const void* data, size_t size);
    // Makes this list a copy of `other`, copying only the part in use.
    void CopyFrom(const PlatDrawList& other);
    // Whether two calls, each of its own list, draw the very same thing.
    static bool Same(const PlatDrawList& a, const PlatDrawCall& callA, const PlatDrawList& b,
                     const PlatDrawCall& callB);

private:
    PlatDrawCall calls_[MAX_CALLS];
    int count_ = 0;
    alignas(8) unsigned char store_[STORE_BYTES];
    size_t storeUsed_ = 0;
};

// Where the back buffer must be redrawn and the window updated: a few
// rectangles, or the whole frame.
class PlatDamage {
public:
    static constexpr int MAX_RECTS = 16;

    void Clear()
    {
        count_ = 0;
        full_ = false;
    }
    void SetFull() { full_ = true; }
    bool Full() const { return full_; }
    bool Any() const { return full_ || count_ > 0; }
    int Count() const { return count_; }
    const PlatRect& At(int i) const { return rects_[i]; }
    // Adds an area; overlapping or touching areas merge, and past MAX_RECTS
    // everything merges into one bounding rectangle.
    void Add(const PlatRect& rect);
    void Merge(const PlatDamage& other);

private:
    PlatRect rects_[MAX_RECTS];
    int count_ = 0;
    bool full_ = false;
};

// The areas where `next` may differ from `shown`: the old and new places of
// every call that is not matched, in order, by an identical call of the other
// frame. Outside them, both frames draw the same calls in the same order.
void PlatDiffDrawLists(const PlatDrawList& shown, const PlatDrawList& next, PlatDamage* damage);

// The rectangle a strip may touch: its vertices' bounding box, a pixel wider
// on each side for the rasteriser's rounding, clipped to width x height.
PlatRect PlatStripBounds(const PlatVertex* vertices, int count, int width, int height);
PlatRect PlatClipRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int width, int height);
