#include "toolkit/driver.h"

int32_t g_pagerMode = 0;
int32_t g_testMenuDone = 0;
int16_t g_chdirResult = 0x0101;
