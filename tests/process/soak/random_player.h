// Random input for the soak run, written into the device state arrays as the
// input devices would write them. The title screen is steered so that the
// matches alternate between VS CPU and VS 2P; everything else is noise from a
// fixed seed.
#pragma once

#include <cstdint>
#include <random>

class RandomPlayer {
public:
    explicit RandomPlayer(uint32_t seed) : rng_(seed) {}

    // Copies this frame's states to the previous ones and writes new ones,
    // as UpdateInput does with real devices.
    void NextFrame(bool wantVsCpu);

private:
    bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    void Toggle(uint8_t key, double p);
    void SteerTitle(bool wantVsCpu);
    void PlayMatch();
    void MoveMouse();
    void MovePad();
    void KeyNoise(bool inTitle);

    std::mt19937 rng_;
    int titleDelay_ = -1;  // frames of noise on the title screen before the start
};
