#include "platform/audio/peak_limiter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

namespace {

// One frame through the limiter, the gain worked out for it.
void RunFrame(PeakLimiter& l, int32_t left, int32_t right, int16_t* out)
{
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
    out[0] = Limited(leaving[0], gain);
    out[1] = Limited(leaving[1], gain);
    ++l.frame;
}

constexpr int TURN_SAMPLES = LIMITER_LOOKAHEAD * 2;

// The sum of the mix's two parts at one sample, `b` only over its first `bSamples`.
int32_t Mixed(const int16_t* a, const int16_t* b, int bSamples, int sample)
{
    return a[sample] + (sample < bSamples ? b[sample] : 0);
}

// A turn of the mix, `b` (when not null) over all of it. Loops of a fixed
// length without branches, which the compiler turns into vector code.
void SumTurn(const int16_t* a, const int16_t* b, int32_t* in)
{
    if (b) {
        for (int i = 0; i < TURN_SAMPLES; ++i)
            in[i] = a[i] + b[i];
    } else {
        for (int i = 0; i < TURN_SAMPLES; ++i)
            in[i] = a[i];
    }
}

// The largest magnitude in a turn of 16-bit samples, from its extremes: at
// 16 bits the compiler's vector code needs no more than the baseline x86-64.
int32_t TurnPeak(const int16_t* samples)
{
    int16_t high = 0;
    int16_t low = 0;
    for (int i = 0; i < TURN_SAMPLES; ++i) {
        high = std::max(high, samples[i]);
        low = std::min(low, samples[i]);
    }
    return std::max<int32_t>(high, -static_cast<int32_t>(low));
}

// The delay line's frames after its first, which leave it over the next turn
// in this order: in a loop of whole vectors, then the rest.
constexpr int HELD_SAMPLES = TURN_SAMPLES - 2;
void PassLine(const PeakLimiter& l, int16_t* out)
{
    constexpr int WHOLE = TURN_SAMPLES - 8;
    for (int i = 0; i < WHOLE; ++i)
        out[i] = static_cast<int16_t>(l.delay[i + 2]);
    for (int i = WHOLE; i < HELD_SAMPLES; ++i)
        out[i] = static_cast<int16_t>(l.delay[i + 2]);
}

// The state after `frames` frames of whole turns passed at a gain of 1, the
// last turn's input at `lastTurn`: it fills the delay line, and the silence
// it ends with is counted on (only whether the count reaches the look-ahead
// is ever read).
template <typename Sample>
void EndTurns(PeakLimiter& l, const Sample* lastTurn, int frames)
{
    std::copy(lastTurn, lastTurn + TURN_SAMPLES, l.delay);
    const Sample* end = lastTurn + TURN_SAMPLES;
    int silent = 0;
    while (silent < LIMITER_LOOKAHEAD && (end[-2 - silent * 2] | end[-1 - silent * 2]) == 0)
        ++silent;
    l.silentFrames = silent == LIMITER_LOOKAHEAD ? l.silentFrames + frames : silent;
    l.unityFrames += frames;
    l.frame += frames;
}

// A whole turn of the delay line, which starts at its first slot. While the
// gain rests at 1 and the turn stays under the knee, every frame takes the
// frame-by-frame path's quick branch: the output is the delay line's content
// as it stands, and the turn's input takes its place. Whatever leaves then
// was under the knee when it came in, so it needs no clamp. False, with
// nothing changed, when the turn needs the gain worked out frame by frame.
bool PassTurn(PeakLimiter& l, const int16_t* a, const int16_t* b, const int32_t* in, int16_t* out)
{
    if (l.unityFrames < LIMITER_LOOKAHEAD || l.lowCount != 0)
        return false;
    // The parts' own peaks bound the sum's; only when they do not settle it
    // is the sum looked at itself.
    if (TurnPeak(a) + (b ? TurnPeak(b) : 0) > KNEE_START) {
        int32_t peak = 0;
        for (int i = 0; i < TURN_SAMPLES; ++i)
            peak = std::max(peak, std::abs(in[i]));
        if (peak > KNEE_START)
            return false;
    }
    PassLine(l, out);
    out[HELD_SAMPLES] = static_cast<int16_t>(in[0]);
    out[HELD_SAMPLES + 1] = static_cast<int16_t>(in[1]);
    EndTurns(l, in, LIMITER_LOOKAHEAD);
    return true;
}

bool TurnSilent(const int16_t* samples)
{
    int16_t bits = 0;
    for (int i = 0; i < TURN_SAMPLES; ++i)
        bits |= samples[i];
    return bits == 0;
}

// The music alone over whole turns, under the knee while the gain rests at
// 1: what the frame-by-frame path puts out then is the delay line's content
// and after it the music itself, so it is one copy. False, with nothing
// changed, unless the effects' part is silence throughout.
bool PassMusicAlone(PeakLimiter& l, const int16_t* a, const int16_t* b, int16_t* out, int frames)
{
    if (l.delayAt != 0 || frames == 0 || frames % LIMITER_LOOKAHEAD != 0 || l.unityFrames < LIMITER_LOOKAHEAD ||
        l.lowCount != 0)
        return false;
    int samples = frames * 2;
    for (int at = 0; at < samples; at += TURN_SAMPLES)
        if (!TurnSilent(a + at) || TurnPeak(b + at) > KNEE_START)
            return false;
    // The line first: `out` may be `a`, never the music.
    PassLine(l, out);
    std::memcpy(out + HELD_SAMPLES, b, static_cast<size_t>(samples - HELD_SAMPLES) * sizeof(int16_t));
    EndTurns(l, b + samples - TURN_SAMPLES, frames);
    return true;
}

}  // namespace

void LimiterRun(PeakLimiter& l, const int16_t* a, const int16_t* b, int bFrames, int16_t* out, int frames)
{
    int bSamples = b ? std::min(bFrames, frames) * 2 : 0;
    auto runFrames = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            RunFrame(l, Mixed(a, b, bSamples, i * 2), Mixed(a, b, bSamples, i * 2 + 1), out + i * 2);
    };
    // Music alone under the knee is one copy. Otherwise frame by frame up to
    // the delay line's first slot, then a turn at a time.
    if (bSamples == frames * 2 && PassMusicAlone(l, a, b, out, frames))
        return;
    int i = 0;
    for (; i < frames && l.delayAt != 0; ++i)
        runFrames(i, i + 1);
    int32_t in[TURN_SAMPLES];
    for (; i + LIMITER_LOOKAHEAD <= frames; i += LIMITER_LOOKAHEAD) {
        int turnEnd = (i + LIMITER_LOOKAHEAD) * 2;
        // A turn that the music covers only in part goes frame by frame.
        if (bSamples > i * 2 && bSamples < turnEnd) {
            runFrames(i, i + LIMITER_LOOKAHEAD);
            continue;
        }
        const int16_t* music = bSamples >= turnEnd ? b + i * 2 : nullptr;
        SumTurn(a + i * 2, music, in);
        if (PassTurn(l, a + i * 2, music, in, out + i * 2))
            continue;
        for (int k = 0; k < LIMITER_LOOKAHEAD; ++k)
            RunFrame(l, in[k * 2], in[k * 2 + 1], out + (i + k) * 2);
    }
    runFrames(i, frames);
}

bool LimiterDrained(const PeakLimiter& limiter)
{
    return limiter.silentFrames >= LIMITER_LOOKAHEAD;
}

int32_t LimiterCeiling()
{
    return CEILING;
}
