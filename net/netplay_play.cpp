#include <algorithm>
#include <cstdio>
#include <string>

#include "game/frame_input.h"
#include "game/game_state.h"
#include "game/snapshot.h"
#include "net/netplay_script.h"
#include "net/netplay_state.h"
#include "net/protocol.h"
#include "net/rollback.h"
#include "platform/video/window.h"
#include "system/clock.h"

namespace netplay {

namespace {

// A session whose peer sends no usable record for this long ends, whatever
// keeps its connection alive.
constexpr uint32_t RECORDS_TIMEOUT_MS = 5000;
// A game leading the other by this many frames more waits one frame in
// every BALANCE_PERIOD.
constexpr int64_t BALANCE_GAP = 3;
constexpr uint32_t BALANCE_PERIOD = 4;
// One packet in this many carries the newest checksum: each is still sent
// about ten times while it is the newest, over half a second, long enough for
// the peer to have confirmed that frame too and compare.
constexpr uint32_t CHECKSUM_EVERY = 3;
// A test's run that has reached its last frame goes on sending this long
// before it closes: ENet drops a packet that arrives together with the
// goodbye, and the peer may still need our last records.
constexpr uint32_t FINISH_LINGER_MS = 250;

// Our checksum of a frame, sent reliably: a peer that has not compared that
// frame yet finds the disagreement too before the session closes.
void TellChecksum(uint32_t frame)
{
    RollbackSession& session = *g_net->session;
    InputPacket packet = {};
    packet.ack = session.RemoteFrames();
    packet.firstFrame = session.Frame() + 1;
    packet.hasChecksum = true;
    packet.checksumFrame = frame;
    packet.checksum = session.ChecksumAfter(frame);
    uint8_t bytes[NET_MAX_PACKET];
    Send(g_net->peer, bytes, WriteInput(packet, bytes), true);
}

void OnInput(const InputPacket& input)
{
    RollbackSession& session = *g_net->session;
    if (input.ack > g_net->peerAck && input.ack <= session.Frame())
        g_net->peerAck = input.ack;
    for (uint8_t i = 0; i < input.count; ++i)
        session.AddRemote(input.firstFrame + i, input.inputs[i]);
    // The peer sends every record we lack, up to its own newest frame. Its
    // numbers are only claims: the lead is worked out wide and bounded.
    if (input.count > 0) {
        int64_t lead = static_cast<int64_t>(input.firstFrame) + input.count - 1 - static_cast<int64_t>(input.ack);
        g_net->peerLead = std::clamp<int64_t>(lead, 0, NET_RING);
    }
    if (input.hasChecksum && !session.PeerChecksumAgrees(input.checksumFrame, input.checksum)) {
        std::fprintf(stderr, "voltarink: the two games disagree after frame %u (checksum %08x here, %08x there)\n",
                     input.checksumFrame, session.ChecksumAfter(input.checksumFrame), input.checksum);
        WriteDisagreementReplay();
        TellChecksum(input.checksumFrame);
        EndSession("The two games went out of step; this side's replay is saved");
    }
}

void SendInputs()
{
    RollbackSession& session = *g_net->session;
    InputPacket packet = {};
    packet.ack = session.RemoteFrames();
    uint32_t first = g_net->peerAck + 1;
    uint32_t last = session.Frame();
    if (last >= first + NET_MAX_INPUTS)
        first = last - NET_MAX_INPUTS + 1;
    packet.firstFrame = first;
    packet.count = static_cast<uint8_t>(last >= first ? last - first + 1 : 0);
    if (packet.count == 0)
        packet.firstFrame = last + 1;
    for (uint8_t i = 0; i < packet.count; ++i)
        packet.inputs[i] = session.LocalInput(first + i);
    auto checksum = session.LatestChecksum();
    if (checksum && ++g_net->packetsSent % CHECKSUM_EVERY == 0) {
        packet.hasChecksum = true;
        packet.checksumFrame = checksum->first;
        packet.checksum = checksum->second;
    }
    uint8_t bytes[NET_MAX_PACKET];
    Send(g_net->peer, bytes, WriteInput(packet, bytes), false);
}

// A confirmed frame that brings the title back after a match ends that
// match. When it is the last one wanted, both games stop a little later at
// the same frame: past any frame either may have stepped already.
void CountMatches(uint32_t frame)
{
    const GameSnapshot& state = g_net->session->StateAfter(frame);
    if (state.phase == PHASE_MATCH) {
        g_net->lastMatchScore[0] = state.leftScore;
        g_net->lastMatchScore[1] = state.rightScore;
    } else if (g_net->confirmedPhase == PHASE_MATCH) {
        ++g_net->matchesEnded;
        if (g_net->matchesEnded == g_net->quitAfterMatches && g_net->quitAt == 0)
            g_net->quitAt = frame + NET_MAX_AHEAD + 1;
    }
    g_net->confirmedPhase = state.phase;
}

void RecordConfirmed()
{
    RollbackSession& session = *g_net->session;
    while (uint32_t frame = session.NextNewlyConfirmed()) {
        CountMatches(frame);
        RecordReplayFrame(frame);
    }
}

}  // namespace

void StartPlay(uint32_t now)
{
    g_net->session = std::make_unique<RollbackSession>(g_net->isHost);
    g_net->session->Start();
    if (g_net->desyncAt)
        g_net->session->SetDesyncFrame(g_net->desyncAt);
    StartSessionReplay();
    g_net->startTime = g_net->lastFrameTime = g_net->remoteProgressAt = now;
}

// The session's peer: anything that is not ours is ignored, as a lost
// packet would be.
void OnSessionPacket(const uint8_t* data, size_t size)
{
    if (!g_net->peerRate.Allows(PlatTime())) {
        ++g_net->packetsDropped;
        return;
    }
    Packet packet;
    if (!ParsePacket({data, size}, &packet))
        return;
    if (packet.type == PACKET_INPUT)
        OnInput(packet.input);
}

void PlayFrame(uint32_t now)
{
    RollbackSession& session = *g_net->session;
    session.Reconcile();
    bool done = g_net->quitAt != 0 && session.Frame() >= g_net->quitAt;
    if (session.RemoteFrames() != g_net->remoteFramesSeen) {
        g_net->remoteFramesSeen = session.RemoteFrames();
        g_net->remoteProgressAt = now;
    } else if (!done && now - g_net->remoteProgressAt > RECORDS_TIMEOUT_MS) {
        return EndSession("No moves from the other player for " + std::to_string(RECORDS_TIMEOUT_MS / 1000) +
                          " seconds");
    }
    // With equal clocks both games lead the other's records by the same few
    // frames; the one that leads by more waits a frame now and then, so the
    // two stay level in short waits instead of one long wait at the limit.
    int64_t lead = static_cast<int64_t>(session.Frame()) - session.RemoteFrames();
    bool balance = lead - g_net->peerLead >= BALANCE_GAP && ++g_net->ticks % BALANCE_PERIOD == 0;
    if (balance)
        ++g_net->balanceWaits;
    if (!done && !balance && session.CanAdvance()) {
        CountFrame(now, FramePlay::Stepped);
        uint32_t frame = session.Frame() + 1;
        session.AdvanceLocal(g_net->scriptSeed
                                 ? ScriptedInput(frame, g_net->scriptSeed, g_net->isHost, g_net->scriptMouse)
                                 : ReadFrameInput(false));
    } else {
        CountFrame(now, done ? FramePlay::Finishing : FramePlay::Stalled);
    }
    RecordConfirmed();
    SendInputs();
    if (done && session.ConfirmedFrame() >= g_net->quitAt && g_net->peerAck >= g_net->quitAt) {
        if (g_net->finishedAt == 0) {
            g_net->finishedAt = now | 1;
            if (g_net->stats)
                PrintStats();
        } else if (now - g_net->finishedAt >= FINISH_LINGER_MS) {
            FinishRun();
        }
    }
}

void FinishRun()
{
    PlatPostQuitMessage(0);
    SetFrameDriver(nullptr);
    g_net->stage = Stage::Over;
}

}  // namespace netplay
