#include "platform/audio/audio_synth.h"

#include <fluidsynth.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/audio.h"

namespace {

// FluidSynth renders in blocks of 64 frames and runs its MIDI player once per
// block; the live stream is rendered block by block so that a loop boundary
// always falls on a block edge and the lock is never held for longer than one.
constexpr int BLOCK_FRAMES = 64;
// FluidSynth's own default (0.2) leaves General MIDI music far quieter than the effects.
constexpr float MIDI_GAIN = 0.7f;
// The rendered songs: a pass of up to three minutes, and all songs together in
// 32 MB. A song past either plays live.
constexpr int64_t MAX_PASS_SECONDS = 180;
constexpr int64_t PCM_BUDGET_BYTES = 32 << 20;
// A pass's tail ends once no voice sounds and the output has stayed within the
// synthesizer's dither for this long; it is never longer than this cap.
constexpr int DITHER_LSB = 2;
constexpr int64_t TAIL_SETTLED_FRAMES = 4096;
constexpr int64_t MAX_TAIL_SECONDS = 10;
constexpr std::chrono::milliseconds WORKER_GRACE(1000);
// A song still in its first pass moves onto its rendering through a crossfade
// of this many blocks (512 frames, 11 ms at 48 kHz): the two agree sample for
// sample when the live synthesizer played nothing before the song, but
// FluidSynth's chorus and reverb modulation and its reused voices carry state
// from an earlier song that the rendering, made from silence, does not have.
constexpr int FADE_BLOCKS = 8;
constexpr int64_t FADE_FRAMES = FADE_BLOCKS * BLOCK_FRAMES;

// FluidSynth's messages: errors and warnings through one sink that lets a few
// lines a second through and counts the rest; information and debugging dropped.
std::mutex g_logMutex;
std::chrono::steady_clock::time_point g_logWindow;
int g_logLines = 0;
long g_logDropped = 0;
constexpr int LOG_LINES_PER_SECOND = 5;

void LogSink(int level, const char* message, void*)
{
    if (level != FLUID_PANIC && level != FLUID_ERR && level != FLUID_WARN)
        return;
    std::lock_guard<std::mutex> lock(g_logMutex);
    auto now = std::chrono::steady_clock::now();
    if (now - g_logWindow >= std::chrono::seconds(1)) {
        if (g_logDropped > 0)
            std::fprintf(stderr, "fluidsynth: %ld more messages not shown\n", g_logDropped);
        g_logWindow = now;
        g_logLines = 0;
        g_logDropped = 0;
    }
    if (g_logLines >= LOG_LINES_PER_SECOND) {
        ++g_logDropped;
        return;
    }
    ++g_logLines;
    std::fprintf(stderr, "fluidsynth: %s\n", message ? message : "");
}

}  // namespace

void PlatSynthQuietLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, LogSink, nullptr);
    });
}

namespace {

struct FluidSynth {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
};

void EndFluid(FluidSynth& fluid)
{
    if (fluid.synth)
        delete_fluid_synth(fluid.synth);
    if (fluid.settings)
        delete_fluid_settings(fluid.settings);
    fluid = FluidSynth{};
}

// The live synthesizer and the worker's are made alike, so that both render the same samples.
bool StartFluid(FluidSynth& fluid, int32_t rate, const std::vector<std::string>& fonts)
{
    PlatSynthQuietLog();
    fluid.settings = new_fluid_settings();
    if (!fluid.settings)
        return false;
    fluid_settings_setnum(fluid.settings, "synth.sample-rate", rate);
    fluid_settings_setnum(fluid.settings, "synth.gain", MIDI_GAIN);
    // No shell, no MIDI input, no audio driver of its own: the mixer pulls the samples.
    fluid.synth = new_fluid_synth(fluid.settings);
    if (fluid.synth) {
        for (const std::string& font : fonts)
            fluid_synth_sfload(fluid.synth, font.c_str(), 1);
        if (fluid_synth_sfcount(fluid.synth) > 0)
            return true;
    }
    EndFluid(fluid);
    return false;
}

int FluidLoops(uint32_t repeats)
{
    return repeats == PLAT_AUDIO_REPEAT_INFINITE ? -1 : static_cast<int>(std::min<uint32_t>(repeats, 0x7FFFFFFE)) + 1;
}

int16_t Clamp16(int32_t value)
{
    return static_cast<int16_t>(std::clamp<int32_t>(value, -32768, 32767));
}

}  // namespace

