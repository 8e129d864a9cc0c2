/*
 * Each effect builds one mono sound as doubles at WAVE_RATE, mixing oscillators, seeded noise and
 * band-pass filters under simple envelopes. It then scales the whole sound to a chosen peak.
 * Oscillators, noise sources and filters keep state between calls, so each one is called once per
 * sample it takes part in. Effects make their own instances, so each noise source starts from the
 * same seed. The envelope helpers take the time from the sample index and are stateless.
 */
#include "effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "wave_file.h"

namespace {

constexpr double TAU = 2.0 * std::numbers::pi;
constexpr double DT = 1.0 / WAVE_RATE;

size_t Samples(double seconds)
{
    // Truncates, so a sound is never longer than asked.
    return static_cast<size_t>(seconds * WAVE_RATE);
}

// Deterministic white noise, so every build makes the same files.
class Noise {
public:
    double Next()
    {
        // A xorshift step with shifts 13, 7 and 17; the top 53 bits become a double in [0, 1),
        // then [-1, 1). The nonzero seed keeps the sequence going.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 53) * 2.0 - 1.0;
    }

private:
    uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

// A phase-accumulating oscillator; `harmonics` odd or all partials at 1/k.
class Oscillator {
public:
    double Next(double frequency, int harmonics = 1, bool oddOnly = false)
    {
        // Phase is kept in cycles and wrapped at 1, so the frequency can change on every call
        // without a jump in the wave.
        phase_ = std::fmod(phase_ + frequency * DT, 1.0);
        double sum = 0;
        // harmonics is the highest partial, not a count: 5 with oddOnly gives partials 1, 3 and 5,
        // a square-like tone, while 3 gives 1, 2 and 3, a saw-like one. Partials at or above half
        // the rate are skipped.
        for (int k = 1; k <= harmonics; k += oddOnly ? 2 : 1) {
            if (k * frequency < WAVE_RATE / 2.0)
                sum += std::sin(TAU * k * phase_) / k;
        }
        return sum;
    }

private:
    double phase_ = 0;
};

// A state-variable band-pass filter.
class BandPass {
public:
    double Next(double input, double centre, double damping)
    {
        // The centre is capped at a sixth of the rate to keep this two-integrator loop stable;
        // larger damping widens the band.
        double f = 2.0 * std::sin(std::numbers::pi * std::min(centre, WAVE_RATE / 6.0) / WAVE_RATE);
        low_ += f * band_;
        double high = input - low_ - damping * band_;
        band_ += f * high;
        return band_;
    }

private:
    double low_ = 0;
    double band_ = 0;
};

double Attack(double t, double seconds) { return std::min(1.0, t / seconds); }
double Decay(double t, double tau) { return std::exp(-t / tau); }
// Ends every sound at exactly zero, without a click.
double Tail(double t, double length, double fade) { return std::clamp((length - t) / fade, 0.0, 1.0); }
double Sweep(double from, double to, double t, double seconds)
{
    // Glides exponentially and holds `to` once the time is up: Sweep(1400, 170, 0.06, 0.12) gives
    // 1400 * (170/1400)^0.5, about 488 Hz.
    return from * std::pow(to / from, std::min(t / seconds, 1.0));
}

std::vector<double> Normalise(std::vector<double> samples, double peak)
{
    double loudest = 0;
    for (double s : samples)
        loudest = std::max(loudest, std::abs(s));
    // Silence stays silent rather than dividing by zero.
    if (loudest > 0) {
        for (double& s : samples)
            s *= peak / loudest;
    }
    return samples;
}

}  // namespace

std::vector<double> DecideEffect()
{
    const double length = 0.42;
    std::vector<double> out(Samples(length));
    Oscillator low, high, shimmer;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = i * DT;
        // The first note lasts 0.09 s, and the second starts at 0.075 s, so the two overlap by 15
        // ms.
        double first = t < 0.09 ? low.Next(880.0, 3) * Attack(t, 0.002) * Tail(t, 0.09, 0.01) : 0;
        double u = t - 0.075;
        double second = u > 0 ? (high.Next(1318.5, 3) + 0.25 * shimmer.Next(2637.0)) * Attack(u, 0.003) *
                                    Decay(u, 0.11) : 0;
        out[i] = (0.8 * first + second) * Tail(t, length, 0.03);
    }
    return Normalise(out, 0.70);
}

