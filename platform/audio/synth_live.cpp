// The live synthesizer: plays the song on FluidSynth block by block on SDL's
// audio thread until its rendering is ready, then from the rendering.
#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/audio/audio.h"
#include "platform/audio/pcm_stream.h"
#include "platform/audio/synth_internal.h"

namespace {

// A song still in its first pass moves onto its rendering through a crossfade
// of this many blocks (512 frames, 11 ms at 48 kHz): the two agree sample for
// sample when the live synthesizer played nothing before the song, but
// FluidSynth's chorus and reverb modulation and its reused voices carry state
// from an earlier song that the rendering, made from silence, does not have.
constexpr int FADE_BLOCKS = 8;
constexpr int64_t FADE_FRAMES = FADE_BLOCKS * BLOCK_FRAMES;

int FluidLoops(uint32_t repeats)
{
    return repeats == PLAT_AUDIO_REPEAT_INFINITE ? -1 : static_cast<int>(std::min<uint32_t>(repeats, 0x7FFFFFFE)) + 1;
}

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
    synth.sounding.store(false, std::memory_order_relaxed);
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
    DcBlockerRun(synth.liveDc, synth.block, BLOCK_FRAMES);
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
    // Only a rendering made in this process is crossfaded into: a live song has none from disk.
    if (!synth.liveFirstPass || synth.prerender == PlatSynthPrerender::Off || !synth.song->pcm ||
        synth.song->pcm->stream)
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
    if (prerender == PlatSynthPrerender::Worker) {
        // Renderings kept on disk: the live synthesizer is made only when a
        // song has to play live, which one kept on disk never does.
        made->cacheFolder = OpenRenderCache();
        made->keyPrefix = RenderKeyPrefix(rate, fonts);
        StartWorker(*made);
    } else if (!StartFluid(made->live, rate, fonts)) {
        return PLAT_AUDIO_NO_SOUND_FONT;
    }
    *synth = made.release();
    return PLAT_AUDIO_OK;
}

void PlatSynthRelease(PlatSynth** synth)
{
    if (!synth || !*synth)
        return;
    PlatSynth* s = *synth;
    StopWorker(*s);
    Clear(*s);
    EndFluid(s->live);
    CloseRenderCache(s->cacheFolder);
    delete s;
    *synth = nullptr;
}

PlatSynthSong* PlatSynthAddSong(PlatSynth* synth, const std::vector<uint8_t>& file)
{
    if (!synth)
        return nullptr;
    auto song = std::make_shared<PlatSynthSong>();
    song->file = file;
    CacheEntry found;
    if (synth->prerender == PlatSynthPrerender::Worker) {
        // Only the header is read here; the payload when the song plays.
        song->key = MakeRenderKey(synth->keyPrefix, file);
        found = FindRendering(synth->cacheFolder, song->key, synth->rate,
                              PCM_BUDGET_BYTES - synth->renderedBytes.load());
    }
    {
        std::lock_guard<std::mutex> lock(synth->mutex);
        if (found.valid) {
            song->cached = found;
            song->countedBytes = found.Bytes();
            synth->renderedBytes += found.Bytes();
        } else {
            ++synth->unrendered;
        }
    }
    synth->songs.push_back(song);
    if (synth->prerender == PlatSynthPrerender::Worker && !found.valid)
        QueueForRendering(*synth, song);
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
    std::shared_ptr<const PlatSynthPcm> gone;
    {
        // Under the lock, so that the worker publishes nothing for it afterwards.
        std::lock_guard<std::mutex> lock(synth->mutex);
        if (synth->song == song)
            Clear(*synth);
        song->removed = true;
        if (!song->pcm && !song->cached.valid)
            --synth->unrendered;
        if (song->pcm)
            synth->pcmBytes -= PcmBytes(*song->pcm);
        synth->renderedBytes -= song->countedBytes;
        song->countedBytes = 0;
        gone = std::move(song->pcm);
        song->pcm.reset();
    }
    synth->songs.erase(found);
}

