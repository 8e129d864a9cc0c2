/*
 * Defines the run's shared state with its starting values, and reads the wall clock in seconds.
 */
#include "toolkit/run_state.h"

#include <ctime>

int32_t g_pagerMode = 0;
int32_t g_testMenuDone = 0;
int16_t g_chdirResult = 0x0101;

int32_t g_omitInput = 0;
FILE* g_allLog = nullptr;
int32_t g_menuValue = 0;

uint32_t CurrentTime()
{
    return static_cast<uint32_t>(std::time(nullptr));
}
