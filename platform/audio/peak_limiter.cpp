#include "platform/audio/peak_limiter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace {

constexpr double FULL_SCALE = 32768.0;
constexpr double THRESHOLD_DB = -1.0;
constexpr double KNEE_DB = 2.0;
constexpr double RELEASE_SECONDS = 0.08;
// Below this no gain is asked for: 2 dB under full scale.
const int32_t KNEE_START = static_cast<int32_t>(FULL_SCALE * std::pow(10.0, (THRESHOLD_DB - KNEE_DB / 2) / 20.0));

const int32_t CEILING = static_cast<int32_t>(FULL_SCALE * std::pow(10.0, THRESHOLD_DB / 20.0));

// The gain that brings a peak of `peak` onto the knee's curve.
float GainFor(int32_t peak)
{
    if (peak <= KNEE_START)
        return 1.0f;
    double in = 20.0 * std::log10(peak / FULL_SCALE);
    double over = in - THRESHOLD_DB + KNEE_DB / 2;
    double out = over < KNEE_DB ? in - over * over / (2 * KNEE_DB) : THRESHOLD_DB;
    return static_cast<float>(std::pow(10.0, (out - in) / 20.0));
}

// The lowest target of the look-ahead window, after the frame's own.
float LowestTarget(PeakLimiter& l, float target)
{
    int64_t oldest = l.frame - LIMITER_LOOKAHEAD + 1;
    while (l.lowCount > 0 && l.lowFrame[l.lowFirst] < oldest) {
        l.lowFirst = (l.lowFirst + 1) % LIMITER_LOOKAHEAD;
        --l.lowCount;
    }
    if (target < 1.0f) {
        while (l.lowCount > 0 && l.lowGain[(l.lowFirst + l.lowCount - 1) % LIMITER_LOOKAHEAD] >= target)
            --l.lowCount;
        int at = (l.lowFirst + l.lowCount) % LIMITER_LOOKAHEAD;
        l.lowGain[at] = target;
        l.lowFrame[at] = l.frame;
        ++l.lowCount;
    }
    return l.lowCount > 0 ? l.lowGain[l.lowFirst] : 1.0f;
}

// The gain for the frame leaving the delay now. Every target averaged into it
// is at most the lowest target of a window that holds that frame, so the
// gain is never above what the frame itself needs, and it moves down over the
// look-ahead as a ramp rather than a step.
float Gain(PeakLimiter& l, float target)
{
    float lowest = LowestTarget(l, target);
    l.held = std::min<double>(lowest, l.held + (1.0 - l.held) * l.release);
    // The last ten-thousandth (under 0.001 dB) is let go at once, so that the
    // limiter comes back to passing the sound through untouched.
    if (l.held > 0.9999 && lowest == 1.0f)
        l.held = 1.0;
    int slot = static_cast<int>(l.frame % LIMITER_LOOKAHEAD);
    l.rampSum += l.held - l.ramp[slot];
    l.ramp[slot] = l.held;
    l.unityFrames = l.held == 1.0 ? l.unityFrames + 1 : 0;
    if (l.unityFrames >= LIMITER_LOOKAHEAD) {
        l.rampSum = LIMITER_LOOKAHEAD;  // every target averaged is 1: no rounding left over
        return 1.0f;
    }
    return static_cast<float>(l.rampSum / LIMITER_LOOKAHEAD);
}

int16_t Limited(int32_t sample, float gain)
{
    int32_t scaled = gain == 1.0f ? sample : static_cast<int32_t>(std::lround(static_cast<float>(sample) * gain));
    return static_cast<int16_t>(std::clamp(scaled, -CEILING, CEILING));
}

}  // namespace

void LimiterStart(PeakLimiter& limiter, int32_t rate)
{
    limiter = PeakLimiter{};
    std::fill(std::begin(limiter.ramp), std::end(limiter.ramp), 1.0);
    limiter.release = 1.0 - std::exp(-1.0 / (RELEASE_SECONDS * std::max<int32_t>(rate, 1000)));
}

void LimiterRun(PeakLimiter& l, const int16_t* a, const int16_t* b, int bFrames, int16_t* out, int frames)
{
    int summed = b ? std::min(bFrames, frames) : 0;
    for (int i = 0; i < frames; ++i) {
        int32_t left = a[i * 2];
        int32_t right = a[i * 2 + 1];
        if (i < summed) {
            left += b[i * 2];
            right += b[i * 2 + 1];
        }
        int32_t peak = std::max(std::abs(left), std::abs(right));
        float gain = peak <= KNEE_START && l.unityFrames >= LIMITER_LOOKAHEAD && l.lowCount == 0
                         ? (++l.unityFrames, 1.0f)
                         : Gain(l, GainFor(peak));
        l.silentFrames = peak == 0 ? l.silentFrames + 1 : 0;
        int32_t* slot = l.delay + l.delayAt * 2;
        slot[0] = left;
        slot[1] = right;
        l.delayAt = (l.delayAt + 1) % LIMITER_LOOKAHEAD;
        // The oldest frame held: LIMITER_LOOKAHEAD - 1 frames ago.
        const int32_t* leaving = l.delay + l.delayAt * 2;
        out[i * 2] = Limited(leaving[0], gain);
        out[i * 2 + 1] = Limited(leaving[1], gain);
        ++l.frame;
    }
}

bool LimiterDrained(const PeakLimiter& limiter)
{
    return limiter.silentFrames >= LIMITER_LOOKAHEAD;
}

int32_t LimiterCeiling()
{
    return CEILING;
}
