// The song played from its rendering, on SDL's audio thread: the first pass,
// with the tail of the pass before added at the start of each later one, and
// after the last pass its tail. A rendering read from disk gives its first
// pass through its stream, a chunk at a time.
#include <algorithm>
#include <cstring>

#include "platform/audio/pcm_stream.h"
#include "platform/audio/synth_internal.h"

namespace {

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

// Copies `count` samples of the rendering, with the overlapping tail added
// when there is one: a plain copy at full gain, scaled only below it.
void CopyScaled(int16_t* to, const int16_t* from, const int16_t* plus, size_t count, float gain)
{
    if (gain == 1.0f && !plus) {
        std::memcpy(to, from, count * sizeof(int16_t));
        return;
    }
    if (gain == 1.0f) {
        for (size_t i = 0; i < count; ++i)
            to[i] = Clamp16(from[i] + plus[i]);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        to[i] = Clamp16(static_cast<int32_t>(static_cast<float>(from[i] + (plus ? plus[i] : 0)) * gain));
}

}  // namespace

int RenderPcm(PlatSynth& synth, int16_t* out, int frames, bool& ended)
{
    const PlatSynthPcm& pcm = *synth.pcm;
    int64_t tailFrames = static_cast<int64_t>(pcm.tail.size() / 2);
    int written = 0;
    ended = false;
    while (written < frames) {
        if (synth.finalTail && synth.position >= tailFrames) {
            ended = true;
            break;
        }
        bool overlap = !synth.finalTail && synth.laterPass && synth.position < tailFrames;
        int64_t end = synth.finalTail || overlap ? tailFrames : pcm.passFrames;
        int64_t count = std::min<int64_t>(frames - written, end - synth.position);
        size_t at = static_cast<size_t>(synth.position) * 2;
        const int16_t* from = nullptr;
        if (synth.finalTail) {
            from = pcm.tail.data() + at;
        } else if (pcm.stream) {
            int64_t inChunk = 0;
            bool failed = false;
            from = PcmStreamFrames(*pcm.stream, synth.position, &inChunk, &failed);
            // A file changed under the stream ends the song: what it holds now was never checked.
            ended = failed;
            if (!from)
                break;
            count = std::min(count, inChunk);
        } else {
            from = pcm.firstPass.data() + at;
        }
        CopyScaled(out + written * 2, from, overlap ? pcm.tail.data() + at : nullptr, static_cast<size_t>(count) * 2,
                   synth.gain);
        written += static_cast<int>(count);
        synth.position += count;
        if (!synth.finalTail && synth.position == pcm.passFrames)
            NextPass(synth);
    }
    return written;
}
