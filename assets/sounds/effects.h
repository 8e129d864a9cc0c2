// The game's sound effects, synthesized: mono samples in -1..1 at WAVE_RATE.
#pragma once

#include <vector>

std::vector<double> DecideEffect();    // SE/Sound_Decide.wav: a choice confirmed
std::vector<double> ShotEffect();      // SE/shot0.wav: the serve
std::vector<double> CursorEffect();    // SE/p.wav: the menu cursor moves
std::vector<double> GoalEffect();      // SE/8.wav: the puck leaves the table
std::vector<double> BounceEffect();    // SE/se22.wav: the puck rebounds
std::vector<double> BladeEffect();     // SE/αブレードSE.wav: a blade swish
std::vector<double> SlowdownEffect();  // SE/ex.wav: a slowdown is used