struct PlatSynthSong {
    std::vector<uint8_t> file;
    std::shared_ptr<const PlatSynthPcm> pcm;  // under the synthesizer's mutex
    std::atomic<bool> removed{false};
};

struct PlatSynth {
    int32_t rate = 0;
    std::vector<std::string> fonts;
    PlatSynthPrerender prerender = PlatSynthPrerender::Off;
    FluidSynth live;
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
    std::atomic<int64_t> pcmBytes{0};
    std::atomic<int64_t> liveBlocks{0};
};

namespace {

// ---------------------------------------------------------------------------
// Rendering a song once

// One pass of the song from silence, then what still sounds after it until
// it has died away. The pass ends before the block in which the player's
// clock reaches the song's last tick, which is where a looping player goes
// back to its top.
bool RenderWith(fluid_synth_t* synth, const std::vector<uint8_t>& file, int32_t rate, int64_t budgetBytes,
                const std::atomic<bool>* stop, PlatSynthPcm& pcm)
{
    fluid_player_t* player = new_fluid_player(synth);
    if (!player)
        return false;
    int64_t maxFrames = std::min<int64_t>(MAX_PASS_SECONDS * rate, budgetBytes / 4);
    int64_t maxTail = MAX_TAIL_SECONDS * rate;
    std::vector<int16_t> first;
    std::vector<int16_t> tail;
    first.reserve(static_cast<size_t>(std::min<int64_t>(maxFrames, 30 * rate)) * 2);
    bool ok = fluid_player_add_mem(player, file.data(), file.size()) == FLUID_OK &&
              fluid_player_play(player) == FLUID_OK;
    int16_t block[BLOCK_FRAMES * 2];
    int64_t quietFrames = 0;
    bool passEnded = false;
    while (ok) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            ok = false;
            break;
        }
        fluid_synth_write_s16(synth, BLOCK_FRAMES, block, 0, 2, block, 1, 2);
        if (tail.empty() && !passEnded)
            passEnded = fluid_player_get_current_tick(player) >= fluid_player_get_total_ticks(player);
        std::vector<int16_t>& into = passEnded ? tail : first;
        into.insert(into.end(), block, block + BLOCK_FRAMES * 2);
        int64_t frames = static_cast<int64_t>((first.size() + tail.size()) / 2);
        if (frames > maxFrames) {
            ok = false;
            break;
        }
        if (tail.empty())
            continue;
        bool loud = std::any_of(block, block + BLOCK_FRAMES * 2, [](int16_t v) { return std::abs(v) > DITHER_LSB; });
        quietFrames = loud || fluid_synth_get_active_voice_count(synth) > 0 ? 0 : quietFrames + BLOCK_FRAMES;
        if (quietFrames >= TAIL_SETTLED_FRAMES || static_cast<int64_t>(tail.size() / 2) >= maxTail)
            break;
    }
    delete_fluid_player(player);
    int64_t passFrames = static_cast<int64_t>(first.size() / 2);
    if (!ok || passFrames <= BLOCK_FRAMES)
        return false;
    // The quiet end is no part of the tail; what would reach past the next
    // pass into the one after is left out.
    int64_t tailFrames = static_cast<int64_t>(tail.size() / 2) - std::min<int64_t>(quietFrames, tail.size() / 2);
    tail.resize(static_cast<size_t>(std::min(tailFrames, passFrames)) * 2);
    tail.shrink_to_fit();
    pcm.passFrames = passFrames;
    pcm.firstPass = std::move(first);
    pcm.tail = std::move(tail);
    return true;
}

int64_t PcmBytes(const PlatSynthPcm& pcm)
{
    return static_cast<int64_t>((pcm.firstPass.size() + pcm.tail.size()) * sizeof(int16_t));
}

