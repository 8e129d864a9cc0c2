#include "toolkit/dictionary.h"

// Placeholder until the dictionary lands; the driver already calls it.
int32_t RunDictionary(int32_t, char**)
{
    return 0;
}
