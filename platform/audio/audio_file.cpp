// The sound files as the audio layer reads them: WAV and MIDI checked and
// decoded at load, and the General MIDI sound fonts found.
#include <SDL.h>
#include <SDL_mixer.h>
#include <fluidsynth.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/audio_internal.h"
#include "platform/audio/audio_synth.h"
#include "system/file_io.h"
#include "system/formats/audio_limits.h"
#include "system/formats/midi_check.h"
#include "system/formats/wav_check.h"

namespace {

// The General MIDI sound fonts: all of those named to SDL_mixer
// (Mix_SetSoundFonts, SDL_SOUNDFONTS) when it has a list, else the first of
// Debian's defaults, which SDL_mixer also falls back to but only reports once
// the device is open.
constexpr const char* DEFAULT_SOUND_FONTS = "/usr/share/sounds/sf3/default-GM.sf3:/usr/share/sounds/sf2/default-GM.sf2";

// A sound that cannot become the mixer's 16-bit stereo is refused here, at
// load, rather than when it is made ready to play.
bool WaveConvertible(const SDL_AudioSpec& sound)
{
    SDL_AudioCVT conversion;
    return SDL_BuildAudioCVT(&conversion, sound.format, sound.channels, sound.freq, AUDIO_S16SYS, 2, 48000) >= 0;
}

int32_t DecodeWave(const std::vector<uint8_t>& file, PlatAudioSegment& segment)
{
    if (file.size() > static_cast<size_t>(INT32_MAX) || !WaveChunksFit(file))
        return PLAT_AUDIO_BAD_FORMAT;
    // A short data chunk means a damaged file, not a shorter sound.
    SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "strict");
    SDL_RWops* source = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
    if (!source)
        return PLAT_AUDIO_OUT_OF_MEMORY;
    if (!SDL_LoadWAV_RW(source, 1, &segment.waveSpec, &segment.waveData, &segment.waveLength)) {
        std::fprintf(stderr, "audio: %s\n", SDL_GetError());
        return PLAT_AUDIO_BAD_FORMAT;
    }
    const SDL_AudioSpec& sound = segment.waveSpec;
    if (!WaveWithinLimits(sound.freq, sound.channels, SDL_AUDIO_BITSIZE(sound.format), segment.waveLength) ||
        !WaveConvertible(sound)) {
        SDL_FreeWAV(segment.waveData);
        segment.waveData = nullptr;
        segment.waveLength = 0;
        return PLAT_AUDIO_BAD_FORMAT;
    }
    return PLAT_AUDIO_OK;
}

}  // namespace

std::vector<std::string> PlatAudioSoundFonts()
{
    PlatSynthQuietLog();
    const char* named = Mix_GetSoundFonts();
    bool useAll = named && *named;
    std::string list = useAll ? named : DEFAULT_SOUND_FONTS;
    std::vector<std::string> fonts;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = std::min(list.find_first_of(":;", start), list.size());
        std::string path = list.substr(start, end - start);
        std::error_code error;
        if (!path.empty() && std::filesystem::is_regular_file(path, error) && fluid_is_soundfont(path.c_str()))
            fonts.push_back(path);
        if (!useAll && !fonts.empty())
            break;
        start = end + 1;
    }
    return fonts;
}

int32_t PlatAudioReadWhole(const std::filesystem::path& path, std::vector<uint8_t>& bytes)
{
    // One byte past the limit tells a longer file apart without reading it all.
    switch (ReadRegularFile(path.c_str(), PLAT_AUDIO_MAX_FILE_BYTES + 1, &bytes)) {
    case FileRead::Ok:
        return bytes.size() > PLAT_AUDIO_MAX_FILE_BYTES ? PLAT_AUDIO_BAD_FORMAT : PLAT_AUDIO_OK;
    case FileRead::CannotOpen:
    case FileRead::NotRegular:
        return PLAT_AUDIO_FILE_NOT_FOUND;
    case FileRead::ReadFailed:
        break;
    }
    return PLAT_AUDIO_FAIL;
}

int32_t PlatAudioParseSegment(std::vector<uint8_t>& file, PlatAudioSegment& segment)
{
    if (IsWave(file)) {
        segment.kind = PlatAudioSegmentKind::Wave;
        return DecodeWave(file, segment);
    }
    if (!IsMidi(file) || !CheckMidiFile(file))
        return PLAT_AUDIO_BAD_FORMAT;
    segment.kind = PlatAudioSegmentKind::Midi;
    segment.midiFile = std::move(file);
    return PLAT_AUDIO_OK;
}

