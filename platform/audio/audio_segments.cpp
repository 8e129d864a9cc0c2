// The segments: the loader that reads them, their download onto the open
// performance, the audio paths they play on, and playing and stopping them.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/audio_internal.h"
#include "platform/audio/audio_synth.h"
#include "system/fault.h"

struct PlatAudioLoader {
    // Set only through PlatAudioSetSearchDirectory, and only to a path that was a directory when
    // it was set. While empty, relative file names are left unchanged, so they resolve against the
    // process's working directory.
    std::string searchDirectory;
};

namespace {

// Mixer channel 0 and voices[0] are kept for the primary wave segment. FreeChannel starts its
// search at 1, so secondary sounds never take this channel.
constexpr int PRIMARY_CHANNEL = 0;

// Read only when DownloadMidi creates the synthesizer, so a change made through
// PlatAudioSetMusicPrerender affects only a synthesizer created after it.
PlatSynthPrerender g_musicPrerender = PlatSynthPrerender::Worker;

bool Failed(int32_t result) { return result < 0; }

// Treats volume as hundredths of a decibel and turns it into an amplitude factor of
// 10^(volume/2000). For example, 0 gives MIX_MAX_VOLUME, and -2000 (-20 dB) gives 0.1 of it,
// rounded to the nearest integer.
int MixVolume(int32_t volume)
{
    double gain = std::pow(10.0, volume / 2000.0);
    return static_cast<int>(std::lround(MIX_MAX_VOLUME * gain));
}

float MidiGain(int32_t volume)
{
    return static_cast<float>(std::pow(10.0, volume / 2000.0));
}

// SDL_mixer counts extra plays, so repeats N plays the chunk N+1 times. The infinite marker
// becomes -1, which means endless, and other counts are capped at INT32_MAX so the cast cannot go
// negative.
int MixLoops(uint32_t repeats)
{
    return repeats == PLAT_AUDIO_REPEAT_INFINITE ? -1 : static_cast<int>(std::min<uint32_t>(repeats, 0x7FFFFFFF));
}

}  // namespace

// ---------------------------------------------------------------------------
// Loader

int32_t PlatAudioCreateLoader(PlatAudioLoader** loader)
{
    // *loader is cleared right after the pointer check, so on every later failure the caller is
    // left holding null rather than an old value.
    if (!loader)
        return PLAT_AUDIO_POINTER;
    *loader = nullptr;
    if (!PlatAudioStarted())
        return PLAT_AUDIO_NOT_STARTED;
    if (PlatShouldFail(PlatFault::SoundLoader))
        return PLAT_AUDIO_FAIL;
    *loader = new (std::nothrow) PlatAudioLoader();
    return *loader ? PLAT_AUDIO_OK : PLAT_AUDIO_OUT_OF_MEMORY;
}

void PlatAudioReleaseLoader(PlatAudioLoader** loader)
{
    if (!loader)
        return;
    delete *loader;
    *loader = nullptr;
}

int32_t PlatAudioSetSearchDirectory(PlatAudioLoader* loader, const char* directory)
{
    if (!loader || !directory)
        return PLAT_AUDIO_POINTER;
    if (PlatShouldFail(PlatFault::SoundSearchDirectory))
        return PLAT_AUDIO_FAIL;
    std::error_code error;
    // The empty string is turned away before the filesystem is asked. The error_code overload
    // keeps a missing or unreadable path from throwing, and on any failure the previous directory
    // stays in place.
    if (directory[0] == '\0' || !std::filesystem::is_directory(directory, error))
        return PLAT_AUDIO_PATH_NOT_FOUND;
    loader->searchDirectory = directory;
    return PLAT_AUDIO_OK;
}

