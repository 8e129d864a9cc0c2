// Process-level helpers.
#pragma once

// Makes the folder that holds the running executable the working folder, so
// that relative paths resolve inside the run-time tree wherever it was started.
bool PlatEnterExecutableFolder();

// A hangup (the terminal or session that started the program went away)
// ends the program the way SIGTERM does: once the window system is up, as a
// close request, so shut-down runs as usual. A program started with hangups
// ignored keeps ignoring them.
void PlatEndOnHangupAsOnTerminate();

// While it lives, standard input and output are the null device: the game is
// a windowed program and what its console steps print goes nowhere. The real
// streams come back when it goes.
class PlatNullConsole {
public:
    PlatNullConsole();
    ~PlatNullConsole();
    PlatNullConsole(const PlatNullConsole&) = delete;
    PlatNullConsole& operator=(const PlatNullConsole&) = delete;

private:
    int savedInput_;
    int savedOutput_;
};
