// The installed game run as a real process on a private X server: start it,
// wait for its window and its first frames, optionally start a match, end it
// with Esc, and collect what it reported.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "subprocess.h"

struct GameRun {
    std::string startFolder{};        // the copied tree's game/bin
    std::string display{};            // ":N"; empty: no display at all
    std::string workDir{};            // the folder it is started from; empty: the test's own
    std::vector<std::string> env{};   // extra NAME=value entries
    bool asNobody = false;            // run as an unprivileged user
    bool startMatch = true;           // press Enter on the title and wait for the match scene
    std::vector<std::string> wrapper{}; // a program (and its arguments) that runs the game
    bool realMessageBoxes = false;    // the game's own boxes on the display instead of standard error only
    // Runs once the game has started, before its window is looked for (to
    // answer a box that start-up shows).
    std::function<void(const std::string& display)> beforeWindow{};
};

struct GameOutcome {
    ProcessResult process;
    bool windowAppeared = false;
    bool titleDrawn = false;          // the title's clear colour reached the window
    bool matchDrawn = false;          // a later frame showed something else
    int framesLogged = 0;             // frames the loop ran, from its frame log
    long windowMs = -1;               // from the start to the window seen shown, to the nearest poll
};

// Runs the game to its end. With a display it waits for the window, then
// sends Esc; without one it only waits for the process.
GameOutcome RunGame(const GameRun& run);

// The lines of standard error that are message boxes ("caption: text" with
// the captions of the input and sound warnings), in order.
std::vector<std::string> MessageBoxLines(const std::string& errors);

// ASAN_OPTIONS for a child in a sanitizer build: what the test run was given,
// without leak detection at exit (leaks are the memcheck run's business).
std::string ChildSanitizerOptions();

// Makes a temp folder and everything in it readable (and the folders
// searchable) by every user, for runs as nobody.
void OpenToEveryone(const std::string& path);
