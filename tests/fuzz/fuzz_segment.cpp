// The segment loader on arbitrary WAV and MIDI bytes, through the platform
// audio layer with the dummy audio driver opened once: load, download, play
// once as primary and stop, release. A segment that loads must download: a
// file the device cannot take is refused at its load.
#include <cstdlib>
#include <string>

#include "fuzz_stdin.h"
#include "fuzz_tree.h"
#include "platform/audio.h"

namespace {

PlatAudioPerformance* g_performance = nullptr;
PlatAudioLoader* g_loader = nullptr;
const char* const SEGMENT_NAME = "segment.bin";
std::string g_segmentPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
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