int32_t PlatAudioLoadSegment(PlatAudioLoader* loader, const char* fileName, PlatAudioSegment** segment)
{
    if (!loader || !fileName || !segment)
        return PLAT_AUDIO_POINTER;
    *segment = nullptr;
    if (PlatShouldFail(PlatFault::SoundLoad))
        return PLAT_AUDIO_FAIL;
    std::filesystem::path path(fileName);
    // Absolute names are used as given. A relative name is joined onto the search directory only
    // when one has been set.
    if (path.is_relative() && !loader->searchDirectory.empty())
        path = std::filesystem::path(loader->searchDirectory) / path;
    std::vector<uint8_t> file;
    int32_t result = PlatAudioReadWhole(path, file);
    if (Failed(result))
        return result;
    auto* loaded = new (std::nothrow) PlatAudioSegment();
    if (!loaded)
        return PLAT_AUDIO_OUT_OF_MEMORY;
    // If parsing fails, the half-built segment goes through the normal release path. It is not yet
    // downloaded, so that only frees what parsing left in it.
    result = PlatAudioParseSegment(file, *loaded);
    if (Failed(result)) {
        PlatAudioReleaseSegment(&loaded);
        return result;
    }
    *segment = loaded;
    return PLAT_AUDIO_OK;
}

// ---------------------------------------------------------------------------
// Segments

namespace {

int32_t DownloadWave(PlatAudioSegment& segment, const PlatAudioPerformance& performance)
{
    // Converts the file's samples to native-endian signed 16-bit stereo at the performance's rate,
    // which is the format the chunk is played in.
    SDL_AudioCVT convert;
    if (SDL_BuildAudioCVT(&convert, segment.waveSpec.format, segment.waveSpec.channels, segment.waveSpec.freq,
                          AUDIO_S16SYS, 2, performance.rate) < 0)
        return PLAT_AUDIO_BAD_FORMAT;
    convert.len = static_cast<int>(segment.waveLength);
    // SDL converts in place, and the buffer must hold len * len_mult bytes. The source bytes are
    // copied into the front of that buffer, and the rest stays zero.
    segment.pcm.assign(static_cast<size_t>(convert.len) * static_cast<size_t>(convert.len_mult), 0);
    std::copy(segment.waveData, segment.waveData + segment.waveLength, segment.pcm.begin());
    convert.buf = segment.pcm.data();
    // A file without samples is silent, not damaged; there is nothing to convert.
    if (convert.needed && convert.len > 0 && SDL_ConvertAudio(&convert) < 0)
        return PLAT_AUDIO_FAIL;
    // After a real conversion, len_cvt is the converted size. With no conversion, or no samples,
    // the buffer shrinks back to the original length.
    segment.pcm.resize(static_cast<size_t>(convert.needed && convert.len > 0 ? convert.len_cvt : convert.len));
    // The chunk borrows the samples; the segment keeps them.
    segment.chunk = Mix_QuickLoad_RAW(segment.pcm.data(), static_cast<Uint32>(segment.pcm.size()));
    return segment.chunk ? PLAT_AUDIO_OK : PLAT_AUDIO_OUT_OF_MEMORY;
}

// The sound font is loaded once, by the first MIDI segment downloaded. Without
// one the music is silent, which is said once; the effects play on.
int32_t DownloadMidi(PlatAudioSegment& segment, PlatAudioPerformance& performance)
{
    // noSoundFont makes the failed search happen once per performance. Later MIDI segments fail
    // straight away with PLAT_AUDIO_NO_SOUND_FONT, without searching again or printing again.
    if (!performance.synth && !performance.noSoundFont) {
        std::vector<std::string> fonts = PlatAudioSoundFonts();
        if (fonts.empty() ||
            Failed(PlatSynthCreate(performance.rate, fonts, g_musicPrerender, &performance.synth))) {
            performance.noSoundFont = true;
            std::fprintf(stderr, "audio: the music is silent: no General MIDI sound font could be loaded "
                                 "(looked for /usr/share/sounds/sf3/default-GM.sf3 and sf2/default-GM.sf2, "
                                 "or the fonts named to SDL_mixer)\n");
        }
    }
    if (!performance.synth)
        return PLAT_AUDIO_NO_SOUND_FONT;
    segment.song = PlatSynthAddSong(performance.synth, segment.midiFile);
    return segment.song ? PLAT_AUDIO_OK : PLAT_AUDIO_OUT_OF_MEMORY;
}

}  // namespace

