#include <cstdio>
#include <string>

#include "app/app.h"
#include "net/netplay_session.h"
#include "cli/options.h"
#include "app/replay_session.h"
#include "system/fault.h"
#include "system/process.h"
#include "system/clock.h"

int main(int argc, char** argv)
{
    // The millisecond clock counts from its first reading: take it here, so
    // frame times are times since the process started.
    PlatTime();
    PlatEndOnHangupAsOnTerminate();
    // Before anything starts: --help, --version and mistakes end here.
    CommandLineResult commandLine = ParseCommandLine(OptionProgram::Game, argc, argv, stdout, stderr);
    if (commandLine.exitCode)
        return *commandLine.exitCode;
    // Named files are found from the folder the program was started in.
    const CommandLine& line = commandLine.line;
    std::string error;
    if (line.Has("--record") && line.Has("--replay")) {
        std::fprintf(stderr, "voltarink: --record and --replay cannot go together\n");
        return 2;
    }
    bool invites = line.Has("--invite") || line.Has("--accept");
    if (int modes = line.Has("--replay") + line.Has("--host") + line.Has("--join") + line.Has("--invite") +
                    line.Has("--accept");
        modes > 1) {
        std::fprintf(stderr, "voltarink: choose one of --replay, --host, --join, --invite and --accept\n");
        return 2;
    }
    if ((line.Has("--stun") || line.Has("--turn")) && !invites) {
        std::fprintf(stderr, "voltarink: --stun and --turn go with --invite or --accept\n");
        return 2;
    }
    if ((line.Has("--host") || line.Has("--join") || invites) && line.Has("--record")) {
        std::fprintf(stderr, "voltarink: a network session cannot be recorded with --record\n");
        return 2;
    }
    if ((line.Has("--record") && !StartRecording(line.Value("--record"), &error)) ||
        (line.Has("--replay") && !StartReplay(line.Value("--replay"), &error)) ||
        (line.Has("--host") && !StartHosting(line.Value("--host"), &error)) ||
        (line.Has("--join") && !StartJoining(line.Value("--join"), &error)) ||
        (line.Has("--invite") && !StartInviting(line.Value("--stun"), line.Value("--turn"), &error)) ||
        (line.Has("--accept") &&
         !StartAccepting(line.Value("--accept"), line.Value("--stun"), line.Value("--turn"), &error))) {
        std::fprintf(stderr, "voltarink: %s\n", error.c_str());
        return 2;
    }
    // Everything is read by relative paths from the run-time tree's start folder.
    PlatEnterExecutableFolder();
    PlatLoadFaultsFromEnvironment();  // a test seam: never changes how the game ends
    AppSettings settings;
    settings.fullscreen = commandLine.line.Has("--fullscreen");
    int exitCode = FinishReplaySession(AppMain(settings));
    FinishNetplaySession();
    return exitCode;
}
