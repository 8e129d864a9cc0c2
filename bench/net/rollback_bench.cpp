// The cost of a rollback in a rally: restore the snapshot of the last
// confirmed frame and step NET_MAX_AHEAD frames again (the most a session
// allows), with the cue gate and snapshots a session takes; and, for scale,
// one snapshot and one plain frame.
#include <benchmark/benchmark.h>

#include "fake_sound.h"
#include "game/game_state.h"
#include "game/netplay_rules.h"
#include "game/snapshot.h"
#include "net/protocol.h"
#include "net/rollback.h"

namespace {

// A session in a rally: started, served, a few hundred frames in, with the
// peer's records NET_MAX_AHEAD frames behind.
void IntoARally(RollbackSession* session)
{
    session->Start();
    for (uint32_t frame = 1; frame <= 400; ++frame) {
        FrameInput local = {frame % 45 == 0 ? FI_RETURN : 0u, 0, 0};
        session->AdvanceLocal(local);
        if (frame + NET_MAX_AHEAD <= 400)
            session->AddRemote(frame, {frame % 50 < 25 ? FI_UP : FI_DOWN, 0, 0});
    }
    session->Reconcile();
}

void BM_RollbackWorstCase(benchmark::State& state)
{
    RollbackSession session(true);
    IntoARally(&session);
    GameSnapshot live;
    SaveGameSnapshot(&live, false);
    uint32_t firstUnknown = session.RemoteFrames() + 1;
    uint32_t frames = session.Frame() - firstUnknown + 1;
    RecordedSoundCalls().reserve(1 << 16);
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        RollbackSession copy = session;
        LoadGameSnapshot(live);
        RecordedSoundCalls().clear();
        flip = !flip;
        state.ResumeTiming();
        // The peer's first unknown record differs from the prediction: every
        // frame since is stepped again.
        copy.AddRemote(firstUnknown, {flip ? FI_LEFT : FI_RIGHT | FI_SPACE, 0, 0});
        copy.Reconcile();
        benchmark::DoNotOptimize(g_puck);
    }
    state.counters["frames"] = frames;
    state.SetLabel(g_phase == PHASE_MATCH ? "match" : "title");
}
BENCHMARK(BM_RollbackWorstCase)->Unit(benchmark::kMicrosecond);

void BM_Snapshot(benchmark::State& state)
{
    StartSessionState();
    GameSnapshot snapshot;
    for (auto _ : state) {
        SaveGameSnapshot(&snapshot, false);
        LoadGameSnapshot(snapshot);
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_Snapshot);

void BM_InputPacket(benchmark::State& state)
{
    InputPacket packet = {};
    packet.ack = 1000;
    packet.firstFrame = 990;
    packet.count = 8;
    packet.hasChecksum = true;
    uint8_t bytes[NET_MAX_PACKET];
    Packet parsed;
    size_t size = 0;
    for (auto _ : state) {
        size = WriteInput(packet, bytes);
        benchmark::DoNotOptimize(ParsePacket({bytes, size}, &parsed));
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_InputPacket);

}  // namespace

BENCHMARK_MAIN();
