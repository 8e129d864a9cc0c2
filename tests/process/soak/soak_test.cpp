// A long headless run of the real update and drawing path: alternating VS CPU
// and VS 2P matches played with random input from a fixed seed. Nothing may
// crash, every frame must leave the state inside what the rules allow, and
// memory must stay flat once the caches are warm.
//
// VOLTARINK_SOAK_FRAMES sets the length (20000 by default; 250000 is about
// an hour of play), VOLTARINK_SOAK_SEED the input seed; VOLTARINK_SOAK_TRACE
// prints every memory sample.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_sound.h"
#include "game/game.h"
#include "game/game_state.h"
#include "graphics/graphics.h"
#include "invariants.h"
#include "random_player.h"
#include "soak_game.h"
#include "sound/sound.h"

#if defined(__SANITIZE_ADDRESS__)
constexpr bool MEMORY_IS_MEASURABLE = false;  // the sanitizer's quarantine keeps freed blocks resident
#else
constexpr bool MEMORY_IS_MEASURABLE = true;
#endif

namespace {

constexpr long DEFAULT_FRAMES = 20000;
constexpr uint32_t DEFAULT_SEED = 20260101;
constexpr long SAMPLE_EVERY = 1000;
constexpr long RSS_GROWTH_LIMIT = 4L << 20;
constexpr long HEAP_GROWTH_LIMIT = 512L << 10;

long EnvNumber(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

long ResidentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

long HeapInUse()
{
    struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}

struct MemorySample {
    long frame, resident, heap;
};

TEST(SoakTest, AlternatingMatchesWithRandomInputKeepTheRulesAndMemoryFlat)
{
    const long frames = EnvNumber("VOLTARINK_SOAK_FRAMES", DEFAULT_FRAMES);
    const auto seed = static_cast<uint32_t>(EnvNumber("VOLTARINK_SOAK_SEED", DEFAULT_SEED));
    SoakGame game;
    ASSERT_TRUE(game.started());
    // The computer opponent draws from the C generator, which the toolkit
    // seeded; seeding it again makes a run repeatable from its seed alone.
    std::srand(seed);
    RandomPlayer player(seed);
    InvariantChecker checker;
    MemorySample warm{0, 0, 0}, peak{0, 0, 0}, first{0, ResidentBytes(), HeapInUse()};
    auto began = std::chrono::steady_clock::now();

    for (long frame = 1; frame <= frames; ++frame) {
        // Even-numbered matches are VS CPU, odd ones VS 2P.
        player.NextFrame(checker.matchesStarted() % 2 == 0);
        UpdateGame();
        DrawGame();
        std::string broken = checker.Check();
        ASSERT_EQ(broken, "") << "frame " << frame << ", seed " << seed;
        if (checker.matchStarted()) {
            ASSERT_EQ(g_vsCpu, checker.matchesStarted() % 2 == 1) << "frame " << frame;
        }
        for (const SoundCall& call : RecordedSoundCalls())
            ASSERT_NE(call.index, SEG_SE_BLADE) << "a sound that nothing plays was played";
        RecordedSoundCalls().clear();

        if (frame % SAMPLE_EVERY == 0) {
            MemorySample now{frame, ResidentBytes(), HeapInUse()};
            if (std::getenv("VOLTARINK_SOAK_TRACE"))
                std::printf("soak: frame %ld resident %ld KiB heap %ld KiB\n", frame, now.resident / 1024, now.heap / 1024);
            // Warm once a whole match has been drawn, from title to winner
            // display: the images are loaded and the caches hold most texts.
            if (warm.frame == 0 && checker.matchesPlayed() >= 1)
                warm = now;
            if (warm.frame != 0) {
                peak.resident = std::max(peak.resident, now.resident);
                peak.heap = std::max(peak.heap, now.heap);
            }
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    MemorySample last{frames, ResidentBytes(), HeapInUse()};
    std::printf("soak: %ld frames in %.1f s (%.0f frames/s), seed %u\n", frames, seconds, frames / seconds, seed);
    std::printf("soak: %d matches started (%d VS CPU), %d played to the end, %d goals\n",
                checker.matchesStarted(), checker.vsCpuStarted(), checker.matchesPlayed(), checker.goals());
    std::printf("soak: resident %.1f MiB at start, %.1f MiB after warm-up (frame %ld), peak %.1f MiB, %.1f MiB at end\n",
                first.resident / 1048576.0, warm.resident / 1048576.0, warm.frame, peak.resident / 1048576.0,
                last.resident / 1048576.0);
    std::printf("soak: heap in use %ld KiB after warm-up, peak %ld KiB, %ld KiB at end\n", warm.heap / 1024,
                peak.heap / 1024, last.heap / 1024);

    // Both kinds of match ran to their winner display, and there was play
    // enough after that to judge memory.
    EXPECT_GE(checker.matchesPlayed(), 2);
    ASSERT_NE(warm.frame, 0) << "no match was played to its end";
    EXPECT_LE(warm.frame, frames / 2) << "too short a run to judge memory";
    if (MEMORY_IS_MEASURABLE) {
        EXPECT_LE(peak.resident - warm.resident, RSS_GROWTH_LIMIT) << "resident memory grew after warm-up";
        EXPECT_LE(peak.heap - warm.heap, HEAP_GROWTH_LIMIT) << "heap in use grew after warm-up";
    }
}

}  // namespace
