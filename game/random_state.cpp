#include "game/random_state.h"

#include <cstdlib>
#include <cstring>

namespace {

// Two buffers in turn: setstate() first writes where the active generator
// stands into the header of the active buffer, so a state is always loaded
// into the buffer that is not active.
RandomState g_buffers[2];
int g_active = -1;

char* Bytes(int index)
{
    return reinterpret_cast<char*>(g_buffers[index].bytes);
}

// The same numbers after a restore, or the saved bytes are not the whole state.
bool RestoreRepeats()
{
    RandomState start;
    SaveRandomState(&start);
    int first[4];
    for (int& value : first)
        value = std::rand();
    LoadRandomState(start);
    bool same = true;
    for (int value : first)
        same = same && std::rand() == value;
    LoadRandomState(start);
    return same;
}

}  // namespace

bool TakeRandomState()
{
    if (g_active >= 0)
        return true;
    alignas(int32_t) static char scratch[RANDOM_STATE_BYTES];
    // initstate() hands back the previous state with its position written
    // into it; the generator runs on scratch until setstate() below.
    char* previous = initstate(1, scratch, sizeof scratch);
    if (previous == nullptr)
        return false;
    std::memcpy(Bytes(0), previous, RANDOM_STATE_BYTES);
    setstate(Bytes(0));
    g_active = 0;
    if (RestoreRepeats())
        return true;
    // Then rand() does not run on random()'s state, and nothing here touched it.
    g_active = -1;
    return false;
}

void SaveRandomState(RandomState* state)
{
    // Writes the generator's position into the active buffer's header.
    setstate(Bytes(g_active));
    *state = g_buffers[g_active];
}

void LoadRandomState(const RandomState& state)
{
    int next = 1 - g_active;
    g_buffers[next] = state;
    setstate(Bytes(next));
    g_active = next;
}
