// The game started as the shell starts it, minus input devices and sound: a
// window on the offscreen driver, the software renderer, and InitGame in a
// copy of the run-time tree (the toolkit runs there, the images load from it).
#pragma once

#include <string>

#include "subprocess.h"

struct PlatWindow;

class SoakGame {
public:
    SoakGame();
    ~SoakGame();
    SoakGame(const SoakGame&) = delete;
    SoakGame& operator=(const SoakGame&) = delete;

    bool started() const { return started_; }

private:
    TempDir tree_;
    std::string startFolder_;
    PlatWindow* window_ = nullptr;
    bool started_ = false;
};
