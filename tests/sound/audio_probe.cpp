/*
 * Both probes work by resetting and reading the output peak. HeardWithin polls the peak every
 * millisecond until it passes the threshold or time runs out, and QuietFor lets late buffers
 * drain, resets the peak, waits and reads it once.
 */
#include "audio_probe.h"

#include <thread>

#include "platform/audio/audio.h"

bool HeardWithin(std::chrono::milliseconds limit, int threshold)
{
    PlatAudioResetOutputPeak();
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (PlatAudioOutputPeak() > threshold)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return PlatAudioOutputPeak() > threshold;
}

bool QuietFor(std::chrono::milliseconds span, int threshold)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PlatAudioResetOutputPeak();
    std::this_thread::sleep_for(span);
    return PlatAudioOutputPeak() <= threshold;
}
