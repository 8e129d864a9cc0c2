// A recording stand-in for the sound library, linked into game tests instead
// of the real one: every PlaySegment and StopSegment call is kept in order.
#pragma once

#include <cstdint>
#include <vector>

struct SoundCall {
    enum Kind { Play, Stop } kind;
    int32_t index;
    uint32_t flags;  // 0 for Stop

    bool operator==(const SoundCall&) const = default;
};

std::vector<SoundCall>& RecordedSoundCalls();

inline SoundCall Played(int32_t index, uint32_t flags)
{
    return {SoundCall::Play, index, flags};
}

inline SoundCall Stopped(int32_t index)
{
    return {SoundCall::Stop, index, 0};
}
