// The C runtime's random generator with the range the game was designed on:
// values 0 to 32767. glibc's rand() gives 31 bits; only the low 15 are used,
// so every remainder and every printed value stays in the designed range.
// Header only: the toolkit uses it without linking the platform library.
#pragma once

#include <cstdint>
#include <cstdlib>

constexpr int32_t PLAT_RAND_MAX = 0x7FFF;

inline int32_t PlatRand()
{
    return static_cast<int32_t>(std::rand() & PLAT_RAND_MAX);
}
