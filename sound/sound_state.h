// The sound subsystem's globals, for its own files and its tests.
#pragma once

#include <array>
#include <cstdint>

#include "platform/audio/audio.h"
#include "sound/sound.h"

struct SegmentEntry {
    const char* fileName;  // relative to the search directory
    bool loops;
};

extern PlatAudioPerformance* g_performance;
extern PlatAudioLoader* g_loader;
extern std::array<PlatAudioSegment*, SEGMENT_COUNT> g_segments;
extern PlatAudioPath* g_audioPath;
extern int32_t g_musicVolume;  // hundredths of a decibel, 0 is full volume
extern const std::array<SegmentEntry, SEGMENT_COUNT> g_segmentTable;
