// The cost of a rollback in a rally: restore the snapshot of the last
// confirmed frame and step NET_MAX_AHEAD frames again (the most a session
// allows), with the cue gate and snapshots a session takes; and, for scale,
// one snapshot and one plain frame.
#include <benchmark/benchmark.h>

#include <random>

#include "fake_sound.h"
#include "game/game_state.h"
#include "game/netplay_rules.h"
#include "game/replay.h"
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

// Bytes of replay per minute (3750 frames, checksums included) for three
// players: keys changing about every quarter second, about every 8 frames
// (busy hands), and the left mouse button held dragging the paddle all the
// time (the cursor moving every frame: the dearest case).
void BM_ReplayBytesPerMinute(benchmark::State& state)
{
    int player = static_cast<int>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        std::mt19937 random(1);
        ReplayWriter writer(ReplayHeader{});
        FrameInput input = {};
        for (uint32_t frame = 1; frame <= 3750; ++frame) {
            uint32_t every = player == 0 ? 16 : 8;
            if (random() % every == 0)
                input.buttons ^= 1u << (random() % 6);
            if (player == 2) {
                input.buttons |= FI_MOUSE_LEFT;
                input.cursorX = static_cast<uint16_t>(100 + random() % 5);
                input.cursorY = static_cast<uint16_t>(200 + random() % 5);
            }
            writer.AddFrame(input);
            if (frame % REPLAY_CHECKSUM_FRAMES == 0)
                writer.AddChecksum(frame);
        }
        writer.End(0);
        bytes = writer.TakeBytes().size();
    }
    state.counters["bytes_per_minute"] = static_cast<double>(bytes);
    state.SetLabel(player == 0 ? "keys every 1/4 s" : player == 1 ? "keys every 8 frames" : "dragging");
}
BENCHMARK(BM_ReplayBytesPerMinute)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
