// DC removal from a finished rendering: the offset goes, the music's level
// stays, and the passes still join without a step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "platform/audio/dc_filter.h"

namespace {

constexpr int32_t RATE = 48000;

// The song as the player sounds it: `passes` passes, each later one with the
// tail of the one before added to its start, then the last tail, then a
// frame of the silence that follows.
std::vector<int32_t> Played(const PlatSynthPcm& pcm, int passes)
{
    std::vector<int32_t> out;
    for (int pass = 0; pass < passes; ++pass) {
        size_t start = out.size();
        out.insert(out.end(), pcm.firstPass.begin(), pcm.firstPass.end());
        if (pass > 0)
            for (size_t i = 0; i < pcm.tail.size(); ++i)
                out[start + i] += pcm.tail[i];
    }
    out.insert(out.end(), pcm.tail.begin(), pcm.tail.end());
    out.insert(out.end(), 2, 0);
    return out;
}

double Mean(const std::vector<int32_t>& s, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; i += 2)
        sum += s[i];
    return sum / static_cast<double>((to - from) / 2);
}

double AcRms(const std::vector<int32_t>& s, size_t from, size_t to)
{
    double mean = Mean(s, from, to);
    double sum = 0;
    for (size_t i = from; i < to; i += 2)
        sum += (s[i] - mean) * (s[i] - mean);
    return std::sqrt(sum / static_cast<double>((to - from) / 2));
}

// The largest change from one frame to the next within [from, to).
int32_t LargestStep(const std::vector<int32_t>& s, size_t from, size_t to)
{
    int32_t largest = 0;
    for (size_t i = std::max<size_t>(from, 2); i < std::min(to, s.size()); ++i)
        largest = std::max(largest, std::abs(s[i] - s[i - 2]));
    return largest;
}

PlatSynthPcm Rendering(int64_t passFrames, int64_t tailFrames, const std::function<double(int64_t)>& wave,
                       const std::function<double(int64_t)>& tailWave)
{
    PlatSynthPcm pcm;
    pcm.passFrames = passFrames;
    for (int64_t i = 0; i < passFrames; ++i)
        pcm.firstPass.insert(pcm.firstPass.end(), 2, static_cast<int16_t>(std::lround(wave(i))));
    for (int64_t i = 0; i < tailFrames; ++i)
        pcm.tail.insert(pcm.tail.end(), 2, static_cast<int16_t>(std::lround(tailWave(i))));
    return pcm;
}

double Sine(int64_t frame, double hertz, double amplitude)
{
    return amplitude * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(frame) / RATE);
}

struct DcCase {
    const char* what;
    std::function<double(int64_t)> wave;
    std::function<double(int64_t)> tailWave;
    int64_t tailFrames;
    double acRms;  // the level the music should keep, after the filter has settled
};

const DcCase DC_CASES[] = {
    {"a constant offset", [](int64_t) { return -220.0; }, [](int64_t) { return 0.0; }, 0, 0.0},
    {"a 440 Hz sine with an offset", [](int64_t i) { return Sine(i, 440, 8000) - 220; },
     [](int64_t) { return 0.0; }, 0, 8000 / std::sqrt(2.0)},
    {"a 100 Hz sine with a large offset and a dying tail", [](int64_t i) { return Sine(i, 100, 8000) + 3000; },
     // reverb-like: from nothing, swelling and dying within a quarter second, off centre
     [](int64_t i) {
         double swell = std::sin(std::numbers::pi * static_cast<double>(i) / 12000);
         return (Sine(i, 150, 2000) - 500) * swell;
     },
     12000,
     8000 / std::sqrt(2.0)},
    {"silence", [](int64_t) { return 0.0; }, [](int64_t) { return 0.0; }, 0, 0.0},
};

TEST(DcFilterTest, RemovesTheOffsetAndKeepsTheLoopSeamless)
{
    for (const DcCase& c : DC_CASES) {
        SCOPED_TRACE(c.what);
        // One second a pass: a whole number of periods, so the pass itself loops cleanly.
        PlatSynthPcm pcm = Rendering(RATE, c.tailFrames, c.wave, c.tailWave);
        std::vector<int32_t> before = Played(pcm, 3);
        RemoveDc(pcm, RATE);
        ASSERT_EQ(pcm.firstPass.size(), static_cast<size_t>(RATE) * 2);
        ASSERT_LE(pcm.tail.size(), pcm.firstPass.size());
        std::vector<int32_t> after = Played(pcm, 3);
        size_t pass = static_cast<size_t>(RATE) * 2;
        // Settled within the first half second, the later passes too (the
        // tail of the pass before has died away by their second halves).
        for (size_t from : {pass / 2, pass + pass / 2, 2 * pass + pass / 2}) {
            EXPECT_NEAR(Mean(after, from, from + pass / 2), 0.0, 2.0) << "from sample " << from;
            EXPECT_NEAR(AcRms(after, from, from + pass / 2), c.acRms, 0.01 * c.acRms + 1.0);
        }
        // No step at either loop point, nor where the song ends, beyond what
        // the song played without the filter has there (a few steps of
        // rounding: the pass and the tail are rounded apart).
        for (size_t at : {pass, 2 * pass})
            EXPECT_LE(LargestStep(after, at - 2, at + 2), LargestStep(before, at - 2, at + 2) + 3) << "at sample " << at;
        EXPECT_LE(LargestStep(after, 3 * pass - 2, after.size()), LargestStep(before, 3 * pass - 2, before.size()) + 3);
        EXPECT_LE(std::abs(after[after.size() - 3]), 1);  // the filter's decay has ended with the tail
    }
}

TEST(DcFilterTest, SilenceStaysSilentAndGainsNoTail)
{
    PlatSynthPcm pcm = Rendering(RATE, 0, [](int64_t) { return 0.0; }, [](int64_t) { return 0.0; });
    RemoveDc(pcm, RATE);
    EXPECT_TRUE(std::all_of(pcm.firstPass.begin(), pcm.firstPass.end(), [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(pcm.tail.empty());
}

// The live player filters its blocks as they come; it must match the
// rendering's first pass, or the move from one onto the other would jump.
TEST(DcFilterTest, BlockByBlockEqualsTheWholeRendering)
{
    PlatSynthPcm pcm = Rendering(RATE / 2, 0, [](int64_t i) { return Sine(i, 330, 12000) - 220; },
                                 [](int64_t) { return 0.0; });
    std::vector<int16_t> live = pcm.firstPass;
    RemoveDc(pcm, RATE);
    DcBlocker blocker;
    DcBlockerStart(blocker, RATE);
    for (size_t at = 0; at < live.size(); at += 128)
        DcBlockerRun(blocker, live.data() + at, 64);
    EXPECT_EQ(live, pcm.firstPass);
}

// Full-scale swings: the filter's overshoot is held to the 16-bit range.
TEST(DcFilterTest, FullScaleStepsStayInRange)
{
    PlatSynthPcm pcm = Rendering(RATE / 4, 0, [](int64_t i) { return (i / 600) % 2 ? 32767.0 : -32768.0; },
                                 [](int64_t) { return 0.0; });
    RemoveDc(pcm, RATE);
    auto [low, high] = std::minmax_element(pcm.firstPass.begin(), pcm.firstPass.end());
    EXPECT_EQ(*low, -32768);
    EXPECT_EQ(*high, 32767);
    EXPECT_LE(pcm.tail.size(), pcm.firstPass.size());
}

}  // namespace
