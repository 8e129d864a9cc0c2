// One frame of match logic: UpdateGame (which polls the input devices first)
// in a VS CPU rally, with a keyboard, a mouse and two gamepads open on an
// offscreen window, and the heap allocations of 1,000 such frames.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "alloc_count.h"
#include "rally.h"
#include "fake_sound.h"
#include "game/game.h"
#include "game/game_state.h"
#include "input/input.h"
#include "platform/video/window.h"

namespace {

intptr_t BenchWindowProc(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return PlatDefWindowProc(window, message, wParam, lParam);
}

// Once for the whole run: the window, two virtual gamepads, the devices.
bool SetUpInput()
{
    static bool ready = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        PlatRegisterClass(PlatWindowClass{"MatchBench", BenchWindowProc});
        PlatWindow* window = PlatCreateWindow("MatchBench", "VOLTARINK", 640, 480);
        if (!window || SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
            return false;
        for (int i = 0; i < 2; ++i)
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        InitInput(nullptr, window);
        SDL_PumpEvents();
        RecordedSoundCalls().reserve(1 << 16);
        return g_keyboard && g_mouse && g_pad[0] && g_pad[1];
    }();
    return ready;
}

void StartRally()
{
    StartBenchRally(3);
}

// The recorded cues are dropped now and then, within the reserved capacity.
void KeepSoundRecordSmall()
{
    if (RecordedSoundCalls().size() > (1 << 15))
        RecordedSoundCalls().clear();
}

void BM_MatchFrame(benchmark::State& state)
{
    if (!SetUpInput()) {
        state.SkipWithError("no input devices");
        return;
    }
    StartRally();
    for (auto _ : state) {
        UpdateGame();
        if (BenchRallyOver()) {
            state.PauseTiming();
            StartRally();
            KeepSoundRecordSmall();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_MatchFrame)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_InputPoll(benchmark::State& state)
{
    if (!SetUpInput()) {
        state.SkipWithError("no input devices");
        return;
    }
    for (auto _ : state)
        UpdateInput();
}
BENCHMARK(BM_InputPoll)->Unit(benchmark::kMicrosecond);

// Reported as a counter: allocations in 1,000 rally frames (should be 0).
void BM_MatchFrameAllocations(benchmark::State& state)
{
    if (!SetUpInput() || !AllocationCountingAvailable()) {
        state.SkipWithError("allocation counting needs the devices and the plain allocator");
        return;
    }
    uint64_t allocations = 0;
    for (auto _ : state) {
        StartRally();
        KeepSoundRecordSmall();
        StartCountingAllocations();
        for (int i = 0; i < 1000; ++i) {
            UpdateGame();
            if (BenchRallyOver())
                StartRally();
        }
        allocations = StopCountingAllocations();
    }
    state.counters["allocations_per_1000_frames"] = static_cast<double>(allocations);
}
BENCHMARK(BM_MatchFrameAllocations)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
