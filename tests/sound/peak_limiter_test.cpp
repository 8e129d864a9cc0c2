// The limiter at the end of the mix: loud sums never reach full scale, quiet
// ones pass through as they were, only delayed by the look-ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "platform/audio/peak_limiter.h"

namespace {

constexpr int32_t RATE = 48000;
constexpr int BUFFER = 512;
constexpr int DELAY = LIMITER_LOOKAHEAD - 1;

std::vector<int16_t> Tone(int frames, double hertz, double amplitude)
{
    std::vector<int16_t> out;
    for (int i = 0; i < frames; ++i) {
        auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hertz * i / RATE)));
        out.push_back(v);
        out.push_back(static_cast<int16_t>(-v / 2));
    }
    return out;
}

// A full-scale effect: a square wave from `from` on, silence before.
std::vector<int16_t> Square(int frames, int from)
{
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2, 0);
    for (int i = from; i < frames; ++i)
        out[i * 2] = out[i * 2 + 1] = (i / 40) % 2 ? 32767 : -32768;
    return out;
}

// Runs the effects (`a`) and the music (`b`) through in device buffers, the
// effects buffer taking the output as the mixer's stream does.
std::vector<int16_t> Limit(std::vector<int16_t> a, const std::vector<int16_t>& b)
{
    PeakLimiter limiter;
    LimiterStart(limiter, RATE);
    int frames = static_cast<int>(a.size() / 2);
    for (int at = 0; at < frames; at += BUFFER) {
        int count = std::min(BUFFER, frames - at);
        LimiterRun(limiter, a.data() + at * 2, b.empty() ? nullptr : b.data() + at * 2, count, a.data() + at * 2,
                   count);
    }
    return a;
}

double RmsDb(const std::vector<int16_t>& s, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return 10 * std::log10(sum / static_cast<double>(to - from));
}

int32_t Peak(const std::vector<int16_t>& s)
{
    int32_t peak = 0;
    for (int16_t v : s)
        peak = std::max(peak, std::abs(static_cast<int32_t>(v)));
    return peak;
}

TEST(PeakLimiterTest, AFullScaleEffectOverLoudMusicNeverClips)
{
    constexpr int FRAMES = RATE;
    std::vector<int16_t> music = Tone(FRAMES, 220, 30000);
    std::vector<int16_t> out = Limit(Square(FRAMES, RATE / 4), music);
    EXPECT_LE(Peak(out), LimiterCeiling());
    EXPECT_LT(LimiterCeiling(), 32767);
    // Limited, not silenced: the sum stays near the ceiling while both sound.
    EXPECT_GT(RmsDb(out, RATE / 2, RATE), 20 * std::log10(LimiterCeiling()) - 6);
}

struct QuietCase {
    const char* what;
    double music;   // amplitudes of the two
    double effect;
};

const QuietCase QUIET_CASES[] = {
    {"music alone at half scale", 16000, 0},
    {"music and an effect that together stay under the knee", 12000, 12000},
    {"silence", 0, 0},
};

TEST(PeakLimiterTest, QuietInputPassesUnchangedBehindTheLookAhead)
{
    for (const QuietCase& c : QUIET_CASES) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> music = Tone(RATE / 2, 220, c.music);
        std::vector<int16_t> effect = Tone(RATE / 2, 1250, c.effect);
        std::vector<int16_t> out = Limit(effect, music);
        for (size_t i = 0; i + DELAY * 2 < out.size(); ++i)
            ASSERT_EQ(out[i + DELAY * 2], music[i] + effect[i]) << "at sample " << i;
    }
}

// Within the knee (0 to 2 dB under full scale) the level drops by at most
// 1 dB; a sum that would not clip keeps its level within that.
TEST(PeakLimiterTest, LoudInputThatWouldNotClipLosesAtMostOneDecibel)
{
    for (double amplitude : {26000.0, 29000.0, 32000.0}) {
        SCOPED_TRACE(amplitude);
        std::vector<int16_t> music = Tone(RATE / 2, 220, amplitude);
        std::vector<int16_t> out = Limit(music, {});
        size_t from = RATE / 4 * 2;
        EXPECT_NEAR(RmsDb(out, from + DELAY * 2, out.size()), RmsDb(music, from, out.size() - DELAY * 2), 1.0);
    }
}

