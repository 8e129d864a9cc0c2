/*
 * Flushes standard output so earlier output appears before the message on standard error, then
 * aborts.
 */
#include "toolkit/motion/motion_assert.h"

#include <cstdio>
#include <cstdlib>

void MotionAssertFailed(const char* expression, const char* file, int line)
{
    std::fflush(stdout);
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
    std::abort();
}
