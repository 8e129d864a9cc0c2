// The rendering worker: renders each song once into PCM in the background,
// on a synthesizer of its own, for the live player to move onto.
#include <fluidsynth.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/audio/dc_filter.h"
#include "platform/audio/pcm_stream.h"
#include "platform/audio/synth_internal.h"

namespace {

// A pass's tail ends once no voice sounds and the output has stayed within the
// synthesizer's dither for this long; it is never longer than this cap.
constexpr int DITHER_LSB = 2;
constexpr int64_t TAIL_SETTLED_FRAMES = 4096;
constexpr std::chrono::milliseconds WORKER_GRACE(1000);
// Once every song is rendered, how often the worker looks whether the song
// still playing live has moved onto its rendering, to free the synthesizer.
constexpr std::chrono::milliseconds LIVE_POLL(100);

std::atomic<int64_t> g_renderings{0};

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
    g_renderings.fetch_add(1, std::memory_order_relaxed);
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
    RemoveDc(pcm, rate);
    return true;
}

// The rendering made: kept in memory only where it must be, when it could
// not be kept on disk or when its song plays (live now, and about to move
// onto it); any other song reads its rendering from disk when it plays.
void Publish(PlatSynth& synth, PlatSynthSong& song, PlatSynthPcm&& rendered, const CacheEntry& stored)
{
    auto pcm = std::make_shared<const PlatSynthPcm>(std::move(rendered));
    std::shared_ptr<const PlatSynthPcm> old;
    std::lock_guard<std::mutex> lock(synth.mutex);
    if (song.removed)
        return;
    if (!song.pcm && !song.cached.valid)
        --synth.unrendered;
    synth.renderedBytes += PcmBytes(*pcm) - song.countedBytes;
    song.countedBytes = PcmBytes(*pcm);
    if (stored.valid)
        song.cached = stored;
    if (!song.cached.valid || synth.song == &song) {
        if (song.pcm)
            synth.pcmBytes -= PcmBytes(*song.pcm);
        synth.pcmBytes += PcmBytes(*pcm);
        old = std::move(song.pcm);
        song.pcm = std::move(pcm);
    }
}

enum class LiveUse { None, Needed, Playing };

// Frees the live synthesizer once every song has its rendering and none
// plays live; it is made again should a song ever have to play live.
LiveUse EndLiveIfIdle(PlatSynth& synth)
{
    FluidSynth gone;
    {
        std::lock_guard<std::mutex> lock(synth.mutex);
        if (!synth.live.synth)
            return LiveUse::None;
        if (synth.unrendered > 0)
            return LiveUse::Needed;
        if (synth.player)
            return LiveUse::Playing;
        gone = synth.live;
        synth.live = FluidSynth{};
    }
    EndFluid(gone);  // outside the lock: the audio thread never waits for it
    return LiveUse::None;
}

bool HasRendering(PlatSynth& synth, const PlatSynthSong& song)
{
    std::lock_guard<std::mutex> lock(synth.mutex);
    return song.pcm || song.cached.valid;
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
        while (!synth->quit && synth->queue.empty()) {
            LiveUse use = LiveUse::None;
            if (synth->prerender == PlatSynthPrerender::Worker) {
                lock.unlock();
                use = EndLiveIfIdle(*synth);
                lock.lock();
                if (synth->quit || !synth->queue.empty())
                    break;
            }
            if (use == LiveUse::Playing)
                synth->workChanged.wait_for(lock, LIVE_POLL);
            else
                synth->workChanged.wait(lock);
        }
        if (synth->quit)
            break;
        std::shared_ptr<PlatSynthSong> song = synth->queue.front();
        synth->queue.pop_front();
        synth->workerBusy = true;
        lock.unlock();
        if (!song->removed && !HasRendering(*synth, *song) &&
            (fluid.synth || StartFluid(fluid, synth->rate, synth->fonts))) {
            PlatSynthPcm pcm;
            int64_t budget = PCM_BUDGET_BYTES - synth->renderedBytes.load();
            if (fluid_synth_system_reset(fluid.synth) == FLUID_OK &&
                RenderWith(fluid.synth, song->file, synth->rate, budget, &song->removed, pcm)) {
                CacheEntry stored = StoreRendering(synth->cacheFolder, song->key, synth->rate, pcm);
                Publish(*synth, *song, std::move(pcm), stored);
            }
        }
        lock.lock();
        synth->workerBusy = false;
        if (synth->queue.empty()) {
            // Nothing left to render: the worker's synthesizer and its font go.
            lock.unlock();
            EndFluid(fluid);
            lock.lock();
        }
        synth->workChanged.notify_all();
    }
    lock.unlock();
    EndFluid(fluid);
}

}  // namespace

int64_t PcmBytes(const PlatSynthPcm& pcm)
{
    return static_cast<int64_t>((pcm.firstPass.size() + pcm.tail.size()) * sizeof(int16_t)) +
           (pcm.stream ? PcmStreamBytes(*pcm.stream) : 0);
}

void DropIdleRendering(PlatSynth& synth, PlatSynthSong& song, std::vector<std::shared_ptr<const PlatSynthPcm>>& dropped)
{
    if (!song.pcm || !song.cached.valid)
        return;
    synth.pcmBytes -= PcmBytes(*song.pcm);
    dropped.push_back(std::move(song.pcm));
    song.pcm.reset();
}

void StartWorker(PlatSynth& synth)
{
    synth.worker = std::thread(Work, &synth);
}

void StopWorker(PlatSynth& synth)
{
    {
        std::lock_guard<std::mutex> lock(synth.workMutex);
        synth.quit = true;
        for (auto& song : synth.songs)
            song->removed = true;
    }
    synth.workChanged.notify_all();
    if (synth.worker.joinable())
        synth.worker.join();
}

void QueueForRendering(PlatSynth& synth, const std::shared_ptr<PlatSynthSong>& song)
{
    std::lock_guard<std::mutex> lock(synth.workMutex);
    synth.queue.push_back(song);
    synth.workChanged.notify_all();
}

bool PlatSynthPrerenderNow(PlatSynth* synth, PlatSynthSong* song)
{
    if (!synth || !song)
        return false;
    PlatSynthPcm pcm;
    if (!PlatSynthRenderSong(song->file, synth->rate, synth->fonts, pcm))
        return false;
    Publish(*synth, *song, std::move(pcm), CacheEntry{});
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

int64_t PlatSynthRenderings()
{
    return g_renderings.load();
}
