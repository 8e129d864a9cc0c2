#include "app/app.h"
#include "platform/fault.h"
#include "platform/process.h"
#include "platform/window.h"

int main()
{
    // The millisecond clock counts from its first reading: take it here, so
    // frame times are times since the process started.
    PlatTime();
    // Everything is read by relative paths from the run-time tree's start folder.
    PlatEnterExecutableFolder();
    if (!PlatLoadFaultsFromEnvironment())
        return 2;
    return AppMain();
}
