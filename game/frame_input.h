// One frame's game input as a small fixed record: every key, button, stick
// direction and cursor position that the game's rules read, and nothing else.
// The frame step reads only this record, so a frame's input can come from the
// devices, from a replay file or from a network peer alike.
#pragma once

#include <cstdint>

// Bits of FrameInput::buttons: down in this frame.
enum : uint32_t {
    FI_UP = 1u << 0,
    FI_DOWN = 1u << 1,
    FI_LEFT = 1u << 2,
    FI_RIGHT = 1u << 3,
    FI_SPACE = 1u << 4,
    FI_RETURN = 1u << 5,
    FI_8 = 1u << 6,
    FI_K = 1u << 7,
    FI_U = 1u << 8,
    FI_O = 1u << 9,
    FI_SEMICOLON = 1u << 10,
    FI_COLON = 1u << 11,
    FI_MOUSE_LEFT = 1u << 12,
    FI_MOUSE_RIGHT = 1u << 13,
    FI_PAD_BUTTON0 = 1u << 14,
    FI_PAD_BUTTON1 = 1u << 15,
    // The first pad's stick past half-way (128 of 256) in each direction.
    FI_STICK_LEFT = 1u << 16,
    FI_STICK_RIGHT = 1u << 17,
    FI_STICK_UP = 1u << 18,
    FI_STICK_DOWN = 1u << 19,
};
constexpr int FRAME_INPUT_BITS = 20;
constexpr uint32_t FI_ALL = (1u << FRAME_INPUT_BITS) - 1;

struct FrameInput {
    uint32_t buttons;
    // The cursor only counts while the left mouse button drags a paddle, so
    // it is kept as 0, 0 while that button is up: the stream then changes
    // only when the player does something the game can notice.
    uint16_t cursorX;
    uint16_t cursorY;

    bool operator==(const FrameInput&) const = default;
};

// This frame's record and the previous frame's: a fresh press is down in the
// first and not in the second.
extern FrameInput g_frameInput;
extern FrameInput g_frameInputPrev;

// The record of the device state arrays: this frame's, or (previous) the copy
// the devices keep of the last frame's.
FrameInput ReadFrameInput(bool previous);
// Both records from the device arrays: the local player's frame.
void GatherFrameInput();

inline bool InputDown(uint32_t bit)
{
    return (g_frameInput.buttons & bit) != 0;
}
inline bool InputPressed(uint32_t bit)
{
    return (g_frameInput.buttons & bit) != 0 && (g_frameInputPrev.buttons & bit) == 0;
}

// One frame of the game on the given record; the record of the last step
// becomes the previous one. Replays and network sessions step the game so.
void StepGame(const FrameInput& input);

// A frame driver takes UpdateGame's place after the device poll: it finds the
// frame's input elsewhere (a replay, a peer) and calls StepGame. Null gives
// the local step back.
using FrameDriver = void (*)();
void SetFrameDriver(FrameDriver driver);