void Publish(PlatSynth& synth, PlatSynthSong& song, PlatSynthPcm&& rendered)
{
    auto pcm = std::make_shared<const PlatSynthPcm>(std::move(rendered));
    std::lock_guard<std::mutex> lock(synth.mutex);
    if (song.removed)
        return;
    synth.pcmBytes += PcmBytes(*pcm);
    song.pcm = std::move(pcm);
}

// The worker: renders the queued songs on a synthesizer of its own, made for
// each batch and freed when the queue is empty, at a low priority so that it
// never competes with a frame.
void Work(PlatSynth* synth)
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    FluidSynth fluid;
    std::unique_lock<std::mutex> lock(synth->workMutex);
    // The songs are downloaded during the game's start-up; the first frame
    // comes first, and the title plays live meanwhile.
    synth->workChanged.wait_for(lock, WORKER_GRACE, [&] { return synth->quit || synth->hurry; });
    for (;;) {
        synth->workChanged.wait(lock, [&] { return synth->quit || !synth->queue.empty(); });
        if (synth->quit)
            break;
        std::shared_ptr<PlatSynthSong> song = synth->queue.front();
        synth->queue.pop_front();
        synth->workerBusy = true;
        lock.unlock();
        if (!song->removed && (fluid.synth || StartFluid(fluid, synth->rate, synth->fonts))) {
            PlatSynthPcm pcm;
            int64_t budget = PCM_BUDGET_BYTES - synth->pcmBytes.load();
            if (fluid_synth_system_reset(fluid.synth) == FLUID_OK &&
                RenderWith(fluid.synth, song->file, synth->rate, budget, &song->removed, pcm))
                Publish(*synth, *song, std::move(pcm));
        }
        lock.lock();
        synth->workerBusy = false;
        if (synth->queue.empty()) {
            lock.unlock();
            EndFluid(fluid);
            lock.lock();
        }
        synth->workChanged.notify_all();
    }
    lock.unlock();
    EndFluid(fluid);
}

// ---------------------------------------------------------------------------
// Playing

void EndPlayer(PlatSynth& synth)
{
    synth.fadePcm.reset();
    if (!synth.player)
        return;
    delete_fluid_player(synth.player);
    synth.player = nullptr;
    fluid_synth_all_sounds_off(synth.live.synth, -1);
}

void Clear(PlatSynth& synth)
{
    EndPlayer(synth);
    synth.song = nullptr;
    synth.pcm.reset();
    synth.blockUsed = BLOCK_FRAMES;
}

void StartPcm(PlatSynth& synth, std::shared_ptr<const PlatSynthPcm> pcm, int64_t position, bool laterPass)
{
    synth.pcm = std::move(pcm);
    synth.position = position;
    synth.laterPass = laterPass;
    synth.finalTail = false;
}

// One frame past the end of a pass: the next pass, or the last tail.
void NextPass(PlatSynth& synth)
{
    synth.position = 0;
    if (synth.endless || synth.passesLeft > 0) {
        if (!synth.endless)
            --synth.passesLeft;
        synth.laterPass = true;
    } else {
        synth.finalTail = true;
    }
}

// Copies up to `frames` frames of the rendered song; returns how many were written.
int RenderPcm(PlatSynth& synth, int16_t* out, int frames)
{
    const PlatSynthPcm& pcm = *synth.pcm;
    int64_t tailFrames = static_cast<int64_t>(pcm.tail.size() / 2);
    bool unity = synth.gain == 1.0f;
    int written = 0;
    while (written < frames) {
        if (synth.finalTail && synth.position >= tailFrames) {
            Clear(synth);
            break;
        }
        size_t at = static_cast<size_t>(synth.position) * 2;
        for (int c = 0; c < 2; ++c) {
            int32_t value;
            if (synth.finalTail)
                value = pcm.tail[at + c];
            else if (synth.laterPass && synth.position < tailFrames)
                value = pcm.firstPass[at + c] + pcm.tail[at + c];
            else
                value = pcm.firstPass[at + c];
            if (!unity)
                value = static_cast<int32_t>(static_cast<float>(value) * synth.gain);
            out[written * 2 + c] = Clamp16(value);
        }
        ++written;
        if (!synth.finalTail && ++synth.position == pcm.passFrames)
            NextPass(synth);
        else if (synth.finalTail)
            ++synth.position;
    }
    return written;
}

