// A private X server for real-window tests, and the game's run-time tree.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts Xvfb on a free display number; stops it when the object goes.
class XvfbServer {
public:
    explicit XvfbServer(const std::string& screen = "1024x768x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }  // e.g. ":17"

private:
    pid_t pid_ = -1;
    std::string display_;
};

// openbox on a display for the object's life. Where openbox is not
// installed, problem() says so (tests skip with it); where it does not start,
// problem() says that.
class WindowManager {
public:
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    bool installed() const { return installed_; }
    bool ok() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }

private:
    pid_t pid_ = -1;
    bool installed_ = false;
    std::string problem_;
};

// Copies the installed run-time tree (laid out by the test fixture that runs
// `cmake --install`) into `destination`, so a test may change it freely.
// Returns the path of the game's start folder inside the copy.
std::string CopyRuntimeTree(const std::string& destination);

// The environment every game process of a test gets on top of the test's own:
// silent audio, message boxes on standard error, the given X display (none
// when empty). Under the address sanitizer the game's leak check is off: SDL
// unloads the X11 and GL libraries before the check could name their frames,
// so their leaks cannot be told from ours there; the valgrind run checks
// leaks with a suppression list instead.
std::vector<std::string> GameEnvironment(const std::string& display);

// The id of the game's visible window on the display, waiting up to 30 s for
// it to appear; empty when it does not.
std::string WaitForGameWindow(const std::string& display);

// Runs a shell command line of our own making (no outside input) and returns
// its standard output with the trailing line end removed.
std::string CommandOutput(const std::string& commandLine);
