#include "system/clock.h"

#include <cerrno>
#include <ctime>

namespace {

int64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// The clock's zero: its first reading.
int64_t TimeBase()
{
    static const int64_t base = MonotonicNanoseconds();
    return base;
}

}  // namespace

int64_t PlatMilliseconds()
{
    int64_t base = TimeBase();
    return (MonotonicNanoseconds() - base) / 1000000;
}

uint32_t PlatTime()
{
    return static_cast<uint32_t>(PlatMilliseconds());
}

void PlatSleepUntilMillisecond(int64_t millisecond)
{
    // An absolute deadline: the fraction of a millisecond each wake-up is
    // late never adds up over many sleeps.
    int64_t deadline = TimeBase() + millisecond * 1000000;
    timespec until{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}
