// voltarink-toolkit: runs the startup console toolkit interactively (mode 1).
#include "platform/process.h"
#include "toolkit/driver.h"

int main()
{
    // Like the game: relative paths resolve inside the run-time tree.
    PlatEnterExecutableFolder();
    return RunStartupToolkit(1);
}
