#include "app/app.h"
#include "platform/fault.h"
#include "platform/process.h"

int main()
{
    // Everything is read by relative paths from the run-time tree's start folder.
    PlatEnterExecutableFolder();
    if (!PlatLoadFaultsFromEnvironment())
        return 2;
    return AppMain();
}
