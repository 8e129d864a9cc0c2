// One game frame (UpdateGame + DrawGame) in a steady rally on the software
// renderer, and the heap allocations of 1,000 such frames.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "alloc_count.h"
#include "rally.h"
#include "game/game.h"
#include "game/game_state.h"
#include "graphics/graphics.h"
#include "graphics/quad.h"
#include "platform/video/window.h"

namespace {

char g_benchTextBuffer[TEXT_BUFFER_BYTES];

intptr_t BenchWindowProc(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return PlatDefWindowProc(window, message, wParam, lParam);
}

// The window, device, fonts and the game's images, once for the whole run.
bool SetUpGraphics()
{
    static bool ready = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        PlatRegisterClass(PlatWindowClass{"FrameBench", BenchWindowProc});
        PlatWindow* window = PlatCreateWindow("FrameBench", "VOLTARINK", 640, 480);
        if (!window || InitGraphics(window, true) != 0 || chdir(VOLTARINK_IMAGE_ROOT) != 0)
            return false;
        g_textBuffer = g_benchTextBuffer;
        ClearTextureSlots();
        return true;
    }();
    return ready;
}

// Started again whenever a goal ends it, so every measured frame is a rally frame.
void StartRally()
{
    StartBenchRally(2);
}

void RallyFrame()
{
    if (BenchRallyOver())
        StartRally();
    UpdateGame();
    DrawGame();
}

void BM_RallyFrame(benchmark::State& state)
{
    if (!SetUpGraphics()) {
        state.SkipWithError("no graphics");
        return;
    }
    StartRally();
    for (int i = 0; i < 600; ++i)  // images loaded, every text of the rally cached
        RallyFrame();
    for (auto _ : state)
        RallyFrame();
}
BENCHMARK(BM_RallyFrame)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_TitleFrame(benchmark::State& state)
{
    if (!SetUpGraphics()) {
        state.SkipWithError("no graphics");
        return;
    }
    ResetGameState();
    for (auto _ : state) {
        UpdateGame();
        DrawGame();
    }
}
BENCHMARK(BM_TitleFrame)->Unit(benchmark::kMicrosecond);

// Reported as a counter: the allocations of 1,000 steady rally frames (should be 0).
void BM_SteadyRallyAllocations(benchmark::State& state)
{
    if (!SetUpGraphics() || !AllocationCountingAvailable()) {
        state.SkipWithError("allocation counting needs graphics and the plain allocator");
        return;
    }
    uint64_t allocations = 0;
    for (auto _ : state) {
        StartRally();
        for (int i = 0; i < 600; ++i)
            RallyFrame();
        StartCountingAllocations();
        for (int i = 0; i < 1000; ++i)
            RallyFrame();
        allocations = StopCountingAllocations();
    }
    state.counters["allocations_per_1000_frames"] = static_cast<double>(allocations);
}
BENCHMARK(BM_SteadyRallyAllocations)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