// Order matters here. The chunk is freed before pcm is cleared, because the chunk points into
// pcm's storage. Only a segment attached to a performance is stopped, delisted, or has its song
// removed.
void PlatAudioUnload(PlatAudioSegment& segment)
{
    PlatAudioPerformance* performance = segment.performance;
    if (performance) {
        PlatAudioStop(performance, &segment);
        auto& list = performance->downloaded;
        list.erase(std::remove(list.begin(), list.end(), &segment), list.end());
    }
    if (segment.song && performance)
        PlatSynthRemoveSong(performance->synth, segment.song);
    segment.song = nullptr;
    if (segment.chunk)
        Mix_FreeChunk(segment.chunk);  // also halts every channel still playing it
    segment.chunk = nullptr;
    segment.pcm.clear();
    segment.performance = nullptr;
}

int32_t PlatAudioDownload(PlatAudioSegment* segment, PlatAudioPerformance* performance)
{
    if (!segment || !performance)
        return PLAT_AUDIO_POINTER;
    if (!performance->open)
        return PLAT_AUDIO_NOT_READY;
    // Downloading again to the same performance does nothing. Downloading to a different one first
    // detaches the segment from the old one.
    if (segment->performance == performance)
        return PLAT_AUDIO_OK;
    PlatAudioUnload(*segment);
    int32_t result = segment->kind == PlatAudioSegmentKind::Wave ? DownloadWave(*segment, *performance)
                                                        : DownloadMidi(*segment, *performance);
    if (Failed(result)) {
        // The segment's performance is still null here, so this only drops whatever the failed
        // step left behind. The performance's lists were never touched.
        PlatAudioUnload(*segment);
        return result;
    }
    segment->performance = performance;
    performance->downloaded.push_back(segment);
    return PLAT_AUDIO_OK;
}

int32_t PlatAudioSetLoopPoints(PlatAudioSegment* segment, int64_t start, int64_t end)
{
    if (!segment)
        return PLAT_AUDIO_POINTER;
    if (PlatShouldFail(PlatFault::SoundLoopPoints))
        return PLAT_AUDIO_FAIL;
    // Only the pair (0, 0), meaning the whole segment, is accepted. Any other range is refused
    // without being stored.
    return start == 0 && end == 0 ? PLAT_AUDIO_OK : PLAT_AUDIO_NOT_IMPLEMENTED;
}

int32_t PlatAudioSetRepeats(PlatAudioSegment* segment, uint32_t repeats)
{
    if (!segment)
        return PLAT_AUDIO_POINTER;
    if (PlatShouldFail(PlatFault::SoundRepeats))
        return PLAT_AUDIO_FAIL;
    // Stored only. It is read when the segment is next played, so a sound that is already playing
    // keeps its old count.
    segment->repeats = repeats;
    return PLAT_AUDIO_OK;
}

void PlatAudioReleaseSegment(PlatAudioSegment** segment)
{
    if (!segment || !*segment)
        return;
    PlatAudioUnload(**segment);
    SDL_FreeWAV((*segment)->waveData);
    delete *segment;
    *segment = nullptr;
}

// ---------------------------------------------------------------------------
// Paths

int32_t PlatAudioCreatePath(PlatAudioPerformance* performance, PlatAudioPath** path)
{
    if (!performance || !path)
        return PLAT_AUDIO_POINTER;
    *path = nullptr;
    if (PlatShouldFail(PlatFault::SoundAudioPath))
        return PLAT_AUDIO_FAIL;
    if (!performance->open)
        return PLAT_AUDIO_NOT_READY;
    *path = new (std::nothrow) PlatAudioPath();
    if (!*path)
        return PLAT_AUDIO_OUT_OF_MEMORY;
    (*path)->performance = performance;
    performance->paths.push_back(*path);
    return PLAT_AUDIO_OK;
}

