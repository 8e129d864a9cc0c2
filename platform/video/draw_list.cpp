/*
 * Records draw calls into fixed arrays and compares two frames' lists to find what must be
 * redrawn. Add hashes each call and copies its data into the list's store. PlatDiffDrawLists
 * matches the next frame's calls in order against a short window of the shown frame via Same. It
 * feeds the bounds of every unmatched call, old or new, to PlatDamage, which merges touching
 * rectangles.
 */
#include "platform/video/draw_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint64_t HASH_START = 0xcbf29ce484222325ull;  // FNV-1a
constexpr uint64_t HASH_PRIME = 0x100000001b3ull;

uint64_t HashBytes(uint64_t hash, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * HASH_PRIME;
    return hash;
}

// Covers kind, object, colour, rect and data but neither the data offset nor the bounds, so the
// same call recorded at another store position hashes alike.
uint64_t HashOf(const PlatDrawCall& call, const void* data, size_t size)
{
    uint64_t hash = HASH_START;
    hash = HashBytes(hash, &call.kind, sizeof call.kind);
    hash = HashBytes(hash, &call.object, sizeof call.object);
    hash = HashBytes(hash, &call.colour, sizeof call.colour);
    hash = HashBytes(hash, call.rect, sizeof call.rect);
    return HashBytes(hash, data, size);
}

// Inclusive comparisons: rectangles that only share an edge, like [0,10) and [10,20), also count
// as touching, so Add merges them.
bool Touch(const PlatRect& a, const PlatRect& b)
{
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

PlatRect Union(const PlatRect& a, const PlatRect& b)
{
    return PlatRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// How far ahead in the shown frame a call is looked for: enough for a text or
// two that appear or vanish, while a frame of n calls stays O(n) to compare.
constexpr int MATCH_WINDOW = 8;

}  // namespace

bool PlatDrawList::Add(PlatDrawCall call, const void* data, size_t size)
{
    if (count_ >= MAX_CALLS || size > STORE_BYTES - storeUsed_)
        return false;
    call.dataOffset = static_cast<uint32_t>(storeUsed_);
    call.dataLength = static_cast<uint32_t>(size);
    call.hash = HashOf(call, data, size);
    if (size > 0)
        std::memcpy(store_ + storeUsed_, data, size);
    storeUsed_ += (size + 7) & ~size_t{7};  // keeps every call's data 8-byte aligned
    // Rounding can step past the end: with 16380 bytes used, a 4-byte call fits and rounds to
    // 16388, which is clamped to 16384 so later checks see no room.
    storeUsed_ = std::min(storeUsed_, STORE_BYTES);
    calls_[count_++] = call;
    return true;
}

void PlatDrawList::CopyFrom(const PlatDrawList& other)
{
    if (&other == this)
        return;
    std::copy(other.calls_, other.calls_ + other.count_, calls_);
    std::memcpy(store_, other.store_, other.storeUsed_);
    count_ = other.count_;
    storeUsed_ = other.storeUsed_;
}

bool PlatDrawList::Same(const PlatDrawList& a, const PlatDrawCall& callA, const PlatDrawList& b,
                        const PlatDrawCall& callB)
{
    // The hash rejects most differing calls cheaply; fields and data bytes are still compared
    // because equal hashes do not prove equal calls. Bounds are compared too, though they are not
    // hashed.
    return callA.hash == callB.hash && callA.kind == callB.kind && callA.object == callB.object &&
           callA.colour == callB.colour && std::memcmp(callA.rect, callB.rect, sizeof callA.rect) == 0 &&
           callA.bounds.x0 == callB.bounds.x0 && callA.bounds.y0 == callB.bounds.y0 &&
           callA.bounds.x1 == callB.bounds.x1 && callA.bounds.y1 == callB.bounds.y1 &&
           callA.dataLength == callB.dataLength &&
           std::memcmp(a.Data(callA), b.Data(callB), callA.dataLength) == 0;
}

void PlatDamage::Add(const PlatRect& rect)
{
    if (full_ || rect.Empty())
        return;
    PlatRect merged = rect;
    // Whatever the new area touches joins it; the grown area may touch more.
    for (bool grew = true; grew;) {
        grew = false;
        for (int i = 0; i < count_; ++i) {
            if (Touch(rects_[i], merged)) {
                merged = Union(merged, rects_[i]);
                rects_[i] = rects_[--count_];
                grew = true;
                break;
            }
        }
    }
    // With all slots taken, the new area absorbs every rectangle and leaves one bounding box, so
    // count_ never exceeds MAX_RECTS.
    if (count_ == MAX_RECTS) {
        for (int i = 0; i < count_; ++i)
            merged = Union(merged, rects_[i]);
        count_ = 0;
    }
    rects_[count_++] = merged;
}

void PlatDamage::Merge(const PlatDamage& other)
{
    if (other.full_)
        full_ = true;
    for (int i = 0; i < other.count_; ++i)
        Add(other.rects_[i]);
}

void PlatDiffDrawLists(const PlatDrawList& shown, const PlatDrawList& next, PlatDamage* damage)
{
    // Matches are taken in order, so matched calls keep their order in both
    // frames: outside the damage every pixel sees the same calls in turn.
    int j = 0;
    for (int i = 0; i < next.Count(); ++i) {
        const PlatDrawCall& call = next.At(i);
        int found = -1;
        for (int k = j; k < shown.Count() && k < j + MATCH_WINDOW; ++k) {
            if (PlatDrawList::Same(next, call, shown, shown.At(k))) {
                found = k;
                break;
            }
        }
        if (found < 0) {
            damage->Add(call.bounds);
            continue;
        }
        // Shown calls skipped to reach the match damage their old areas. E.g. with shown A B C and
        // next A C, C matches at index 2, so B's bounds are added and j becomes 3.
        for (; j < found; ++j)
            damage->Add(shown.At(j).bounds);
        j = found + 1;
    }
    // Shown calls left after the last match have no counterpart in the next frame, so their old
    // areas are damaged.
    for (; j < shown.Count(); ++j)
        damage->Add(shown.At(j).bounds);
}

PlatRect PlatClipRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int width, int height)
{
    PlatRect rect;
    rect.x0 = static_cast<int>(std::clamp<int64_t>(x0, 0, width));
    rect.y0 = static_cast<int>(std::clamp<int64_t>(y0, 0, height));
    rect.x1 = static_cast<int>(std::clamp<int64_t>(x1, 0, width));
    rect.y1 = static_cast<int>(std::clamp<int64_t>(y1, 0, height));
    // A rectangle lying wholly off the buffer clamps to zero width or height and becomes the
    // all-zero rectangle; e.g. x0 -5 and x1 3 on a width of 10 give [0, 3).
    if (rect.Empty())
        return PlatRect{};
    return rect;
}

