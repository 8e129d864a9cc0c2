// The state of the C runtime's generator that the computer opponent draws
// from, saved and restored whole: a replay starts the opponent where the
// recorded run started it, and a rolled-back frame draws the same numbers again.
#pragma once

#include <cstddef>
#include <cstdint>

// glibc's rand() runs the random() generator; its default state is 31 words
// and one word that says where the generator stands.
constexpr size_t RANDOM_STATE_BYTES = 128;

struct RandomState {
    alignas(int32_t) unsigned char bytes[RANDOM_STATE_BYTES];
};

// Moves the generator, with its current state, into storage of our own so it
// can be saved and restored; false (with the generator unchanged) when this
// C library's generator cannot be saved that way. Idempotent.
bool TakeRandomState();
// Both need TakeRandomState first.
void SaveRandomState(RandomState* state);
void LoadRandomState(const RandomState& state);
