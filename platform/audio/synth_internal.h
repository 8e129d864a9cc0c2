// Shared between the synthesizer's own files only: the live player
// (synth_live.cpp, on the calling thread and SDL's audio thread), the
// rendering worker (render_worker.cpp) and the FluidSynth set-up both use
// (synth_fluid.cpp).
#pragma once

#include <fluidsynth.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_synth.h"
#include "platform/audio/dc_filter.h"
#include "platform/audio/render_cache.h"

// FluidSynth renders in blocks of 64 frames and runs its MIDI player once per
// block; the live stream is rendered block by block so that a loop boundary
// always falls on a block edge and the lock is never held for longer than one.
constexpr int BLOCK_FRAMES = 64;
// The rendered songs: a pass of up to three minutes, and all songs together in
// 32 MB. A song past either plays live. A kept rendering is held to the same.
constexpr int64_t MAX_PASS_SECONDS = 180;
constexpr int64_t PCM_BUDGET_BYTES = 32 << 20;
constexpr int64_t MAX_TAIL_SECONDS = 10;
// A rendering read from disk plays its first pass from the file in chunks of
// this length, two of them in memory at a time (pcm_stream.h).
constexpr int64_t STREAM_CHUNK_SECONDS = 1;
// FluidSynth's own default (0.2) leaves General MIDI music far quieter than the effects.
constexpr float MIDI_GAIN = 0.7f;

struct FluidSynth {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
};

// The live synthesizer and the worker's are made alike, so that both render the same samples.
bool StartFluid(FluidSynth& fluid, int32_t rate, const std::vector<std::string>& fonts);
void EndFluid(FluidSynth& fluid);

struct PlatSynthSong {
    std::vector<uint8_t> file;
    RenderKey key{};
    // Under the synthesizer's mutex: the rendering in memory, and the one kept
    // on disk. A song with an entry on disk holds its rendering in memory only
    // while it plays (or while it is the song that plays live and moves onto it).
    std::shared_ptr<const PlatSynthPcm> pcm;
    CacheEntry cached;
    int64_t countedBytes = 0;  // its rendering's share of `renderedBytes`
    std::atomic<bool> removed{false};
};

struct PlatSynth {
    int32_t rate = 0;
    std::vector<std::string> fonts;
    PlatSynthPrerender prerender = PlatSynthPrerender::Off;
    // The live synthesizer, under `mutex`: with renderings it is made only
    // when a song must play live, and freed by the worker once every song has
    // its rendering and none plays live.
    FluidSynth live;
    bool liveFailed = false;  // the fonts did not load: not tried again
    // The kept renderings (worker mode only): the folder, -1 without one, and
    // what every song's key shares.
    int cacheFolder = -1;
    std::string keyPrefix;
    std::vector<std::shared_ptr<PlatSynthSong>> songs;

    // The song that plays, under `mutex`: live on the synthesizer through
    // `player`, or from `pcm`.
    std::mutex mutex;
    PlatSynthSong* song = nullptr;
    float gain = 1.0f;
    fluid_player_t* player = nullptr;
    int lastTick = 0;
    // While the live player has not yet gone back to its top, the frames it
    // has played: its output so far is the rendering's first pass up to there.
    bool liveFirstPass = false;
    int64_t liveFrames = 0;
    bool resetLive = false;  // the song's first live block is still to come
    DcBlocker liveDc;        // the live song loses its DC as its rendering does
    std::atomic<bool> sounding{false};  // a song is set; read without the lock by the music stream
    // The crossfade onto the rendering: from frame `fadeFrom` of its first
    // pass, `fadeBlocks` of FADE_BLOCKS done; none while `fadePcm` is empty.
    std::shared_ptr<const PlatSynthPcm> fadePcm;
    int64_t fadeFrom = 0;
    int fadeBlocks = 0;
    int16_t block[BLOCK_FRAMES * 2] = {};
    int blockUsed = BLOCK_FRAMES;
    std::shared_ptr<const PlatSynthPcm> pcm;
    int64_t position = 0;       // frame within the pass (or within the final tail)
    bool laterPass = false;     // a pass after the first: the tail of the one before sounds in it
    bool finalTail = false;     // every pass has played; only the last one's tail is left
    uint64_t passesLeft = 0;    // passes still to come after this one
    bool endless = false;

    // The worker and its queue.
    std::thread worker;
    std::mutex workMutex;
    std::condition_variable workChanged;
    std::deque<std::shared_ptr<PlatSynthSong>> queue;
    bool workerBusy = false;
    bool quit = false;
    bool hurry = false;  // someone waits for the renderings: no start-up grace
    std::atomic<int64_t> pcmBytes{0};       // renderings held in memory
    std::atomic<int64_t> renderedBytes{0};  // every song's rendering, in memory or on disk: the budget's
    int unrendered = 0;                     // under `mutex`: songs with no rendering anywhere
    std::atomic<int64_t> liveBlocks{0};
};

inline int16_t Clamp16(int32_t value)
{
    return static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
}

// Audio thread, under `mutex`: copies up to `frames` frames of the song's
// rendering from where it stands (synth_pcm.cpp); returns how many were
// written. `ended`: the last tail has played out, and the song is to be
// cleared. Fewer frames and not ended: the streamed pass's next chunk is not
// read yet.
int RenderPcm(PlatSynth& synth, int16_t* out, int frames, bool& ended);

// The worker, started by PlatSynthCreate and stopped by PlatSynthRelease
// before the live synthesizer goes.
void StartWorker(PlatSynth& synth);
void StopWorker(PlatSynth& synth);
// Hands a song just added to the worker.
void QueueForRendering(PlatSynth& synth, const std::shared_ptr<PlatSynthSong>& song);
int64_t PcmBytes(const PlatSynthPcm& pcm);
// Under `mutex`: the song's rendering in memory goes (into `dropped`, to be
// freed after the lock) when it also lies on disk.
void DropIdleRendering(PlatSynth& synth, PlatSynthSong& song, std::vector<std::shared_ptr<const PlatSynthPcm>>& dropped);
