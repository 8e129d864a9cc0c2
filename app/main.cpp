#include <cstdio>

#include "app/app.h"
#include "app/options.h"
#include "platform/fault.h"
#include "platform/process.h"
#include "platform/window.h"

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
    // Everything is read by relative paths from the run-time tree's start folder.
    PlatEnterExecutableFolder();
    PlatLoadFaultsFromEnvironment();  // a test seam: never changes how the game ends
    AppSettings settings;
    settings.fullscreen = commandLine.line.Has("--fullscreen");
    return AppMain(settings);
}
