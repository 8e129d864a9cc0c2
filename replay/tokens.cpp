/*
 * Implements the coding that writer and reader share: version 2's one-byte step tokens,
 * little-endian header numbers, and the cursor prediction that both must advance on the same
 * frames.
 */
#include "replay/tokens.h"

#include "replay/replay.h"

namespace replay {

bool StepToken(int16_t dx, int16_t dy, uint8_t* token)
{
    // 0, 0 is refused because it is a run of one; dx 1, dy 0 gives index 85, past the centre 84,
    // so the token is 0x58 + 84 = 0xAC.
    if ((dx == 0 && dy == 0) || dx < -STEP_REACH || dx > STEP_REACH || dy < -STEP_REACH || dy > STEP_REACH)
        return false;
    int index = (dy + STEP_REACH) * STEP_SIDE + dx + STEP_REACH;
    *token = static_cast<uint8_t>(TOKENS.step + index - (index > STEP_CENTRE ? 1 : 0));
    return true;
}

void StepOffset(uint8_t token, uint16_t* dx, uint16_t* dy)
{
    // token must be at least TOKENS.step or index is negative; indices from the centre up skip the
    // left-out 0, 0.
    int index = token - TOKENS.step;
    if (index >= STEP_CENTRE)
        ++index;
    *dx = static_cast<uint16_t>(index % STEP_SIDE - STEP_REACH);
    *dy = static_cast<uint16_t>(index / STEP_SIDE - STEP_REACH);
}

void PutU16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t GetU16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

uint32_t GetU32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace replay

void ReplayCursorPrediction::Predict(uint32_t buttons, uint16_t* x, uint16_t* y) const
{
    // Up gives 0, 0; just pressed gives the last position; held gives the last position plus the
    // last move, wrapping at 16 bits.
    if (!(buttons & FI_MOUSE_LEFT)) {
        *x = *y = 0;
    } else if ((buttons ^ last.buttons) & FI_MOUSE_LEFT) {
        // Just pressed: the cursor jumps in from 0, 0, and no move is known.
        *x = last.cursorX;
        *y = last.cursorY;
    } else {
        *x = static_cast<uint16_t>(last.cursorX + moveX);
        *y = static_cast<uint16_t>(last.cursorY + moveY);
    }
}

void ReplayCursorPrediction::Advance(const FrameInput& input)
{
    // A press or release of the left button zeroes the move.
    bool held = ((input.buttons ^ last.buttons) & FI_MOUSE_LEFT) == 0;
    moveX = held ? static_cast<uint16_t>(input.cursorX - last.cursorX) : 0;
    moveY = held ? static_cast<uint16_t>(input.cursorY - last.cursorY) : 0;
    last = input;
}
