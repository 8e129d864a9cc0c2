// voltarink-toolkit: runs the startup console toolkit interactively (mode 1).
#include <cstdio>

#include "cli/options.h"
#include "system/process.h"
#include "toolkit/driver.h"

int main(int argc, char** argv)
{
    // Before anything runs: --help, --version and mistakes end here.
    CommandLineResult commandLine = ParseCommandLine(OptionProgram::Toolkit, argc, argv, stdout, stderr);
    if (commandLine.exitCode)
        return *commandLine.exitCode;
    // Like the game: relative paths resolve inside the run-time tree.
    PlatEnterExecutableFolder();
    return RunStartupToolkit(1);
}
