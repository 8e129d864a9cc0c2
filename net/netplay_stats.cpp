/*
 * Counts the session's stalled frames and prints its figures as one line on standard error.
 * CountFrame is called once for each frame of play; it measures a run of stalls from the frame
 * before the first of them to the next stepped frame. PrintStats adds the rollback session's own
 * figures, the link's byte totals and the process's peak resident size.
 */
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include "game/game_state.h"
#include "net/netplay_state.h"
#include "net/rollback.h"
#include "system/clock.h"

namespace netplay {

// A Finishing frame neither counts as a stall nor closes one; it only moves lastFrameTime.
// Example: stalled at 116 and 132 after a frame at 100, stepped at 148: stallStart is 100 and the
// run is 48 ms.
void CountFrame(uint32_t now, FramePlay play)
{
    if (play == FramePlay::Stepped && g_net->stallStart != 0) {
        g_net->longestStallMs = std::max(g_net->longestStallMs, now - g_net->stallStart);
        g_net->stallStart = 0;
    } else if (play == FramePlay::Stalled) {
        ++g_net->stalls;
        // The wait began when the frame before this one ran.
        if (g_net->stallStart == 0)
            g_net->stallStart = g_net->lastFrameTime;
    }
    g_net->lastFrameTime = now;
}

void PrintStats()
{
    RollbackSession& session = *g_net->session;
    // An elapsed time of zero is taken as one second, so the byte rates never divide by zero.
    uint32_t ms = PlatTime() - g_net->startTime;
    double seconds = ms > 0 ? ms / 1000.0 : 1.0;
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr,
                 "voltarink: session frames %u confirmed %u checksum %08x score %d-%d matches %u last-match %d-%d hipow %d "
                 "resimulated %llu longest-rollback %u balance-waits %u stalls %u longest-stall-ms %u "
                 "sent-bytes-per-s %.0f received-bytes-per-s %.0f dropped %llu connect-ms %u peak-rss-kb %ld\n",
                 session.Frame(), session.ConfirmedFrame(), session.ChecksumAfter(session.ConfirmedFrame()),
                 g_leftScore, g_rightScore, g_net->matchesEnded, g_net->lastMatchScore[0],
                 g_net->lastMatchScore[1], g_hiPow, static_cast<unsigned long long>(session.ResimulatedFrames()),
                 session.LongestRollback(), g_net->balanceWaits, g_net->stalls, g_net->longestStallMs,
                 static_cast<double>(g_net->link.BytesSent()) / seconds,
                 static_cast<double>(g_net->link.BytesReceived()) / seconds,
                 static_cast<unsigned long long>(g_net->packetsDropped), g_net->connectMs, usage.ru_maxrss);
}

}  // namespace netplay
