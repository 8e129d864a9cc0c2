// Music and sound effects: ten numbered sounds, played and stopped by number.
#pragma once

#include <cstdint>

struct PlatWindow;

constexpr int32_t SEG_BGM_TITLE = 0;
constexpr int32_t SEG_BGM_MATCH = 1;
constexpr int32_t SEG_SE_DECIDE = 2;
constexpr int32_t SEG_SE_SHOT = 3;
constexpr int32_t SEG_SE_CURSOR = 4;
constexpr int32_t SEG_SE_GOAL = 5;
constexpr int32_t SEG_SE_BOUNCE = 6;
constexpr int32_t SEG_SE_BLADE = 7;
constexpr int32_t SEG_BGM_WIN = 8;
constexpr int32_t SEG_SE_SLOWDOWN = 9;
constexpr int32_t SEGMENT_COUNT = 10;

// Mixes the segment over the primary one instead of replacing it.
constexpr uint32_t DMUS_SEGF_SECONDARY = 0x80;

// Asked before each play or stop; a cue it answers false for is left out
// (a network session plays a re-simulated frame's cues once). Null: all play.
using SoundCueGate = bool (*)(bool play, int32_t index, uint32_t flags);
inline SoundCueGate g_soundCueGate = nullptr;

int32_t InitSound(PlatWindow* window);
int32_t PlaySegment(int32_t index, uint32_t flags);
int32_t StopSegment(int32_t index);
void ReleaseSound();