// Crossfades the live block just rendered into the rendering's first pass at
// the same frames: the weight of the rendering rises linearly over the fade.
void FadeBlock(PlatSynth& synth)
{
    const PlatSynthPcm& pcm = *synth.fadePcm;
    int64_t at = synth.fadeFrom + static_cast<int64_t>(synth.fadeBlocks) * BLOCK_FRAMES;
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
        float weight = static_cast<float>(synth.fadeBlocks * BLOCK_FRAMES + i + 1) / static_cast<float>(FADE_FRAMES);
        for (int c = 0; c < 2; ++c) {
            float rendered = static_cast<float>(pcm.firstPass[static_cast<size_t>((at + i) * 2 + c)]) * synth.gain;
            float live = synth.block[i * 2 + c];
            synth.block[i * 2 + c] = Clamp16(static_cast<int32_t>(std::lround(live + (rendered - live) * weight)));
        }
    }
    ++synth.fadeBlocks;
}

// Renders one block of the live song into the staging block. When the player
// has just gone back to its top and the song's rendering is ready, the rest
// of the song comes from the rendering: this block is the new pass's start.
void RenderLiveBlock(PlatSynth& synth)
{
    // A song starts on a reset synthesizer, as its rendering did and as
    // FluidSynth's player resets it at each loop: no programs or controllers
    // left by the song before. Here rather than in Play, which it would slow
    // several times over; the player sends nothing before its first block.
    if (synth.resetLive) {
        fluid_synth_system_reset(synth.live.synth);
        synth.resetLive = false;
    }
    fluid_synth_write_s16(synth.live.synth, BLOCK_FRAMES, synth.block, 0, 2, synth.block, 1, 2);
    synth.liveBlocks.fetch_add(1, std::memory_order_relaxed);
    synth.blockUsed = 0;
    int tick = fluid_player_get_current_tick(synth.player);
    bool wrapped = tick < synth.lastTick;
    synth.lastTick = tick;
    if (wrapped) {
        synth.liveFirstPass = false;
        synth.fadePcm.reset();
    } else if (synth.liveFirstPass) {
        synth.liveFrames += BLOCK_FRAMES;
    }
    if (synth.fadePcm)
        FadeBlock(synth);
    if (!wrapped || synth.prerender == PlatSynthPrerender::Off || !synth.song->pcm ||
        synth.song->pcm->passFrames <= BLOCK_FRAMES)
        return;
    std::shared_ptr<const PlatSynthPcm> pcm = synth.song->pcm;
    delete_fluid_player(synth.player);
    synth.player = nullptr;
    fluid_synth_all_sounds_off(synth.live.synth, -1);
    // This block opened a new pass: the rendering carries on from its end.
    if (!synth.endless && synth.passesLeft > 0)
        --synth.passesLeft;
    StartPcm(synth, std::move(pcm), BLOCK_FRAMES, true);
}

// Before the next live block: a song still in its first pass moves onto its
// rendering as soon as that is ready. The live player started on a block
// edge and its millisecond clock counts from its own start, as the
// rendering's did, so both sent the same events on the same blocks: the first
// pass at the frames played so far holds what the live synthesizer has
// sounding, and the move is a short crossfade between the two, after which the
// rendering carries on at the frame reached. From the second pass on the live
// clock has drifted from the rendering's by up to a block, so there the move
// waits for the loop boundary. True once the song plays from the rendering.
bool MoveOntoPcmWithinFirstPass(PlatSynth& synth)
{
    if (synth.fadePcm) {
        if (synth.fadeBlocks < FADE_BLOCKS)
            return false;
        std::shared_ptr<const PlatSynthPcm> pcm = std::move(synth.fadePcm);
        int64_t position = synth.fadeFrom + FADE_FRAMES;
        EndPlayer(synth);
        StartPcm(synth, std::move(pcm), position, false);
        return true;
    }
    if (!synth.liveFirstPass || synth.prerender == PlatSynthPrerender::Off || !synth.song->pcm)
        return false;
    // Near the pass's end the move waits for the loop boundary instead.
    if (synth.liveFrames + FADE_FRAMES > synth.song->pcm->passFrames)
        return false;
    synth.fadePcm = synth.song->pcm;
    synth.fadeFrom = synth.liveFrames;
    synth.fadeBlocks = 0;
    return false;
}

}  // namespace