namespace {

// Under the lock: starts the song from its rendering, or live. `retry`: the
// live synthesizer went meanwhile and may be made again.
int32_t PlayLocked(PlatSynth& synth, PlatSynthSong& song, uint32_t repeats, float gain,
                   const std::shared_ptr<const PlatSynthPcm>& loaded, bool& retry)
{
    retry = false;
    Clear(synth);
    synth.gain = gain;
    synth.endless = repeats == PLAT_AUDIO_REPEAT_INFINITE;
    synth.passesLeft = synth.endless ? 0 : repeats;
    if (loaded && !song.pcm && !song.removed) {
        synth.pcmBytes += PcmBytes(*loaded);
        song.pcm = loaded;
    }
    if (song.pcm && synth.prerender != PlatSynthPrerender::Off) {
        synth.song = &song;
        synth.sounding.store(true, std::memory_order_relaxed);
        StartPcm(synth, song.pcm, 0, false);
        return PLAT_AUDIO_OK;
    }
    if (!synth.live.synth) {
        retry = !synth.liveFailed;
        return PLAT_AUDIO_NO_SOUND_FONT;
    }
    fluid_player_t* player = new_fluid_player(synth.live.synth);
    if (!player)
        return PLAT_AUDIO_OUT_OF_MEMORY;
    fluid_synth_set_gain(synth.live.synth, MIDI_GAIN * gain);
    if (fluid_player_set_loop(player, FluidLoops(repeats)) != FLUID_OK ||
        fluid_player_add_mem(player, song.file.data(), song.file.size()) != FLUID_OK ||
        fluid_player_play(player) != FLUID_OK) {
        delete_fluid_player(player);
        return PLAT_AUDIO_FAIL;
    }
    synth.player = player;
    synth.lastTick = 0;
    synth.liveFirstPass = true;
    synth.liveFrames = 0;
    synth.resetLive = true;
    DcBlockerStart(synth.liveDc, synth.rate);
    synth.song = &song;
    synth.sounding.store(true, std::memory_order_relaxed);
    return PLAT_AUDIO_OK;
}

// The song's rendering on disk failed its check when read: it is made again.
void ForgetRendering(PlatSynth& synth, const std::shared_ptr<PlatSynthSong>& song)
{
    {
        std::lock_guard<std::mutex> lock(synth.mutex);
        if (!song->cached.valid)
            return;
        song->cached = CacheEntry{};
        synth.renderedBytes -= song->countedBytes;
        song->countedBytes = 0;
        if (!song->pcm)
            ++synth.unrendered;
    }
    if (synth.prerender == PlatSynthPrerender::Worker)
        QueueForRendering(synth, song);
}

}  // namespace

int32_t PlatSynthPlay(PlatSynth* synth, PlatSynthSong* song, uint32_t repeats, float gain)
{
    if (!synth || !song)
        return PLAT_AUDIO_POINTER;
    bool renderings = synth->prerender != PlatSynthPrerender::Off;
    // The song before stops first, and every rendering that lies on disk
    // leaves memory but the next song's: one song's PCM is held at a time.
    std::vector<std::shared_ptr<const PlatSynthPcm>> dropped;
    bool resident = false;
    CacheEntry entry;
    std::shared_ptr<PlatSynthSong> owned;
    {
        std::lock_guard<std::mutex> lock(synth->mutex);
        Clear(*synth);
        for (auto& other : synth->songs) {
            bool self = other.get() == song;
            if (self)
                owned = other;
            // The song's own stream goes too: it starts again from the file, checked anew.
            if (!self || (song->pcm && song->pcm->stream))
                DropIdleRendering(*synth, *other, dropped);
        }
        resident = song->pcm != nullptr;
        entry = song->cached;
    }
    dropped.clear();
    std::shared_ptr<const PlatSynthPcm> loaded;
    if (renderings && !resident && entry.valid) {
        PlatSynthPcm pcm;
        if (LoadRendering(synth->cacheFolder, song->key, entry, synth->rate, pcm))
            loaded = std::make_shared<const PlatSynthPcm>(std::move(pcm));
        else if (owned)
            ForgetRendering(*synth, owned);
    }
    FluidSynth fresh;
    int32_t result = PLAT_AUDIO_NO_SOUND_FONT;
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool makeLive = false;
        {
            std::lock_guard<std::mutex> lock(synth->mutex);
            makeLive = !(renderings && (resident || loaded || song->pcm)) && !synth->live.synth && !synth->liveFailed;
        }
        // The sound font loads outside the lock: the audio thread never waits for it.
        if (makeLive && !fresh.synth && !StartFluid(fresh, synth->rate, synth->fonts)) {
            std::lock_guard<std::mutex> lock(synth->mutex);
            if (!synth->liveFailed)
                std::fprintf(stderr, "audio: the music is silent: the sound font could not be loaded\n");
            synth->liveFailed = true;
        }
        bool retry = false;
        {
            std::lock_guard<std::mutex> lock(synth->mutex);
            if (!synth->live.synth && fresh.synth) {
                synth->live = fresh;
                fresh = FluidSynth{};
            }
            result = PlayLocked(*synth, *song, repeats, gain, loaded, retry);
        }
        if (!retry)
            break;
    }
    EndFluid(fresh);
    return result;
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
    if (synth->live.synth)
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

bool PlatSynthSounding(const PlatSynth* synth)
{
    return synth && synth->sounding.load(std::memory_order_relaxed);
}

void PlatSynthRender(PlatSynth* synth, int16_t* out, int frames)
{
    int written = 0;
    while (written < frames) {
        std::lock_guard<std::mutex> lock(synth->mutex);
        if (synth->pcm) {
            bool ended = false;
            int count = RenderPcm(*synth, out + written * 2, frames - written, ended);
            written += count;
            if (ended)
                Clear(*synth);
            else if (count == 0)
                break;  // the stream's next chunk is not read yet: silence until it is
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

bool PlatSynthReadAhead(const PlatSynth* synth)
{
    if (!synth)
        return true;
    std::lock_guard<std::mutex> lock(const_cast<PlatSynth*>(synth)->mutex);
    return !synth->pcm || !synth->pcm->stream || PcmStreamReadAhead(*synth->pcm->stream);
}

bool PlatSynthRendersLive(const PlatSynth* synth)
{
    if (!synth)
        return false;
    std::lock_guard<std::mutex> lock(const_cast<PlatSynth*>(synth)->mutex);
    return synth->player != nullptr;
}

int64_t PlatSynthLiveBlocks(const PlatSynth* synth)
{
    return synth ? synth->liveBlocks.load() : 0;
}
