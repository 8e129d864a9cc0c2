// A scripted player for network tests and figures, in place of the devices.
#pragma once

#include <cstdint>

#include "game/frame_input.h"

// This side's record of a frame (frame 1 restarts the script from the seed).
// The host's scripted player drags with the mouse when mouse is set.
FrameInput ScriptedInput(uint32_t frame, uint32_t seed, bool isHost, bool mouse);
