/*
 * Keeps the replay label flag and ending text in file-local storage; snprintf with "%s" cuts long
 * text and always terminates it.
 */
#include "game/replay_caption.h"

#include <cstdio>

namespace {

bool g_labelShown = false;
char g_ending[REPLAY_ENDING_BYTES] = {};

}  // namespace

void ShowReplayLabel(bool shown)
{
    g_labelShown = shown;
}

bool ReplayLabelShown()
{
    return g_labelShown;
}

void SetReplayEnding(const char* text)
{
    std::snprintf(g_ending, sizeof g_ending, "%s", text);
}

const char* ReplayEnding()
{
    return g_ending;
}