int32_t PlatSynthCreate(int32_t rate, const std::vector<std::string>& fonts, PlatSynthPrerender prerender,
                        PlatSynth** synth)
{
    if (!synth)
        return PLAT_AUDIO_POINTER;
    *synth = nullptr;
    auto made = std::make_unique<PlatSynth>();
    made->rate = rate;
    made->fonts = fonts;
    made->prerender = prerender;
    if (!StartFluid(made->live, rate, fonts))
        return PLAT_AUDIO_NO_SOUND_FONT;
    if (prerender == PlatSynthPrerender::Worker)
        made->worker = std::thread(Work, made.get());
    *synth = made.release();
    return PLAT_AUDIO_OK;
}

void PlatSynthRelease(PlatSynth** synth)
{
    if (!synth || !*synth)
        return;
    PlatSynth* s = *synth;
    {
        std::lock_guard<std::mutex> lock(s->workMutex);
        s->quit = true;
        for (auto& song : s->songs)
            song->removed = true;
    }
    s->workChanged.notify_all();
    if (s->worker.joinable())
        s->worker.join();
    Clear(*s);
    EndFluid(s->live);
    delete s;
    *synth = nullptr;
}

PlatSynthSong* PlatSynthAddSong(PlatSynth* synth, const std::vector<uint8_t>& file)
{
    if (!synth)
        return nullptr;
    auto song = std::make_shared<PlatSynthSong>();
    song->file = file;
    synth->songs.push_back(song);
    if (synth->prerender == PlatSynthPrerender::Worker) {
        std::lock_guard<std::mutex> lock(synth->workMutex);
        synth->queue.push_back(song);
        synth->workChanged.notify_all();
    }
    return song.get();
}

void PlatSynthRemoveSong(PlatSynth* synth, PlatSynthSong* song)
{
    if (!synth || !song)
        return;
    auto found = std::find_if(synth->songs.begin(), synth->songs.end(),
                              [&](const std::shared_ptr<PlatSynthSong>& s) { return s.get() == song; });
    if (found == synth->songs.end())
        return;
    {
        // Under the lock, so that the worker publishes nothing for it afterwards.
        std::lock_guard<std::mutex> lock(synth->mutex);
        if (synth->song == song)
            Clear(*synth);
        song->removed = true;
        if (song->pcm)
            synth->pcmBytes -= PcmBytes(*song->pcm);
        song->pcm.reset();
    }
    synth->songs.erase(found);
}

int32_t PlatSynthPlay(PlatSynth* synth, PlatSynthSong* song, uint32_t repeats, float gain)
{
    if (!synth || !song)
        return PLAT_AUDIO_POINTER;
    std::lock_guard<std::mutex> lock(synth->mutex);
    Clear(*synth);
    synth->gain = gain;
    synth->endless = repeats == PLAT_AUDIO_REPEAT_INFINITE;
    synth->passesLeft = synth->endless ? 0 : repeats;
    if (song->pcm && synth->prerender != PlatSynthPrerender::Off) {
        synth->song = song;
        StartPcm(*synth, song->pcm, 0, false);
        return PLAT_AUDIO_OK;
    }
    fluid_player_t* player = new_fluid_player(synth->live.synth);
    if (!player)
        return PLAT_AUDIO_OUT_OF_MEMORY;
    fluid_synth_set_gain(synth->live.synth, MIDI_GAIN * gain);
    if (fluid_player_set_loop(player, FluidLoops(repeats)) != FLUID_OK ||
        fluid_player_add_mem(player, song->file.data(), song->file.size()) != FLUID_OK ||
        fluid_player_play(player) != FLUID_OK) {
        delete_fluid_player(player);
        return PLAT_AUDIO_FAIL;
    }
    synth->player = player;
    synth->lastTick = 0;
    synth->liveFirstPass = true;
    synth->liveFrames = 0;
    synth->resetLive = true;
    synth->song = song;
    return PLAT_AUDIO_OK;
}

