// Runs the startup toolkit in the current folder (not the executable's), so
// tests can lay out any folder tree around it. Usage: toolkit_runner <mode>
#include <cstdlib>

#include "toolkit/driver.h"

int main(int argc, char** argv)
{
    int mode = argc > 1 ? std::atoi(argv[1]) : 0;
    return RunStartupToolkit(static_cast<int16_t>(mode));
}