int32_t PlatAudioSetPathVolume(PlatAudioPath* path, int32_t volume)
{
    if (!path)
        return PLAT_AUDIO_POINTER;
    // Volumes above 0 become 0, which is full level, and volumes below PLAT_AUDIO_VOLUME_MIN
    // become that minimum. The value is stored even when the performance is closed, and applied at
    // the next play.
    path->volume = std::clamp(volume, PLAT_AUDIO_VOLUME_MIN, 0);
    PlatAudioPerformance* performance = path->performance;
    if (!performance || !performance->open)
        return PLAT_AUDIO_OK;
    // Updates every channel whose voice was started through this path, both secondaries and a
    // primary wave.
    for (size_t channel = 0; channel < performance->voices.size(); ++channel) {
        if (performance->voices[channel].path == path)
            Mix_Volume(static_cast<int>(channel), MixVolume(path->volume));
    }
    PlatAudioSegment* primary = performance->primary;
    if (primary && primary->kind == PlatAudioSegmentKind::Midi && performance->primaryPath == path)
        PlatSynthSetGain(performance->synth, MidiGain(path->volume));
    return PLAT_AUDIO_OK;
}

void PlatAudioReleasePath(PlatAudioPath** path)
{
    if (!path || !*path)
        return;
    PlatAudioPerformance* performance = (*path)->performance;
    if (performance) {
        // Voices and the primary that used this path are pointed at the default path so they never
        // refer to the deleted object. Their current volume is left as it is.
        for (Voice& voice : performance->voices) {
            if (voice.path == *path)
                voice.path = &performance->defaultPath;
        }
        if (performance->primaryPath == *path)
            performance->primaryPath = &performance->defaultPath;
        auto& list = performance->paths;
        list.erase(std::remove(list.begin(), list.end(), *path), list.end());
    }
    delete *path;
    *path = nullptr;
}

// ---------------------------------------------------------------------------
// Playback

namespace {

void StopPrimary(PlatAudioPerformance& performance)
{
    PlatAudioSegment* primary = performance.primary;
    if (!primary)
        return;
    if (primary->kind == PlatAudioSegmentKind::Midi) {
        PlatSynthStop(performance.synth);
    } else {
        Mix_HaltChannel(PRIMARY_CHANNEL);
    }
    // voices[0] is cleared for MIDI primaries too. FreeChannel never hands out channel 0, so no
    // secondary voice is lost by this.
    performance.voices[PRIMARY_CHANNEL] = Voice{};
    performance.primary = nullptr;
    performance.primaryPath = nullptr;
}

int32_t PlayMidiPrimary(PlatAudioPerformance& performance, PlatAudioSegment& segment, PlatAudioPath& path)
{
    // Only a wave primary is halted here. A MIDI primary is replaced by PlatSynthPlay, which
    // clears the synthesizer's current song itself.
    if (performance.primary && performance.primary->kind == PlatAudioSegmentKind::Wave)
        StopPrimary(performance);
    int32_t result = PlatSynthPlay(performance.synth, segment.song, segment.repeats, MidiGain(path.volume));
    performance.primary = Failed(result) ? nullptr : &segment;
    performance.primaryPath = Failed(result) ? nullptr : &path;
    return result;
}

int FreeChannel(const PlatAudioPerformance& performance)
{
    for (size_t channel = PRIMARY_CHANNEL + 1; channel < performance.voices.size(); ++channel) {
        // Mix_Playing is used rather than the voice records, so a channel whose sound has ended is
        // reused even though its Voice entry still names the old segment.
        if (!Mix_Playing(static_cast<int>(channel)))
            return static_cast<int>(channel);
    }
    return -1;
}

int32_t PlayWave(PlatAudioPerformance& performance, PlatAudioSegment& segment, int channel, PlatAudioPath& path)
{
    // The volume is set before the sound starts, so it plays at the path's level from its first
    // sample.
    Mix_Volume(channel, MixVolume(path.volume));
    if (Mix_PlayChannel(channel, segment.chunk, MixLoops(segment.repeats)) < 0)
        return PLAT_AUDIO_FAIL;
    performance.voices[static_cast<size_t>(channel)] = Voice{&segment, &path};
    return PLAT_AUDIO_OK;
}

}  // namespace

