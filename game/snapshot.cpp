/*
 * Copies the game's globals into a GameSnapshot and back, field by field, and hashes a snapshot
 * with FNV-1a so states can be compared. SaveGameSnapshot and LoadGameSnapshot mirror each other
 * one field at a time, so a field added to one must be added to the other and, if it should count,
 * to SnapshotChecksum. GameStateChecksum saves the live globals without the generator and hashes
 * that copy.
 */
#include "game/snapshot.h"

#include <type_traits>

void SaveGameSnapshot(GameSnapshot* s, bool withRandom)
{
    s->phase = g_phase;
    s->frameCount = g_frameCount;
    s->phaseTimer = g_phaseTimer;
    s->startRequested = g_startRequested;
    s->musicStarted = g_musicStarted;
    s->roundReady = g_roundReady;
    s->vsCpu = g_vsCpu;
    s->puckInPlay = g_puckInPlay;
    s->leftServes = g_leftServes;
    s->leftScored = g_leftScored;
    s->rightScored = g_rightScored;
    s->leftGate = g_leftGate;
    s->rightGate = g_rightGate;
    s->cpuTracksPuck = g_cpuTracksPuck;
    s->leftScore = g_leftScore;
    s->rightScore = g_rightScore;
    s->winner = g_winner;
    s->hiPow = g_hiPow;
    s->leftPow = g_leftPow;
    s->rightPow = g_rightPow;
    s->leftSlowdown = g_leftSlowdown;
    s->rightSlowdown = g_rightSlowdown;
    s->leftSpeed = g_leftSpeed;
    s->rightSpeed = g_rightSpeed;
    s->puckVX = g_puckVX;
    s->puckVY = g_puckVY;
    s->leftMinX = g_leftMinX;
    s->rightMaxX = g_rightMaxX;
    s->rectCursor = g_rectCursor;
    s->leftPaddle = g_leftPaddle;
    s->rightPaddle = g_rightPaddle;
    s->leftKnob = g_leftKnob;
    s->rightKnob = g_rightKnob;
    s->puck = g_puck;
    s->input = g_frameInput;
    // hasRandom records whether random was filled, so a load knows whether to touch the generator.
    s->hasRandom = withRandom;
    if (withRandom)
        SaveRandomState(&s->random);
}

void LoadGameSnapshot(const GameSnapshot& s)
{
    g_phase = s.phase;
    g_frameCount = s.frameCount;
    g_phaseTimer = s.phaseTimer;
    g_startRequested = s.startRequested;
    g_musicStarted = s.musicStarted;
    g_roundReady = s.roundReady;
    g_vsCpu = s.vsCpu;
    g_puckInPlay = s.puckInPlay;
    g_leftServes = s.leftServes;
    g_leftScored = s.leftScored;
    g_rightScored = s.rightScored;
    g_leftGate = s.leftGate;
    g_rightGate = s.rightGate;
    g_cpuTracksPuck = s.cpuTracksPuck;
    g_leftScore = s.leftScore;
    g_rightScore = s.rightScore;
    g_winner = s.winner;
    g_hiPow = s.hiPow;
    g_leftPow = s.leftPow;
    g_rightPow = s.rightPow;
    g_leftSlowdown = s.leftSlowdown;
    g_rightSlowdown = s.rightSlowdown;
    g_leftSpeed = s.leftSpeed;
    g_rightSpeed = s.rightSpeed;
    g_puckVX = s.puckVX;
    g_puckVY = s.puckVY;
    g_leftMinX = s.leftMinX;
    g_rightMaxX = s.rightMaxX;
    g_rectCursor = s.rectCursor;
    g_leftPaddle = s.leftPaddle;
    g_rightPaddle = s.rightPaddle;
    g_leftKnob = s.leftKnob;
    g_rightKnob = s.rightKnob;
    g_puck = s.puck;
    g_frameInput = s.input;
    // A snapshot saved without the generator leaves the current generator as it is on load.
    if (s.hasRandom)
        LoadRandomState(s.random);
}

namespace {

// 32-bit FNV-1a: for each byte, xor it in, then multiply by the FNV prime, wrapping modulo 2^32.
class Fnv {
public:
    template <typename T>
    void Add(T value)
    {
        static_assert(std::is_integral_v<T>);
        // Going through the unsigned type lets the shifts run without sign extension, and bytes
        // are fed least significant first whatever the host's byte order; an int16_t of -1 gives
        // 0xFFFF and feeds 0xFF, 0xFF.
        auto bits = static_cast<std::make_unsigned_t<T>>(value);
        for (size_t i = 0; i < sizeof(T); ++i)
            Byte(static_cast<uint8_t>(bits >> (8 * i)));
    }
    void Add(const RECT& rect)
    {
        Add(rect.left);
        Add(rect.top);
        Add(rect.right);
        Add(rect.bottom);
    }
    uint32_t Value() const { return hash_; }

private:
    void Byte(uint8_t byte)
    {
        hash_ ^= byte;
        hash_ *= 16777619u;
    }
    // The FNV offset basis: the hash of no bytes at all.
    uint32_t hash_ = 2166136261u;
};

}  // namespace

// Hashes every game field except input, hasRandom and random, in a fixed order, so the same values
// give the same hash on any machine.
uint32_t SnapshotChecksum(const GameSnapshot& s)
{
    Fnv f;
    f.Add(s.phase);
    f.Add(s.frameCount);
    f.Add(s.phaseTimer);
    f.Add(s.startRequested);
    // The flags go through uint8_t, one byte each, because Add's make_unsigned_t is not defined
    // for bool.
    for (bool flag : {s.musicStarted, s.roundReady, s.vsCpu, s.puckInPlay, s.leftServes, s.leftScored,
                      s.rightScored, s.leftGate, s.rightGate, s.cpuTracksPuck})
        f.Add(static_cast<uint8_t>(flag));
    for (int16_t value : {s.leftScore, s.rightScore, s.winner, s.hiPow, s.leftPow, s.rightPow, s.leftSpeed,
                          s.rightSpeed, s.puckVX, s.puckVY})
        f.Add(value);
    f.Add(s.leftSlowdown);
    f.Add(s.rightSlowdown);
    f.Add(s.leftMinX);
    f.Add(s.rightMaxX);
    for (const RECT* rect : {&s.rectCursor, &s.leftPaddle, &s.rightPaddle, &s.leftKnob, &s.rightKnob, &s.puck})
        f.Add(*rect);
    return f.Value();
}

uint32_t GameStateChecksum()
{
    GameSnapshot snapshot;
    SaveGameSnapshot(&snapshot, false);
    return SnapshotChecksum(snapshot);
}
