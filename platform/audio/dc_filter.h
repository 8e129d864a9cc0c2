// Removal of the DC offset that FluidSynth's output carries (the sound font's
// samples are not centred: about -220 LSB over our songs), from a finished
// rendering and, alike, from the live player's blocks.
#pragma once

#include <cstdint>

#include "platform/audio/audio_synth.h"

// Names the post-processing a rendering has been through (1: none; 2: DC
// removed by RemoveDc). A rendering kept from an earlier run is used only when
// it names the same.
constexpr uint32_t RENDERING_VERSION = 2;

// A one-pole DC-blocking high-pass per channel, y[n] = x[n] - x[n-1] + R y[n-1],
// a few hertz: far below any note, so the music's level is left as it was.
struct DcBlocker {
    double pole = 0;
    double lastIn[2] = {};
    double lastOut[2] = {};
};

// From silence, at `rate` frames a second.
void DcBlockerStart(DcBlocker& blocker, int32_t rate);
// Filters interleaved stereo frames in place; the state carries on to the next call.
void DcBlockerRun(DcBlocker& blocker, int16_t* samples, int64_t frames);

// Removes DC from a finished rendering so that it still loops without a
// seam. The filter runs over the first pass from silence and carries its
// state on through the tail, which is what the song sounds like as played
// once; as the filter is linear, a later pass (the first pass plus the tail
// of the one before) then also comes out as the filtered song would. The
// tail is lengthened by the filter's own decay after the music has stopped,
// at most to the pass's length, so that neither a loop nor the song's end
// leaves a step behind.
void RemoveDc(PlatSynthPcm& pcm, int32_t rate);
