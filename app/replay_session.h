// --record FILE and --replay FILE: the frame drivers that write a run's input
// stream and play one back, and the files they use.
#pragma once

#include <string>

// Both open their file at once, relative to the folder the program was started
// in (before it moves into its own folder); false with a reason on failure.
// Recording: the file is created now, and must not exist yet; it is written
// as the run goes.
bool StartRecording(const std::string& path, std::string* error);
// Replay: the whole file is read and checked now.
bool StartReplay(const std::string& path, std::string* error);

// After the frame loop: a recording gets its end; the exit code of the run
// (a replay's own code when it ended itself).
int FinishReplaySession(int exitCode);
