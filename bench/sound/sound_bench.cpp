// Costs of the sound subsystem on the dummy audio driver: a play call, the
// delay until a cued effect reaches the mixed output, and start-up with all
// ten files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/video/message_box.h"
#include "sound/sound_state.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

void Quiet(const char*, const char*, uint32_t) {}

// InitSound in a folder holding the game's sounds, as the game starts.
class SoundSetUp {
public:
    SoundSetUp()
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        PlatSetMessageBoxHook(Quiet);
        start_ = std::filesystem::current_path();
        std::filesystem::current_path(VOLTARINK_SOUND_DIR);
    }
    ~SoundSetUp()
    {
        ReleaseSound();
        std::filesystem::current_path(start_);
    }

private:
    std::filesystem::path start_;
};

void Report(benchmark::State& state, std::vector<double>& micros, const char* unit = "us")
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters[std::string("median_") + unit] = micros[micros.size() / 2];
    state.counters[std::string("p99_") + unit] = micros[micros.size() * 99 / 100];
    state.counters[std::string("max_") + unit] = micros.back();
}

// A secondary effect as the match cues it; all effects are stopped now and
// then outside the timing so that free channels remain.
void BM_PlaySegmentEffect(benchmark::State& state)
{
    SoundSetUp setUp;
    if (InitSound(nullptr) != 0)
        return state.SkipWithError("InitSound failed");
    std::vector<double> micros;
    int played = 0;
    int failed = 0;
    for (auto _ : state) {
        auto begin = Clock::now();
        int32_t result = PlaySegment(SEG_SE_BOUNCE, DMUS_SEGF_SECONDARY);
        auto spent = Clock::now() - begin;
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
        micros.push_back(Micros(spent));
        failed += result < 0;
        if (++played % 32 == 0)
            StopSegment(SEG_SE_BOUNCE);
    }
    Report(state, micros);
    state.counters["failed"] = failed;
}
BENCHMARK(BM_PlaySegmentEffect)->UseManualTime()->Iterations(5000);

// Times switching the primary music between the title and the match tunes.
void SwitchSongs(benchmark::State& state)
{
    std::vector<double> micros;
    int failed = 0;
    int32_t number = SEG_BGM_TITLE;
    for (auto _ : state) {
        number = number == SEG_BGM_TITLE ? SEG_BGM_MATCH : SEG_BGM_TITLE;
        auto begin = Clock::now();
        int32_t result = PlaySegment(number, 1);
        auto spent = Clock::now() - begin;
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
        micros.push_back(Micros(spent));
        failed += result < 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let the mixer render in between
    }
    Report(state, micros);
    state.counters["failed"] = failed;
}

// Switching the music while the songs may still be rendering.
void BM_PlaySegmentMusic(benchmark::State& state)
{
    SoundSetUp setUp;
    if (InitSound(nullptr) != 0)
        return state.SkipWithError("InitSound failed");
    SwitchSongs(state);
}
BENCHMARK(BM_PlaySegmentMusic)->UseManualTime()->Iterations(500);

// The same once every song is rendered: a switch then only points the music
// stream at another rendering.
void BM_PlaySegmentMusicRendered(benchmark::State& state)
{
    SoundSetUp setUp;
    if (InitSound(nullptr) != 0)
        return state.SkipWithError("InitSound failed");
    if (!PlatAudioWaitMusicPrerendered(g_performance, 30000))
        return state.SkipWithError("the songs were not rendered");
    SwitchSongs(state);
    state.counters["live"] = PlatAudioMusicRendersLive(g_performance);
}
BENCHMARK(BM_PlaySegmentMusicRendered)->UseManualTime()->Iterations(500);

// From the cue to the first mixed buffer that holds the effect. What a listener
// hears comes one device buffer later still (reported as buffer_ms).
void BM_EffectLatency(benchmark::State& state)
{
    SoundSetUp setUp;
    if (InitSound(nullptr) != 0)
        return state.SkipWithError("InitSound failed");
    std::vector<double> millis;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + 997 * (millis.size() % 11)));
        PlatAudioResetOutputPeak();
        auto begin = Clock::now();
        PlaySegment(SEG_SE_SHOT, DMUS_SEGF_SECONDARY);
        while (PlatAudioOutputPeak() < 1000 && Clock::now() - begin < std::chrono::milliseconds(200)) {
        }
        auto spent = Clock::now() - begin;
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
        millis.push_back(Micros(spent) / 1000.0);
        StopSegment(SEG_SE_SHOT);
    }
    Report(state, millis, "ms");
    double buffer = 1000.0 * PlatAudioBufferFrames(g_performance) / PlatAudioOutputRate(g_performance);
    state.counters["buffer_ms"] = buffer;
    state.counters["rate_hz"] = PlatAudioOutputRate(g_performance);
    state.counters["frames"] = PlatAudioBufferFrames(g_performance);
}
BENCHMARK(BM_EffectLatency)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// Start-up as the game does it, with every file loaded and ready to play.
void BM_InitSound(benchmark::State& state)
{
    SoundSetUp setUp;
    std::vector<double> millis;
    for (auto _ : state) {
        auto begin = Clock::now();
        int32_t result = InitSound(nullptr);
        auto spent = Clock::now() - begin;
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
        millis.push_back(Micros(spent) / 1000.0);
        if (result != 0)
            return state.SkipWithError("InitSound failed");
        ReleaseSound();
    }
    Report(state, millis, "ms");
}
BENCHMARK(BM_InitSound)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