int32_t PlatAudioPlay(PlatAudioPerformance* performance, PlatAudioSegment* segment, bool secondary,
                      PlatAudioPath* path)
{
    if (!performance || !segment)
        return PLAT_AUDIO_POINTER;
    // The segment must have been downloaded to this very performance. A null path means the
    // performance's default path.
    if (!performance->open || segment->performance != performance)
        return PLAT_AUDIO_NOT_READY;
    if (!path)
        path = &performance->defaultPath;
    if (path->performance != performance)
        return PLAT_AUDIO_INVALID_ARG;
    if (segment->kind == PlatAudioSegmentKind::Midi) {
        // One synthesizer stream: a MIDI segment can only be the primary one.
        if (secondary)
            return PLAT_AUDIO_NOT_IMPLEMENTED;
        return PlayMidiPrimary(*performance, *segment, *path);
    }
    if (secondary) {
        int channel = FreeChannel(*performance);
        return channel < 0 ? PLAT_AUDIO_NO_VOICE : PlayWave(*performance, *segment, channel, *path);
    }
    // A new primary wave first stops the old primary, MIDI or wave, and then takes channel 0.
    StopPrimary(*performance);
    int32_t result = PlayWave(*performance, *segment, PRIMARY_CHANNEL, *path);
    if (!Failed(result)) {
        performance->primary = segment;
        performance->primaryPath = path;
    }
    return result;
}

int32_t PlatAudioStop(PlatAudioPerformance* performance, PlatAudioSegment* segment)
{
    if (!performance || !segment)
        return PLAT_AUDIO_POINTER;
    // A closed performance has nothing playing, so stopping on it succeeds without doing anything.
    if (!performance->open)
        return PLAT_AUDIO_OK;
    if (performance->primary == segment)
        StopPrimary(*performance);
    // This also halts secondary instances on other channels, so every instance of the segment
    // stops.
    for (size_t channel = 0; channel < performance->voices.size(); ++channel) {
        Voice& voice = performance->voices[channel];
        if (voice.segment != segment)
            continue;
        Mix_HaltChannel(static_cast<int>(channel));
        voice = Voice{};
    }
    return PLAT_AUDIO_OK;
}

void PlatAudioStopAll(PlatAudioPerformance* performance)
{
    if (!performance || !performance->open)
        return;
    StopPrimary(*performance);
    // Channel -1 halts every mixer channel at once. All voice records are then cleared to match.
    Mix_HaltChannel(-1);
    std::fill(performance->voices.begin(), performance->voices.end(), Voice{});
}

// ---------------------------------------------------------------------------
// Observation

int32_t PlatAudioInstanceCount(const PlatAudioPerformance* performance, const PlatAudioSegment* segment)
{
    if (!performance || !segment || !performance->open)
        return 0;
    int32_t count = 0;
    // Each live instance counts once. For example, a wave primary on channel 0 plus two
    // secondaries that are still playing gives 3. Voices whose sound has ended are not counted,
    // even though their records remain.
    if (performance->primary == segment && segment->kind == PlatAudioSegmentKind::Midi &&
        PlatSynthIsPlaying(performance->synth, segment->song))
        ++count;
    for (size_t channel = 0; channel < performance->voices.size(); ++channel) {
        if (performance->voices[channel].segment == segment && Mix_Playing(static_cast<int>(channel)))
            ++count;
    }
    return count;
}

bool PlatAudioIsPrimary(const PlatAudioPerformance* performance, const PlatAudioSegment* segment)
{
    return performance && segment && performance->primary == segment;
}

bool PlatAudioIsDownloaded(const PlatAudioSegment* segment)
{
    return segment && segment->performance;
}

bool PlatAudioIsMidi(const PlatAudioSegment* segment)
{
    return segment && segment->kind == PlatAudioSegmentKind::Midi;
}

uint32_t PlatAudioRepeats(const PlatAudioSegment* segment)
{
    return segment ? segment->repeats : 0;
}

void PlatAudioSetMusicPrerender(bool prerender)
{
    // Takes effect only for a synthesizer created after this call, which happens the first time a
    // MIDI segment is downloaded.
    g_musicPrerender = prerender ? PlatSynthPrerender::Worker : PlatSynthPrerender::Off;
}