void PlatSynthStop(PlatSynth* synth)
{
    if (!synth)
        return;
    std::lock_guard<std::mutex> lock(synth->mutex);
    Clear(*synth);
}

void PlatSynthSetGain(PlatSynth* synth, float gain)
{
    if (!synth)
        return;
    std::lock_guard<std::mutex> lock(synth->mutex);
    synth->gain = gain;
    fluid_synth_set_gain(synth->live.synth, MIDI_GAIN * gain);
}

bool PlatSynthIsPlaying(const PlatSynth* synth, const PlatSynthSong* song)
{
    if (!synth || !song)
        return false;
    auto& s = const_cast<PlatSynth&>(*synth);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.song != song)
        return false;
    if (s.player)
        return fluid_player_get_status(s.player) == FLUID_PLAYER_PLAYING;
    return s.pcm && !s.finalTail;
}

void PlatSynthRender(PlatSynth* synth, int16_t* out, int frames)
{
    int written = 0;
    while (written < frames) {
        std::lock_guard<std::mutex> lock(synth->mutex);
        if (synth->pcm) {
            written += RenderPcm(*synth, out + written * 2, frames - written);
            continue;
        }
        if (!synth->player)
            break;
        // The live song, a block at a time, so that the lock is let go between blocks.
        if (synth->blockUsed == BLOCK_FRAMES) {
            if (MoveOntoPcmWithinFirstPass(*synth))
                continue;
            RenderLiveBlock(*synth);
        }
        int count = std::min(frames - written, BLOCK_FRAMES - synth->blockUsed);
        std::memcpy(out + written * 2, synth->block + synth->blockUsed * 2, static_cast<size_t>(count) * 4);
        synth->blockUsed += count;
        written += count;
    }
    if (written < frames)
        std::memset(out + written * 2, 0, static_cast<size_t>(frames - written) * 4);
}

bool PlatSynthPrerenderNow(PlatSynth* synth, PlatSynthSong* song)
{
    if (!synth || !song)
        return false;
    PlatSynthPcm pcm;
    if (!PlatSynthRenderSong(song->file, synth->rate, synth->fonts, pcm))
        return false;
    Publish(*synth, *song, std::move(pcm));
    return true;
}

bool PlatSynthWaitPrerendered(PlatSynth* synth, int32_t milliseconds)
{
    if (!synth)
        return false;
    std::unique_lock<std::mutex> lock(synth->workMutex);
    synth->hurry = true;
    synth->workChanged.notify_all();
    return synth->workChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                       [&] { return synth->queue.empty() && !synth->workerBusy; });
}

bool PlatSynthIsPrerendered(const PlatSynth* synth, const PlatSynthSong* song)
{
    if (!synth || !song)
        return false;
    std::lock_guard<std::mutex> lock(const_cast<PlatSynth*>(synth)->mutex);
    return song->pcm != nullptr;
}

bool PlatSynthRendersLive(const PlatSynth* synth)
{
    if (!synth)
        return false;
    std::lock_guard<std::mutex> lock(const_cast<PlatSynth*>(synth)->mutex);
    return synth->player != nullptr;
}

bool PlatSynthRenderSong(const std::vector<uint8_t>& file, int32_t rate, const std::vector<std::string>& fonts,
                         PlatSynthPcm& pcm)
{
    FluidSynth fluid;
    if (!StartFluid(fluid, rate, fonts))
        return false;
    bool ok = RenderWith(fluid.synth, file, rate, PCM_BUDGET_BYTES, nullptr, pcm);
    EndFluid(fluid);
    return ok;
}

int64_t PlatSynthPcmBytes(const PlatSynth* synth)
{
    return synth ? synth->pcmBytes.load() : 0;
}

int64_t PlatSynthLiveBlocks(const PlatSynth* synth)
{
    return synth ? synth->liveBlocks.load() : 0;
}
