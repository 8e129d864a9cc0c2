#include "platform/audio/dc_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Corner frequency: the lowest note of a General MIDI piano is 27.5 Hz; at
// 5 Hz it loses under 0.2 dB, and an offset decays within about 0.1 s.
constexpr double DC_CORNER_HZ = 5.0;
// The decay after the music is carried on until it is below half a step.
constexpr double SETTLED = 0.5;

int16_t Round16(double value)
{
    return static_cast<int16_t>(std::clamp<long>(std::lround(value), -32768, 32767));
}

double Step(DcBlocker& blocker, int channel, double in)
{
    double out = in - blocker.lastIn[channel] + blocker.pole * blocker.lastOut[channel];
    blocker.lastIn[channel] = in;
    blocker.lastOut[channel] = out;
    return out;
}

// What the filter puts out next when no more music comes in.
double Pending(const DcBlocker& blocker, int channel)
{
    return blocker.pole * blocker.lastOut[channel] - blocker.lastIn[channel];
}

}  // namespace

void DcBlockerStart(DcBlocker& blocker, int32_t rate)
{
    blocker = DcBlocker{};
    blocker.pole = 1.0 - 2.0 * std::numbers::pi * DC_CORNER_HZ / std::max<int32_t>(rate, 1000);
}

void DcBlockerRun(DcBlocker& blocker, int16_t* samples, int64_t frames)
{
    for (int64_t i = 0; i < frames * 2; ++i)
        samples[i] = Round16(Step(blocker, static_cast<int>(i & 1), samples[i]));
}

void RemoveDc(PlatSynthPcm& pcm, int32_t rate)
{
    DcBlocker blocker;
    DcBlockerStart(blocker, rate);
    DcBlockerRun(blocker, pcm.firstPass.data(), static_cast<int64_t>(pcm.firstPass.size() / 2));
    DcBlockerRun(blocker, pcm.tail.data(), static_cast<int64_t>(pcm.tail.size() / 2));
    // After the music the filter's output still decays towards zero: that
    // decay belongs to the tail, or the next pass (and the song's end) would
    // carry the step it leaves. Bounded by the pass, which the tail never exceeds.
    int64_t tailFrames = static_cast<int64_t>(pcm.tail.size() / 2);
    int64_t extended = tailFrames;
    while (extended < pcm.passFrames &&
           (std::abs(Pending(blocker, 0)) >= SETTLED || std::abs(Pending(blocker, 1)) >= SETTLED)) {
        pcm.tail.push_back(Round16(Step(blocker, 0, 0.0)));
        pcm.tail.push_back(Round16(Step(blocker, 1, 0.0)));
        ++extended;
    }
    if (extended != tailFrames)
        pcm.tail.shrink_to_fit();
}
