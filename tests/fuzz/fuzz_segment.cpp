// The segment loader on arbitrary WAV and MIDI bytes, through the platform
// audio layer with the dummy audio driver opened once: load, download, play
// once as primary and stop, release. A segment that loads must download: a
// file the device cannot take is refused at its load.
//
// Besides libFuzzer's own byte mutations, a quarter of the mutations know the
// two formats: they set a WAV's rate, channels, sample size or data length, or
// a MIDI file's track count, to values at and past the layer's limits, or grow
// a MIDI file by copies of its last track or by note-ons on one tick. That is
// how the fuzzer reaches the low-rate WAVs and the huge MIDI files that byte
// flips alone never build. Songs play live here (no rendering thread), so
// that each input runs alike.
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "fuzz_stdin.h"
#include "fuzz_tree.h"
#include "platform/audio/audio.h"

namespace {

PlatAudioPerformance* g_performance = nullptr;
PlatAudioLoader* g_loader = nullptr;
const char* const SEGMENT_NAME = "segment.bin";
std::string g_segmentPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    PlatAudioSetMusicPrerender(false);
    std::string folder = MakeFuzzFolder("fuzz-segment");
    g_segmentPath = folder + "/" + SEGMENT_NAME;
    if (PlatAudioStartup() < 0 || PlatAudioCreatePerformance(&g_performance) < 0 ||
        PlatAudioOpen(g_performance, 64) < 0 || PlatAudioCreateLoader(&g_loader) < 0 ||
        PlatAudioSetSearchDirectory(g_loader, folder.c_str()) < 0)
        FuzzFail("the audio layer did not start on the dummy driver");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WriteBytes(g_segmentPath, data, size);
    PlatAudioSegment* segment = nullptr;
    int32_t loaded = PlatAudioLoadSegment(g_loader, SEGMENT_NAME, &segment);
    if (loaded < 0) {
        if (segment != nullptr)
            FuzzFail("a failed load (%08X) handed out a segment", static_cast<unsigned>(loaded));
        return 0;
    }
    if (segment == nullptr)
        FuzzFail("a load reported success without a segment");
    int32_t downloaded = PlatAudioDownload(segment, g_performance);
    if (downloaded < 0)
        FuzzFail("a loaded segment did not download: %08X", static_cast<unsigned>(downloaded));
    if (!PlatAudioIsDownloaded(segment))
        FuzzFail("a downloaded segment says it is not");
    PlatAudioSetRepeats(segment, (size & 1) ? PLAT_AUDIO_REPEAT_INFINITE : 0);
    PlatAudioPlay(g_performance, segment, false, nullptr);
    PlatAudioStop(g_performance, segment);
    PlatAudioReleaseSegment(&segment);
    return 0;
}

namespace {

const uint32_t INTERESTING[] = {0,     1,     2,      3,      7,      8,      9,      16,     24,         32,
                                64,    65,    100,    255,    256,    257,    1023,   1025,   3999,       4000,
                                8000,  11025, 44100,  48000,  96000,  192000, 192001, 65535,  0x7FFFFFFF, 0xFFFFFFFF};

void PutLittle(uint8_t* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutBig(uint8_t* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// The offset of the chunk `tag` inside a RIFF file, or 0.
size_t FindChunk(const uint8_t* data, size_t size, const char* tag)
{
    size_t at = 12;
    while (at + 8 <= size) {
        uint32_t length = data[at + 4] | (data[at + 5] << 8) | (data[at + 6] << 16) | (static_cast<uint32_t>(data[at + 7]) << 24);
        if (std::memcmp(data + at, tag, 4) == 0)
            return at;
        if (length > size - at - 8)
            return 0;
        at += 8 + length + (length & 1);
    }
    return 0;
}

size_t MutateWave(uint8_t* data, size_t size, std::minstd_rand& random)
{
    uint32_t value = INTERESTING[random() % std::size(INTERESTING)];
    size_t fmt = FindChunk(data, size, "fmt ");
    size_t chunk = FindChunk(data, size, "data");
    switch (random() % 4) {
    case 0:  // sample rate, and the byte rate that goes with it
        if (fmt && fmt + 20 <= size)
            PutLittle(data + fmt + 12, value, 4);
        break;
    case 1:  // channels
        if (fmt && fmt + 12 <= size)
            PutLittle(data + fmt + 10, value, 2);
        break;
    case 2:  // bits per sample
        if (fmt && fmt + 24 <= size)
            PutLittle(data + fmt + 22, value, 2);
        break;
    default:  // the data chunk's stated length
        if (chunk)
            PutLittle(data + chunk + 4, value, 4);
        break;
    }
    return size;
}

size_t MutateMidi(uint8_t* data, size_t size, size_t maxSize, std::minstd_rand& random)
{
    if (size < 14)
        return size;
    switch (random() % 3) {
    case 0:  // the header's track count
        PutBig(data + 10, INTERESTING[random() % std::size(INTERESTING)], 2);
        return size;
    case 1: {  // copies of the last track
        size_t last = 0;
        for (size_t at = 14; at + 8 <= size; ++at) {
            if (std::memcmp(data + at, "MTrk", 4) == 0)
                last = at;
        }
        if (!last)
            return size;
        size_t length = size - last;
        size_t copies = 1 + random() % 256;
        while (copies-- > 0 && size + length <= maxSize) {
            std::memmove(data + size, data + last, length);
            size += length;
        }
        return size;
    }
    default: {  // a track of note-ons on one tick
        size_t notes = 1 + random() % 1024;
        size_t length = notes * 4 + 4;
        if (size + 8 + length > maxSize)
            return size;
        std::memcpy(data + size, "MTrk", 4);
        PutBig(data + size + 4, static_cast<uint32_t>(length), 4);
        uint8_t* event = data + size + 8;
        for (size_t i = 0; i < notes; ++i, event += 4) {
            event[0] = 0;
            event[1] = static_cast<uint8_t>(0x90 | (i / 128 % 16));
            event[2] = static_cast<uint8_t>(i % 128);
            event[3] = 100;
        }
        std::memcpy(event, "\x00\xff\x2f\x00", 4);
        return size + 8 + length;
    }
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    if (random() % 4 == 0) {
        if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0)
            return MutateWave(data, size, random);
        if (size >= 4 && std::memcmp(data, "MThd", 4) == 0)
            return MutateMidi(data, size, maxSize, random);
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}
