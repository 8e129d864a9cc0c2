// How a network session plays the designed game: where both machines start,
// how the two players' own records make one frame's record, and the one rule
// of the title screen in a session (it always starts VS 2P).
#pragma once

#include "game/frame_input.h"

// Fresh game state with the title's cursor on VS 2P; the same on both machines.
void StartSessionState();

// The host plays the left side with its own record, its pad standing in for
// the left side's keys; the joiner's left-side keys, Space and Enter, and its
// pad, play the right side. The joiner's mouse has no part: the right side
// has no mouse in the design.
FrameInput CombineSessionInputs(const FrameInput& host, const FrameInput& joiner);

// One frame of a session: on the title screen the menu's cursor keys are left
// out, so either player's Enter starts a VS 2P match; then the game's step.
void StepSessionFrame(const FrameInput& combined);