PlatRect PlatStripBounds(const PlatVertex* vertices, int count, int width, int height)
{
    // Fewer than three vertices form no triangle, so the strip touches nothing.
    if (count < 3)
        return PlatRect{};
    float minX = vertices[0].x, maxX = minX, minY = vertices[0].y, maxY = minY;
    for (int i = 1; i < count; ++i) {
        minX = std::min(minX, vertices[i].x);
        maxX = std::max(maxX, vertices[i].x);
        minY = std::min(minY, vertices[i].y);
        maxY = std::max(maxY, vertices[i].y);
    }
    // A strip with a coordinate that is not a number may touch anything.
    if (!(std::isfinite(minX) && std::isfinite(maxX) && std::isfinite(minY) && std::isfinite(maxY)))
        return PlatClipRect(0, 0, width, height, width, height);
    // Clamped as floats first: a coordinate far off the screen must not
    // overflow the conversion.
    auto edge = [](float value, int limit) {
        return static_cast<int64_t>(std::clamp(value, -1.0f, static_cast<float>(limit) + 1.0f));
    };
    // E.g. x from 2.3 to 7.6 floors to 2 and ceils to 8, giving [1, 9) before clipping.
    return PlatClipRect(edge(std::floor(minX), width) - 1, edge(std::floor(minY), height) - 1,
                        edge(std::ceil(maxX), width) + 1, edge(std::ceil(maxY), height) + 1, width, height);
}
