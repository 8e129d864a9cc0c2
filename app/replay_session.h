// --record FILE and --replay FILE: the frame drivers that write a run's input
// stream and play one back, and the files they use.
#pragma once

#include <string>

// Both open their file at once, relative to the folder the program was started
// in (before it moves into its own folder); false with a reason on failure.
// Recording: the file is created now, and must not exist yet; it is written
// as the run goes.
bool StartRecording(const std::string& path, std::string* error);
// Replay: the whole file is read and checked now. The screen says it is a
// replay; when it ends, the last frame stays with a line on how it came out
// until the player presses something (VOLTARINK_REPLAY_EXIT_AT_END: at once).
bool StartReplay(const std::string& path, std::string* error);

// After the frame loop: a recording gets its end; the exit code of the run
// (a replay's own code when it ended itself).
int FinishReplaySession(int exitCode);
