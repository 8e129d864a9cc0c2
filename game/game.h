// The game's entry points: start, one frame's update and drawing, and end.
#pragma once

struct PlatWindow;

void InitGame(PlatWindow* window);
void UpdateGame();
void ReleaseGame();
void ResetRound();

// The title screen's input step; starts a match.
void UpdateTitleMenu();
// The match's per-frame step: paddles, serve, rally.
void UpdateMatch();
void UpdateRally();
// The computer opponent, and the clamp of the right paddle in every match.
void UpdateCpu();
// Clears, draws and presents one frame.
void DrawGame();
