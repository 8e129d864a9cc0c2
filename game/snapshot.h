// The whole changing state of the game, saved and restored in one copy: a
// network session rolls back to a confirmed frame and plays the frames since
// again; replays and sessions compare checksums of it.
#pragma once

#include <cstdint>

#include "game/frame_input.h"
#include "game/game_state.h"
#include "game/random_state.h"

struct GameSnapshot {
    int16_t phase;
    uint64_t frameCount;
    int16_t phaseTimer;
    int64_t startRequested;
    bool musicStarted, roundReady, vsCpu, puckInPlay, leftServes, leftScored, rightScored;
    bool leftGate, rightGate, cpuTracksPuck;
    int16_t leftScore, rightScore, winner, hiPow, leftPow, rightPow;
    uint8_t leftSlowdown, rightSlowdown;
    int16_t leftSpeed, rightSpeed, puckVX, puckVY;
    int32_t leftMinX, rightMaxX;
    RECT rectCursor, leftPaddle, rightPaddle, leftKnob, rightKnob, puck;
    // The last step's record: the next step's previous one.
    FrameInput input;
    bool hasRandom;
    RandomState random;
};

// withRandom: also the opponent's generator (TakeRandomState must have succeeded).
void SaveGameSnapshot(GameSnapshot* snapshot, bool withRandom);
void LoadGameSnapshot(const GameSnapshot& snapshot);

// FNV-1a over the game state, field by field in a fixed order (no padding, no
// generator: two machines seed theirs differently, and only what it moved counts).
uint32_t GameStateChecksum();
uint32_t SnapshotChecksum(const GameSnapshot& snapshot);
