// A fingerprint of the game's rules as built: the checksum after a fixed run
// of session frames on fixed input. Two builds whose rules differ in anything
// a session can reach almost surely disagree, whatever their version says.
#pragma once

#include <cstdint>

// Leaves the game state as it found it and plays no sound.
uint32_t RulesFingerprint();
