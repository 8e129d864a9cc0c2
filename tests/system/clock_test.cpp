// The millisecond clock: its order, never its pace.
#include <gtest/gtest.h>

#include <cstdint>

#include "system/clock.h"

namespace {

// Over 1000 back-to-back reads, PlatMilliseconds must never go down. The 32-bit PlatTime, read
// just before it, must not be ahead of it, which holds only while the wrap is far off.
TEST(ClockTest, NeverRunsBackwards)
{
    int64_t previous = PlatMilliseconds();
    for (int i = 0; i < 1000; ++i) {
        uint32_t wrapped = PlatTime();
        int64_t now = PlatMilliseconds();
        EXPECT_GE(now, previous);
        // Far from the 32-bit wrap in a test process.
        EXPECT_LE(wrapped, static_cast<uint32_t>(now));
        previous = now;
    }
}

TEST(ClockTest, SleepEndsOnceTheMillisecondHasBegun)
{
    struct Row {
        const char* why;
        int64_t fromNow;
    };
    // Each row sets a target relative to now, e.g. -5 for a millisecond already gone. After the
    // sleep the clock must be at or past the target. How long the sleep took is never measured, so
    // a slow machine cannot fail this.
    const Row rows[] = {
        {"a millisecond long past", -5},
        {"the millisecond under way", 0},
        {"a millisecond to come", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        int64_t target = PlatMilliseconds() + row.fromNow;
        PlatSleepUntilMillisecond(target);
        EXPECT_GE(PlatMilliseconds(), target);
    }
}

}  // namespace