std::vector<double> ShotEffect()
{
    const double length = 0.22;
    std::vector<double> out(Samples(length));
    Noise noise;
    Oscillator body;
    BandPass crack;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = i * DT;
        double hit = crack.Next(noise.Next(), 3200.0, 0.6) * Decay(t, 0.014);
        double thump = body.Next(Sweep(1400.0, 170.0, t, 0.12), 2) * Decay(t, 0.055) * Attack(t, 0.001);
        out[i] = (0.9 * hit + thump) * Tail(t, length, 0.02);
    }
    return Normalise(out, 0.75);
}

std::vector<double> CursorEffect()
{
    const double length = 0.05;
    std::vector<double> out(Samples(length));
    Oscillator square;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = i * DT;
        // The fade lasts 0.035 s of the 0.05 s sound, so it begins after 15 ms.
        out[i] = square.Next(1568.0, 5, true) * Attack(t, 0.001) * Tail(t, length, 0.035);
    }
    return Normalise(out, 0.45);
}

std::vector<double> GoalEffect()
{
    const double length = 1.1;
    const double arpeggio[] = {523.25, 659.25, 783.99, 1046.5, 1318.5};
    const double step = 0.07;
    std::vector<double> out(Samples(length));
    Oscillator lead, chordRoot, chordFifth;
    Noise noise;
    BandPass wash;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = i * DT;
        double sum = 0;
        // At t = 0.15 s the note is 2 (783.99 Hz) with u = 0.01 s. From 0.35 s on the index passes
        // the table, the lead goes silent and the chord takes over.
        auto note = static_cast<size_t>(t / step);
        if (note < std::size(arpeggio)) {
            double u = t - note * step;
            sum += lead.Next(arpeggio[note], 5, true) * Attack(u, 0.002) * Tail(u, step, 0.008);
        }
        double u = t - step * std::size(arpeggio);
        if (u > 0) {
            // A 6 Hz vibrato of plus or minus 0.6 percent on both chord notes.
            double wobble = 1.0 + 0.006 * std::sin(TAU * 6.0 * u);
            double ring = chordRoot.Next(1046.5 * wobble, 5, true) + 0.7 * chordFifth.Next(1568.0 * wobble, 3, true);
            sum += 0.8 * ring * Attack(u, 0.004) * Decay(u, 0.35);
            sum += 0.5 * wash.Next(noise.Next(), 5000.0, 1.2) * Decay(u, 0.22);
        }
        out[i] = sum * Tail(t, length, 0.08);
    }
    return Normalise(out, 0.75);
}

std::vector<double> BounceEffect()
{
    const double length = 0.09;
    std::vector<double> out(Samples(length));
    Oscillator tone;
    Noise noise;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = i * DT;
        // Noise ramps down linearly over the first 3 ms, for the hit's transient.
        double click = t < 0.003 ? noise.Next() * (1.0 - t / 0.003) : 0;
        double knock = tone.Next(Sweep(700.0, 420.0, t, 0.05), 2) * Attack(t, 0.0005) * Decay(t, 0.025);
        out[i] = (0.35 * click + knock) * Tail(t, length, 0.02);
    }
    return Normalise(out, 0.60);
}

std::vector<double> BladeEffect()
{
    const double length = 0.45;
    std::vector<double> out(Samples(length));
    Noise noise;
    BandPass edge, body;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = i * DT;
        // The swell starts and ends at zero, so no Tail is needed. It peaks where (t/length)^0.6 =
        // 0.5, at about 0.14 s.
        double swell = std::sin(std::numbers::pi * std::pow(t / length, 0.6));
        double centre = Sweep(600.0, 6000.0, t, length * 0.8);
        // Both filters draw from one noise source, so each takes every other value.
        double sample = edge.Next(noise.Next(), centre, 0.25) + 0.4 * body.Next(noise.Next(), centre * 0.5, 0.8);
        out[i] = sample * swell;
    }
    return Normalise(out, 0.60);
}

std::vector<double> SlowdownEffect()
{
    const double length = 0.75;
    std::vector<double> out(Samples(length));
    Oscillator saw;
    double tremoloPhase = 0;
    double smooth = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = i * DT;
        // The tremolo rate glides from 14 to 4 Hz. Summing its phase, rather than multiplying rate
        // by t, keeps the wobble free of jumps.
        tremoloPhase += Sweep(14.0, 4.0, t, length) * DT;
        double tremolo = 0.65 + 0.35 * std::cos(TAU * tremoloPhase);
        double raw = saw.Next(Sweep(880.0, 110.0, t, length), 6);
        // A one-pole low-pass: each sample moves a quarter of the way toward the raw saw.
        smooth += 0.25 * (raw - smooth);  // takes the edge off the upper partials
        out[i] = smooth * tremolo * Attack(t, 0.003) * Tail(t, length, 0.15);
    }
    return Normalise(out, 0.65);
}
