/*
 * Records each accepted PlaySegment and StopSegment call, in call order, into one process-wide
 * list for tests to compare; g_soundCueGate, when set, can drop a call, and an out-of-range index
 * returns 1 unrecorded.
 */
#include "fake_sound.h"

#include "sound/sound.h"

std::vector<SoundCall>& RecordedSoundCalls()
{
    static std::vector<SoundCall> calls;
    return calls;
}

int32_t InitSound(PlatWindow*)
{
    return 0;
}

int32_t PlaySegment(int32_t index, uint32_t flags)
{
    if (g_soundCueGate && !g_soundCueGate(true, index, flags))
        return 0;
    if (index < 0 || index >= SEGMENT_COUNT)
        return 1;
    RecordedSoundCalls().push_back(Played(index, flags));
    return 0;
}

int32_t StopSegment(int32_t index)
{
    if (g_soundCueGate && !g_soundCueGate(false, index, 0))
        return 0;
    if (index < 0 || index >= SEGMENT_COUNT)
        return 1;
    RecordedSoundCalls().push_back(Stopped(index));
    return 0;
}

void ReleaseSound() {}
