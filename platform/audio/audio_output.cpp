// The performance: the layer's start-up, the output device that SDL_mixer
// opens, what runs on SDL's audio thread, and what the output is observed by.
#include <SDL.h>
#include <SDL_mixer.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/audio_internal.h"
#include "platform/audio/audio_synth.h"
#include "system/fault.h"

namespace {

constexpr int OUTPUT_RATE = 48000;
// 512 frames at 48 kHz is 10.7 ms: an effect starts within one buffer of its
// cue. Chosen by measurement (docs/performance.md): the audio thread's cost
// hardly falls with longer buffers, and 1024 frames puts an effect past 25 ms.
constexpr int OUTPUT_FRAMES = 512;
// VOLTARINK_AUDIO_FRAMES puts another length in its place, for measuring.
constexpr int MIN_FRAMES = 64;
constexpr int MAX_FRAMES = 8192;

int OutputFrames()
{
    const char* asked = std::getenv("VOLTARINK_AUDIO_FRAMES");
    if (!asked)
        return OUTPUT_FRAMES;
    char* end = nullptr;
    long frames = std::strtol(asked, &end, 10);
    return end != asked && *end == '\0' && frames >= MIN_FRAMES && frames <= MAX_FRAMES ? static_cast<int>(frames)
                                                                                       : OUTPUT_FRAMES;
}

int g_startupCount = 0;
PlatAudioPerformance* g_openPerformance = nullptr;

std::atomic<int32_t> g_outputPeak{0};
// The peak is taken only while a test or a benchmark observes the output.
std::atomic<bool> g_outputObserved{false};

bool Failed(int32_t result) { return result < 0; }

// Audio thread: the music stream of the mixer, before the channels are mixed
// in. The music goes into its own buffer; the stream stays silent for them.
void RenderMidi(void* data, Uint8* stream, int length)
{
    auto* performance = static_cast<PlatAudioPerformance*>(data);
    performance->musicFrames = 0;
    if (!PlatSynthSounding(performance->synth))
        return;
    int frames = length / static_cast<int>(2 * sizeof(Sint16));
    int kept = std::min(frames, static_cast<int>(performance->music.size() / 2));
    PlatSynthRender(performance->synth, performance->music.data(), kept);
    performance->musicFrames = kept;
    // A device buffer longer than asked for (SDL keeps to the length asked
    // for, so never expected): the rest of the music goes straight in.
    if (frames > kept)
        PlatSynthRender(performance->synth, reinterpret_cast<int16_t*>(stream) + kept * 2, frames - kept);
}

bool Silent(const Sint16* samples, int count)
{
    int bits = 0;
    for (int i = 0; i < count; ++i)
        bits |= samples[i];
    return bits == 0;
}

void TakePeak(const Sint16* samples, int count)
{
    int32_t peak = 0;
    for (int i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(static_cast<int32_t>(samples[i])));
    int32_t seen = g_outputPeak.load(std::memory_order_relaxed);
    while (peak > seen && !g_outputPeak.compare_exchange_weak(seen, peak)) {
    }
}

// Audio thread: the finished mix. The music is added to the effects and the
// sum limited; while nothing sounds and the limiter's look-ahead is empty the
// buffer is silence already, and nothing is done.
void FinishOutput(void* data, Uint8* stream, int length)
{
    auto* performance = static_cast<PlatAudioPerformance*>(data);
    auto* samples = reinterpret_cast<Sint16*>(stream);
    int frames = length / static_cast<int>(2 * sizeof(Sint16));
    int musicFrames = performance->musicFrames;
    if (musicFrames == 0 && LimiterDrained(performance->limiter) && Silent(samples, frames * 2))
        return;
    LimiterRun(performance->limiter, samples, musicFrames > 0 ? performance->music.data() : nullptr, musicFrames,
               samples, frames);
    if (g_outputObserved.load(std::memory_order_relaxed))
        TakePeak(samples, frames * 2);
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up of the layer

int32_t PlatAudioStartup()
{
    if (PlatShouldFail(PlatFault::SoundComInit))
        return PLAT_AUDIO_FAIL;
    ++g_startupCount;
    return PLAT_AUDIO_OK;
}

void PlatAudioShutdown()
{
    if (g_startupCount > 0)
        --g_startupCount;
}

bool PlatAudioStarted()
{
    return g_startupCount > 0;
}

// ---------------------------------------------------------------------------
// Performance

int32_t PlatAudioCreatePerformance(PlatAudioPerformance** performance)
{
    if (!performance)
        return PLAT_AUDIO_POINTER;
    *performance = nullptr;
    if (g_startupCount == 0)
        return PLAT_AUDIO_NOT_STARTED;
    if (PlatShouldFail(PlatFault::SoundPerformance))
        return PLAT_AUDIO_FAIL;
    *performance = new (std::nothrow) PlatAudioPerformance();
    if (!*performance)
        return PLAT_AUDIO_OUT_OF_MEMORY;
    (*performance)->defaultPath.performance = *performance;
    return PLAT_AUDIO_OK;
}

namespace {

// The sound system's libraries (ALSA's above all) write their own complaints
// straight to standard error while SDL probes for a device; they are kept off
// it for that moment, and a failure is said once, in our own line.
class QuietStandardError {
public:
    QuietStandardError()
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        if (null >= 0)
            close(null);
    }
    ~QuietStandardError()
    {
        std::fflush(stderr);
        if (saved_ < 0)
            return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

int32_t OpenDevice(int frames)
{
    std::string error;
    {
        QuietStandardError quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = SDL_GetError();
        } else if (Mix_OpenAudioDevice(OUTPUT_RATE, AUDIO_S16SYS, 2, frames, nullptr, 0) != 0) {
            error = Mix_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    if (error.empty())
        return PLAT_AUDIO_OK;
    std::fprintf(stderr, "audio: no output device: %s\n", error.c_str());
    return PLAT_AUDIO_FAIL;
}

}  // namespace

int32_t PlatAudioOpen(PlatAudioPerformance* performance, int32_t voices)
{
    if (!performance)
        return PLAT_AUDIO_POINTER;
    if (voices < 2)
        return PLAT_AUDIO_INVALID_ARG;
    // SDL_mixer has one output: one open performance at a time.
    if (performance->open || g_openPerformance)
        return PLAT_AUDIO_FAIL;
    if (PlatShouldFail(PlatFault::SoundInitAudio))
        return PLAT_AUDIO_FAIL;
    int frames = OutputFrames();
    int32_t result = OpenDevice(frames);
    if (Failed(result))
        return result;
    int rate = 0;
    Mix_QuerySpec(&rate, nullptr, nullptr);
    performance->rate = rate;
    performance->bufferFrames = frames;
    performance->voices.assign(static_cast<size_t>(Mix_AllocateChannels(voices)), Voice{});
    Mix_ReserveChannels(1);  // channel 0 is the primary slot, never handed out as a free channel
    performance->music.assign(static_cast<size_t>(frames) * 2, 0);
    performance->musicFrames = 0;
    LimiterStart(performance->limiter, rate);
    g_outputPeak = 0;
    g_outputObserved = false;
    Mix_SetPostMix(FinishOutput, performance);
    Mix_HookMusic(RenderMidi, performance);
    performance->open = true;
    g_openPerformance = performance;
    return PLAT_AUDIO_OK;
}

void PlatAudioClose(PlatAudioPerformance* performance)
{
    if (!performance || !performance->open)
        return;
    PlatAudioStopAll(performance);
    // After these return the audio thread no longer calls into us.
    Mix_HookMusic(nullptr, nullptr);
    Mix_SetPostMix(nullptr, nullptr);
    while (!performance->downloaded.empty())
        PlatAudioUnload(*performance->downloaded.back());
    PlatSynthRelease(&performance->synth);
    performance->noSoundFont = false;
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    performance->voices.clear();
    performance->music.clear();
    g_outputObserved = false;
    performance->open = false;
    performance->rate = 0;
    performance->bufferFrames = 0;
    g_openPerformance = nullptr;
}

void PlatAudioReleasePerformance(PlatAudioPerformance** performance)
{
    if (!performance || !*performance)
        return;
    PlatAudioClose(*performance);
    for (PlatAudioPath* path : (*performance)->paths)
        path->performance = nullptr;
    delete *performance;
    *performance = nullptr;
}

// ---------------------------------------------------------------------------
// Observation

void PlatAudioObserveOutput(bool observe)
{
    g_outputObserved = observe;
}

void PlatAudioResetOutputPeak()
{
    g_outputPeak = 0;
    g_outputObserved = true;
}

int32_t PlatAudioOutputPeak()
{
    return g_outputPeak.load();
}

int32_t PlatAudioOutputRate(const PlatAudioPerformance* performance)
{
    return performance ? performance->rate : 0;
}

int32_t PlatAudioBufferFrames(const PlatAudioPerformance* performance)
{
    return performance ? performance->bufferFrames : 0;
}

bool PlatAudioWaitMusicPrerendered(const PlatAudioPerformance* performance, int32_t milliseconds)
{
    return performance && performance->synth && PlatSynthWaitPrerendered(performance->synth, milliseconds);
}

bool PlatAudioMusicRendersLive(const PlatAudioPerformance* performance)
{
    return performance && PlatSynthRendersLive(performance->synth);
}

int64_t PlatAudioMusicPcmBytes(const PlatAudioPerformance* performance)
{
    return performance ? PlatSynthPcmBytes(performance->synth) : 0;
}

int64_t PlatAudioMusicLiveBlocks(const PlatAudioPerformance* performance)
{
    return performance ? PlatSynthLiveBlocks(performance->synth) : 0;
}
