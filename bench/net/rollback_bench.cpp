// The cost of a rollback in a rally: restore the snapshot of the last
// confirmed frame and step NET_MAX_AHEAD frames again (the most a session
// allows), with the cue gate and snapshots a session takes; and, for scale,
// one snapshot and one plain frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "fake_sound.h"
#include "game/game_state.h"
#include "game/netplay_rules.h"
#include "replay/replay.h"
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

// Replay players. Keys: a key changes about every quarter second, or about
// every 8 frames (busy hands). Mouse: the left button held dragging the
// paddle in smooth strokes (a minimum-jerk path between random points, 8 to
// 32 frames, the cursor on whole pixels) with pauses of 0 to 18 frames, or
// without pauses; the button let go now and then, Enter to serve every few
// seconds. Noise: the cursor jittered at random within 5 by 5 pixels every
// frame, no model of a hand: its offsets are 4.6 bits a frame of pure chance.
enum ReplayPlayer { KEYS_QUARTER_SECOND, KEYS_EIGHT_FRAMES, MOUSE_STROKES, MOUSE_NONSTOP, MOUSE_NOISE };

std::vector<FrameInput> ReplayPlayerFrames(int player, uint32_t frames)
{
    std::mt19937 random(1);
    std::vector<FrameInput> records;
    FrameInput input = {};
    if (player == KEYS_QUARTER_SECOND || player == KEYS_EIGHT_FRAMES) {
        uint32_t every = player == KEYS_QUARTER_SECOND ? 16 : 8;
        while (records.size() < frames) {
            if (random() % every == 0)
                input.buttons ^= 1u << (random() % 6);
            records.push_back(input);
        }
    } else if (player == MOUSE_NOISE) {
        input.buttons = FI_MOUSE_LEFT;
        while (records.size() < frames) {
            input.cursorX = static_cast<uint16_t>(100 + random() % 5);
            input.cursorY = static_cast<uint16_t>(200 + random() % 5);
            records.push_back(input);
        }
    } else {
        double x = 160;
        double y = 300;
        input.buttons = FI_MOUSE_LEFT;
        auto add = [&](double atX, double atY) {
            if (records.size() % 250 == 0)
                input.buttons |= FI_RETURN;
            else if (records.size() % 250 == 6)
                input.buttons &= ~FI_RETURN;
            bool down = (input.buttons & FI_MOUSE_LEFT) != 0;
            input.cursorX = down ? static_cast<uint16_t>(std::lround(atX)) : 0;
            input.cursorY = down ? static_cast<uint16_t>(std::lround(atY)) : 0;
            records.push_back(input);
        };
        while (records.size() < frames) {
            if (random() % 16 == 0) {
                input.buttons &= ~FI_MOUSE_LEFT;
                for (uint32_t up = 10 + random() % 50; up > 0; --up)
                    add(x, y);
                input.buttons |= FI_MOUSE_LEFT;
            }
            double toX = 20 + random() % 280;
            double toY = 100 + random() % 360;
            int length = 8 + static_cast<int>(random() % 25);
            for (int i = 1; i <= length; ++i) {
                double t = static_cast<double>(i) / length;
                double s = t * t * t * (10 - 15 * t + 6 * t * t);
                add(x + (toX - x) * s, y + (toY - y) * s);
            }
            x = toX;
            y = toY;
            if (player == MOUSE_STROKES)
                for (uint32_t pause = random() % 19; pause > 0; --pause)
                    add(x, y);
        }
        records.resize(frames);
    }
    return records;
}

// The size of the same records in the first replay format (plain tokens,
// cursor moves as differences from the last cursor), for comparison.
size_t FirstFormatBytes(const std::vector<FrameInput>& records)
{
    auto varint = [](uint32_t value) {
        size_t size = 1;
        for (; value >= 0x80; value >>= 7)
            ++size;
        return size;
    };
    auto zigzag = [](int32_t value) {
        return (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31);
    };
    size_t size = REPLAY_HEADER_BYTES;
    FrameInput last = {};
    uint32_t run = 0;
    auto flush = [&] {
        if (run > 0)
            size += run <= 64 ? 1 : 1 + varint(run);
        run = 0;
    };
    for (size_t frame = 1; frame <= records.size(); ++frame) {
        const FrameInput& input = records[frame - 1];
        if (input != last) {
            flush();
            size += static_cast<size_t>(__builtin_popcount(input.buttons ^ last.buttons));
            if (input.cursorX != last.cursorX || input.cursorY != last.cursorY)
                size += 1 + varint(zigzag(input.cursorX - last.cursorX)) + varint(zigzag(input.cursorY - last.cursorY));
            last = input;
        }
        ++run;
        if (frame % REPLAY_CHECKSUM_FRAMES == 0) {
            flush();
            size += 5;
        }
    }
    flush();
    return size + 1 + varint(static_cast<uint32_t>(records.size())) + 4;
}

// Bytes of replay per minute of play (3750 frames, header and a checksum
// every second included) for each player, in a file of one minute and of
// ten; v1_bytes_per_minute is the same records in the first format.
void BM_ReplayBytesPerMinute(benchmark::State& state)
{
    int player = static_cast<int>(state.range(0));
    uint32_t minutes = static_cast<uint32_t>(state.range(1));
    std::vector<FrameInput> records = ReplayPlayerFrames(player, 3750 * minutes);
    std::mt19937 checksums(2);
    std::vector<uint32_t> checksum(records.size() / REPLAY_CHECKSUM_FRAMES + 1);
    for (uint32_t& value : checksum)
        value = checksums();
    size_t bytes = 0;
    for (auto _ : state) {
        ReplayWriter writer(ReplayHeader{});
        bytes = 0;
        for (const FrameInput& input : records) {
            writer.AddFrame(input);
            if (writer.Frames() % REPLAY_CHECKSUM_FRAMES == 0) {
                writer.AddChecksum(checksum[writer.Frames() / REPLAY_CHECKSUM_FRAMES]);
                bytes += writer.TakeBytes().size();
            }
        }
        writer.End(checksum[0]);
        bytes += writer.TakeBytes().size();
    }
    state.counters["bytes_per_minute"] = static_cast<double>(bytes) / minutes;
    state.counters["v1_bytes_per_minute"] = static_cast<double>(FirstFormatBytes(records)) / minutes;
    const char* labels[] = {"keys every 1/4 s", "keys every 8 frames", "mouse strokes with pauses",
                            "mouse strokes non-stop", "mouse noise: random 5x5 jitter"};
    state.SetLabel(labels[player]);
}
BENCHMARK(BM_ReplayBytesPerMinute)
    ->ArgsProduct({{KEYS_QUARTER_SECOND, KEYS_EIGHT_FRAMES, MOUSE_STROKES, MOUSE_NONSTOP, MOUSE_NOISE}, {1, 10}})
    ->ArgNames({"player", "minutes"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