// After a loud moment the gain comes back: quiet music is unchanged again
// within a second.
TEST(PeakLimiterTest, TheGainRecoversAfterAPeak)
{
    constexpr int FRAMES = 2 * RATE;
    std::vector<int16_t> music = Tone(FRAMES, 220, 10000);
    std::vector<int16_t> effect(static_cast<size_t>(FRAMES) * 2, 0);
    std::vector<int16_t> burst = Square(RATE / 10, 0);
    std::copy(burst.begin(), burst.end(), effect.begin());
    std::vector<int16_t> out = Limit(effect, music);
    EXPECT_LE(Peak(out), LimiterCeiling());
    for (size_t i = static_cast<size_t>(RATE) * 2; i + DELAY * 2 < out.size(); ++i)
        ASSERT_EQ(out[i + DELAY * 2], music[i]) << "at sample " << i;
}

// The output must not depend on how the mix is cut into device buffers: quiet
// stretches go through whole turns of the delay line at a time, loud ones
// frame by frame, and a buffer may start anywhere in the line.
TEST(PeakLimiterTest, TheOutputIsTheSameWhateverTheBufferLength)
{
    constexpr int FRAMES = RATE / 2;
    std::vector<int16_t> music = Tone(FRAMES, 220, 12000);
    std::vector<int16_t> effect(static_cast<size_t>(FRAMES) * 2, 0);
    for (int burst : {RATE / 10, RATE / 4}) {
        std::vector<int16_t> square = Square(RATE / 50, 0);
        std::copy(square.begin(), square.end(), effect.begin() + burst * 2);
    }
    // Two stretches of silence in both, long enough to drain the look-ahead.
    for (int from : {RATE / 3, FRAMES - 300})
        std::fill(music.begin() + from * 2, music.begin() + (from + 300) * 2, 0);
    // Drained exactly when the last LIMITER_LOOKAHEAD frames of the sum were
    // silent; the limiter starts drained, as after silence.
    auto drainedAt = [&](int end) {
        for (int i = std::max(0, end - LIMITER_LOOKAHEAD) * 2; i < end * 2; ++i)
            if (music[i] + effect[i] != 0)
                return false;
        return true;
    };
    auto run = [&](int buffer) {
        PeakLimiter limiter;
        LimiterStart(limiter, RATE);
        std::vector<int16_t> out(effect.size());
        for (int at = 0; at < FRAMES; at += buffer) {
            int count = std::min(buffer, FRAMES - at);
            LimiterRun(limiter, effect.data() + at * 2, music.data() + at * 2, count, out.data() + at * 2, count);
            EXPECT_EQ(LimiterDrained(limiter), drainedAt(at + count)) << "after frame " << at + count;
        }
        return out;
    };
    std::vector<int16_t> oneByOne = run(1);
    for (int buffer : {37, 64, 100, 512, 4096}) {
        SCOPED_TRACE(buffer);
        std::vector<int16_t> out = run(buffer);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], oneByOne[i]) << "at sample " << i;
    }
}

// Music that covers only the start of a buffer adds nothing after its end.
TEST(PeakLimiterTest, MusicShorterThanTheBufferEndsWhereItEnds)
{
    std::vector<int16_t> effect = Tone(BUFFER * 3, 1250, 9000);
    for (int musicFrames : {0, 10, 64, 100, BUFFER - 1}) {
        SCOPED_TRACE(musicFrames);
        std::vector<int16_t> music = Tone(BUFFER * 3, 220, 12000);
        // Two buffers first, so that the last one meets a full delay line.
        std::vector<int16_t> cut = music;
        std::fill(cut.begin() + (2 * BUFFER + musicFrames) * 2, cut.end(), 0);
        std::vector<int16_t> shortMusic(effect.size()), zeroed(effect.size());
        PeakLimiter one, other;
        LimiterStart(one, RATE);
        LimiterStart(other, RATE);
        for (int at = 0; at < 3 * BUFFER; at += BUFFER) {
            bool last = at == 2 * BUFFER;
            LimiterRun(one, effect.data() + at * 2, music.data() + at * 2, last ? musicFrames : BUFFER,
                       shortMusic.data() + at * 2, BUFFER);
            LimiterRun(other, effect.data() + at * 2, cut.data() + at * 2, BUFFER, zeroed.data() + at * 2, BUFFER);
        }
        EXPECT_EQ(shortMusic, zeroed);
    }
}

}  // namespace
