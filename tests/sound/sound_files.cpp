/*
 * Builds the sound files the tests use: it copies the game's BGM and SE folders, reads and writes
 * whole files as bytes, and assembles WAV and MIDI files byte by byte. MidiNote writes a one-track
 * format 0 file itself, while MidiChord and MidiEventsOnOneTick pass their track bodies to
 * MidiFile, which adds the format 1 header and each track's chunk header. Every length field is
 * taken from the bytes actually appended, so headers always match their data.
 */
#include "sound_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

void CopyGameSounds(const std::string& folder)
{
    for (const char* sub : {"BGM", "SE"}) {
        std::filesystem::copy(std::filesystem::path(VOLTARINK_SOUND_DIR) / sub, std::filesystem::path(folder) / sub,
                              std::filesystem::copy_options::recursive);
    }
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector rather than an error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Missing parent folders are made first, so a case can write into a cache folder that does not
    // exist yet.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Truncating means a shorter write replaces the whole old file, with no old bytes left at its
    // end.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> MidiNote(int noteBeats, int totalBeats)
{
    constexpr int TICKS = 96;
    // Writes a MIDI variable-length quantity: under 128 takes one byte, otherwise two with the
    // high bit on the first; two beats, 192 ticks, become 0x81 0x40.
    auto quantity = [](std::vector<uint8_t>& out, int value) {
        if (value >= 128)
            out.push_back(static_cast<uint8_t>(0x80 | (value >> 7)));
        out.push_back(static_cast<uint8_t>(value & 0x7F));
    };
    std::vector<uint8_t> track = {0x00, 0xC0, 0x00, 0x00, 0xB0, 91, 0, 0x00, 0xB0, 93, 0, 0x00, 0x90, 60, 120};
    quantity(track, noteBeats * TICKS);
    track.insert(track.end(), {0x80, 60, 0});
    // The note-off comes after `noteBeats`, the end-of-track after the rest; MidiNote(1, 2) ends
    // both 96 ticks apart.
    quantity(track, (totalBeats - noteBeats) * TICKS);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    // The track length is written in two bytes after two zero bytes, so a track must stay under
    // 65536 bytes.
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, TICKS, 'M', 'T', 'r', 'k', 0, 0};
    file.push_back(static_cast<uint8_t>(track.size() >> 8));
    file.push_back(static_cast<uint8_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

std::vector<uint8_t> WaveFile(int formatTag, int channels, int rate, int bits, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out;
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    auto tag = [&](const char* text) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(text[i]));
    };
    int frameBytes = channels * bits / 8;
    tag("RIFF");
    // 36 covers "WAVE", the 24-byte fmt chunk and the data chunk's 8-byte header.
    put(static_cast<uint32_t>(36 + data.size()), 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(static_cast<uint32_t>(formatTag), 2);
    put(static_cast<uint32_t>(channels), 2);
    put(static_cast<uint32_t>(rate), 4);
    put(static_cast<uint32_t>(rate * frameBytes), 4);
    put(static_cast<uint32_t>(frameBytes), 2);
    put(static_cast<uint32_t>(bits), 2);
    tag("data");
    put(static_cast<uint32_t>(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

namespace {

std::vector<uint8_t> MidiFile(const std::vector<std::vector<uint8_t>>& tracks)
{
    // Big-endian, as MIDI needs; WaveFile's `put` writes little-endian.
    auto big = [](std::vector<uint8_t>& out, uint32_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    big(file, static_cast<uint32_t>(tracks.size()), 2);
    big(file, 96, 2);
    for (const std::vector<uint8_t>& track : tracks) {
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        big(file, static_cast<uint32_t>(track.size()), 4);
        file.insert(file.end(), track.begin(), track.end());
    }
    return file;
}

}  // namespace

std::vector<uint8_t> MidiChord(int tracks, int notes)
{
    std::vector<uint8_t> first;
    for (int i = 0; i < notes; ++i)
        first.insert(first.end(), {0x00, static_cast<uint8_t>(0x90 | ((i / 128) % 16)), static_cast<uint8_t>(i % 128), 100});
    first.insert(first.end(), {0x60, 0xFF, 0x2F, 0x00});
    // `tracks` must be at least 1, since the first track is replaced.
    std::vector<std::vector<uint8_t>> all(static_cast<size_t>(tracks), std::vector<uint8_t>{0x00, 0xFF, 0x2F, 0x00});
    all[0] = first;
    return MidiFile(all);
}

std::vector<uint8_t> MidiEventsOnOneTick(int count)
{
    std::vector<uint8_t> track;
    for (int i = 0; i < count; ++i)
        track.insert(track.end(), {0x00, 0xB0, 0x07, static_cast<uint8_t>(i % 128)});
    track.insert(track.end(), {0x60, 0xFF, 0x2F, 0x00});
    return MidiFile({track});
}
