// What must hold after every frame of play, derived from the match rules:
// value ranges of the state, and where the rules let each object stand.
#pragma once

#include <cstdint>
#include <string>

class InvariantChecker {
public:
    // Call once after each UpdateGame; returns "" or what is broken.
    std::string Check();

    // Matches whose winner display ran to its end.
    int matchesPlayed() const { return matchesPlayed_; }
    int matchesStarted() const { return matchesStarted_; }
    int vsCpuStarted() const { return vsCpuStarted_; }
    int goals() const { return goals_; }
    // A match was started (the countdown began) in the last checked frame.
    bool matchStarted() const { return matchStarted_; }

private:
    std::string CheckValues();
    std::string CheckPositions();
    std::string CheckPuck();
    void Follow();

    bool first_ = true;
    uint64_t lastFrame_ = 0;
    int16_t lastHiPow_ = 0;
    int16_t lastPhase_ = 0;
    int64_t lastStartRequested_ = 0;
    int lastGoals_ = 0;
    bool lastInPlay_ = false;
    int32_t serveRow_ = 0;
    bool reachedTable_ = false;  // the puck has been between the walls since its serve
    int32_t fastestPuck_ = 0;  // largest horizontal speed seen
    bool matchStarted_ = false;
    int matchesPlayed_ = 0;
    int matchesStarted_ = 0;
    int vsCpuStarted_ = 0;
    int goals_ = 0;
};
