// The soft-knee peak limiter at the end of the mix: the music and the
// effects are summed at 32 bits and brought under full scale here, so that
// music plus any effect never clips.
//
// A limiter rather than lower mix levels: the sum reaches full scale only
// now and then (the goal sound over a loud bar of the match song), and
// lowering every level for that would make the whole game quieter and change
// its balance. Below the knee (2 dB under full scale) the sound passes
// through untouched, delayed by the look-ahead; within the knee the gain goes
// down by at most 1 dB; above it the output is held at 1 dB under full scale.
#pragma once

#include <cstdint>

// Look-ahead, frames: the gain is brought down over this span before a peak
// arrives, so that it never needs to jump (1.3 ms at 48 kHz; the sound is
// delayed by one frame less).
constexpr int LIMITER_LOOKAHEAD = 64;

struct PeakLimiter {
    double release = 0;        // per-frame approach of the gain back to 1
    int32_t delay[LIMITER_LOOKAHEAD * 2] = {};
    int delayAt = 0;
    // The lowest target gain of the last LIMITER_LOOKAHEAD frames, as a queue of
    // rising gains with the frame each was asked for (only gains under 1).
    float lowGain[LIMITER_LOOKAHEAD] = {};
    int64_t lowFrame[LIMITER_LOOKAHEAD] = {};
    int lowFirst = 0;
    int lowCount = 0;
    double held = 1.0;        // the target after release
    double ramp[LIMITER_LOOKAHEAD] = {};  // the last targets, averaged into the applied gain
    double rampSum = LIMITER_LOOKAHEAD;
    int64_t frame = 0;
    int64_t unityFrames = LIMITER_LOOKAHEAD;  // frames the target has been 1 in a row
    int64_t silentFrames = LIMITER_LOOKAHEAD; // frames of silence in a row
};

// Resets to silence at `rate` frames a second.
void LimiterStart(PeakLimiter& limiter, int32_t rate);
// Sums `a` (all `frames`) and `b` (its first `bFrames`, none when null),
// interleaved stereo, and writes the limited result to `out`, which may be `a`
// (never `b`).
void LimiterRun(PeakLimiter& limiter, const int16_t* a, const int16_t* b, int bFrames, int16_t* out, int frames);
// The look-ahead holds nothing but silence: with silent input the output stays silent.
bool LimiterDrained(const PeakLimiter& limiter);
// The largest output sample the limiter lets through.
int32_t LimiterCeiling();
