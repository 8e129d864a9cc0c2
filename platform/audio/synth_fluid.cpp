// FluidSynth itself, as both the live synthesizer and the worker make it,
// and the one sink of its messages.
#include <fluidsynth.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/audio/synth_internal.h"

namespace {

// FluidSynth's messages: errors and warnings through one sink that lets a few
// lines a second through and counts the rest; information and debugging dropped.
std::mutex g_logMutex;
std::chrono::steady_clock::time_point g_logWindow;
int g_logLines = 0;
long g_logDropped = 0;
constexpr int LOG_LINES_PER_SECOND = 5;

std::atomic<int64_t> g_fluidStarts{0};

void LogSink(int level, const char* message, void*)
{
    if (level != FLUID_PANIC && level != FLUID_ERR && level != FLUID_WARN)
        return;
    std::lock_guard<std::mutex> lock(g_logMutex);
    auto now = std::chrono::steady_clock::now();
    if (now - g_logWindow >= std::chrono::seconds(1)) {
        if (g_logDropped > 0)
            std::fprintf(stderr, "fluidsynth: %ld more messages not shown\n", g_logDropped);
        g_logWindow = now;
        g_logLines = 0;
        g_logDropped = 0;
    }
    if (g_logLines >= LOG_LINES_PER_SECOND) {
        ++g_logDropped;
        return;
    }
    ++g_logLines;
    std::fprintf(stderr, "fluidsynth: %s\n", message ? message : "");
}

}  // namespace

void PlatSynthQuietLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, LogSink, nullptr);
    });
}

void EndFluid(FluidSynth& fluid)
{
    if (fluid.synth)
        delete_fluid_synth(fluid.synth);
    if (fluid.settings)
        delete_fluid_settings(fluid.settings);
    fluid = FluidSynth{};
}

bool StartFluid(FluidSynth& fluid, int32_t rate, const std::vector<std::string>& fonts)
{
    PlatSynthQuietLog();
    g_fluidStarts.fetch_add(1, std::memory_order_relaxed);
    fluid.settings = new_fluid_settings();
    if (!fluid.settings)
        return false;
    fluid_settings_setnum(fluid.settings, "synth.sample-rate", rate);
    fluid_settings_setnum(fluid.settings, "synth.gain", MIDI_GAIN);
    // No shell, no MIDI input, no audio driver of its own: the mixer pulls the samples.
    fluid.synth = new_fluid_synth(fluid.settings);
    if (fluid.synth) {
        for (const std::string& font : fonts)
            fluid_synth_sfload(fluid.synth, font.c_str(), 1);
        if (fluid_synth_sfcount(fluid.synth) > 0)
            return true;
    }
    EndFluid(fluid);
    return false;
}

int64_t PlatSynthFluidStarts()
{
    return g_fluidStarts.load();
}
