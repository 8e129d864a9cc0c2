// The coding that the replay writer and reader share: the magic, where each
// format version's tokens lie, numbers and byte order, and the small cursor
// steps of version 2. docs/replay-format.md describes the bytes.
#pragma once

#include <cstdint>

#include "game/frame_input.h"

namespace replay {

constexpr char MAGIC[8] = {'V', 'O', 'L', 'T', 'R', 'P', 'L', 'Y'};

// Both versions flip record bits with the lowest token values.
constexpr uint8_t TOKEN_TOGGLE_LAST = FRAME_INPUT_BITS - 1;  // 0x00..: flip that bit
constexpr uint32_t SHORT_RUN_MAX = 64;

// Where one version's tokens lie. Both share their meanings; they differ in
// the values, in how wide a cursor number may be, and in what the cursor
// token does.
struct TokenSet {
    uint8_t cursor;    // followed by dx, dy
    uint8_t run;       // followed by a count
    uint8_t checksum;  // followed by a checksum
    uint8_t end;       // followed by a count and a checksum
    uint8_t shortRun;  // shortRun..: 1..SHORT_RUN_MAX frames
    uint16_t step;     // step..0xFF: one frame, a small offset; 0x100: none
    // The widest zig-zagged cursor number, and the fault of a wider one.
    uint32_t cursorWidest;
    const char* cursorTooWide;
    // Version 2 codes a frame's cursor off its prediction and the cursor
    // token makes that frame; version 1 moves the current cursor.
    bool predicted;
};

// The first version: cursor moves as plain differences (16 bits either way),
// nothing packed.
constexpr TokenSet FIRST_VERSION_TOKENS = {
    .cursor = 0x61,
    .run = 0x60,
    .checksum = 0x62,
    .end = 0x63,
    .shortRun = 0x20,
    .step = 0x100,
    .cursorWidest = 0x1FFFF,
    .cursorTooWide = "cursor move out of range",
    .predicted = false,
};

// Version 2. A frame whose cursor is off the prediction by at most
// STEP_REACH each way is one byte, so that a moving cursor costs a byte a
// frame before deflate, and deflate finds the common small offsets.
constexpr TokenSet TOKENS = {
    .cursor = 0x14,
    .run = 0x15,
    .checksum = 0x16,
    .end = 0x17,
    .shortRun = 0x18,
    .step = 0x58,
    .cursorWidest = 0xFFFF,
    .cursorTooWide = "cursor offset out of range",
    .predicted = true,
};
constexpr int STEP_REACH = 6;
constexpr int STEP_SIDE = 2 * STEP_REACH + 1;
// The offset 0, 0 is a run of one frame, so the square leaves it out.
constexpr int STEP_CENTRE = STEP_REACH * STEP_SIDE + STEP_REACH;
static_assert(TOKEN_TOGGLE_LAST + 1 == TOKENS.cursor);
static_assert(TOKENS.shortRun + SHORT_RUN_MAX == TOKENS.step);
static_assert(TOKENS.step + STEP_SIDE * STEP_SIDE - 1 == 0x100, "the square fills the last token values");

inline uint32_t ZigZag(int32_t value)
{
    return (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31);
}

inline int32_t UnZigZag(uint32_t value)
{
    return static_cast<int32_t>(value >> 1) ^ -static_cast<int32_t>(value & 1);
}

// The difference of two cursor coordinates, wrapping at 16 bits.
inline int16_t Offset(uint16_t to, uint16_t from)
{
    return static_cast<int16_t>(static_cast<uint16_t>(to - from));
}

// A small offset's one-byte token; false when it is out of the square's reach
// (or 0, 0, which the square leaves out).
bool StepToken(int16_t dx, int16_t dy, uint8_t* token);
// The offset a step token (TOKENS.step or above) stands for.
void StepOffset(uint8_t token, uint16_t* dx, uint16_t* dy);

void PutU16(uint8_t* at, uint16_t value);
void PutU32(uint8_t* at, uint32_t value);
uint16_t GetU16(const uint8_t* at);
uint32_t GetU32(const uint8_t* at);

}  // namespace replay
