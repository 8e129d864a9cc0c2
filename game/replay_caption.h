// What a replay says on screen: that the run shown is a replay, and, once its
// records have ended, how it came out. Drawn over the scene from outside the
// game's rules: not part of the game's state, so snapshots, rollback and the
// replay's own checksums never see it; a game that is no replay sets none.
#pragma once

#include <cstddef>

constexpr size_t REPLAY_ENDING_BYTES = 160;

// The corner label, shown from the replay's start.
void ShowReplayLabel(bool shown);
bool ReplayLabelShown();
// Up to two lines, separated by '\n'; longer text is cut. "" takes it away.
void SetReplayEnding(const char* text);
// "" while the replay plays.
const char* ReplayEnding();
