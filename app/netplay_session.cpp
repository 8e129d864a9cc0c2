#include "app/netplay_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "game/frame_input.h"
#include "game/game_state.h"
#include "game/replay.h"
#include "game/snapshot.h"
#include "net/fingerprint.h"
#include "net/link.h"
#include "net/protocol.h"
#include "net/rollback.h"
#include "platform/window.h"

#ifndef VOLTARINK_VERSION
#error "VOLTARINK_VERSION comes from the project's version in CMake"
#endif

namespace {

// Packets taken from the peer in one second; the rest are dropped unread.
constexpr uint32_t RATE_LIMIT_PACKETS = 250;
constexpr uint32_t RATE_WINDOW_MS = 1000;
// Events handled in one frame at most, so a flood cannot hold the frame.
constexpr int EVENTS_PER_FRAME = 64;
// From connection to a passed handshake.
constexpr uint32_t HANDSHAKE_TIMEOUT_MS = 10000;
// Waiting to reach the host.
constexpr uint32_t CONNECT_TIMEOUT_MS = 10000;
// A game leading the other by this many frames more waits one frame in
// every BALANCE_PERIOD.
constexpr int32_t BALANCE_GAP = 3;
// One packet in this many carries the newest checksum: each is still sent
// about ten times while it is the newest, over half a second, long enough for
// the peer to have confirmed that frame too and compare.
constexpr uint32_t CHECKSUM_EVERY = 3;
constexpr uint32_t BALANCE_PERIOD = 4;

enum class Stage { Waiting, Handshake, Playing, Over };

struct Netplay {
    bool isHost = false;
    NetLink link;
    Stage stage = Stage::Waiting;
    bool helloSent = false;
    bool helloOk = false;
    uint32_t stageSince = 0;
    uint32_t rateWindowStart = 0;
    uint32_t packetsInWindow = 0;
    uint64_t packetsDropped = 0;
    uint32_t peerAck = 0;  // our records the peer holds
    uint32_t packetsSent = 0;
    // How far the peer's game ran ahead of our records when it last sent.
    int32_t peerLead = 0;
    std::unique_ptr<RollbackSession> session;
    // The session's confirmed frames, for a replay should the peers disagree.
    std::optional<ReplayWriter> replay;
    std::vector<uint8_t> replayBytes;
    int startFolder = -1;
    // Test seams, from the environment.
    uint32_t scriptSeed = 0;
    bool scriptMouse = false;  // the host's scripted player drags with the mouse
    uint32_t quitAt = 0;
    // Whole matches to play before quitting, counted on confirmed frames so
    // both games end on the same frame.
    uint32_t quitAfterMatches = 0;
    uint32_t matchesEnded = 0;
    int16_t confirmedPhase = PHASE_TITLE;
    int16_t lastMatchScore[2] = {};
    uint32_t desyncAt = 0;
    bool stats = false;
    // Figures for the statistics line.
    uint32_t startTime = 0;
    uint32_t stalls = 0;
    uint32_t balanceWaits = 0;
    uint32_t ticks = 0;
    uint32_t stallStart = 0;
    uint32_t longestStallMs = 0;
    uint32_t lastFrameTime = 0;
};

Netplay* g_net = nullptr;

uint32_t EnvNumber(const char* name)
{
    const char* text = std::getenv(name);
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
}

Netplay* Prepare(bool isHost)
{
    static Netplay netplay;
    netplay.isHost = isHost;
    // Replays of a disagreement go where the program was started.
    netplay.startFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    netplay.scriptSeed = EnvNumber("VOLTARINK_NET_SCRIPT");
    netplay.scriptMouse = std::getenv("VOLTARINK_NET_SCRIPT_MOUSE") != nullptr;
    netplay.quitAt = EnvNumber("VOLTARINK_NET_QUIT_AT");
    netplay.quitAfterMatches = EnvNumber("VOLTARINK_NET_MATCHES");
    netplay.desyncAt = EnvNumber("VOLTARINK_NET_DESYNC_AT");
    netplay.stats = std::getenv("VOLTARINK_NET_STATS") != nullptr;
    netplay.stageSince = PlatTime();
    return &netplay;
}

void Send(const uint8_t* bytes, size_t size, bool reliable)
{
    g_net->link.Send({bytes, size}, reliable);
}

// Back to the title of a local game, HI POW kept; the window stays.
void EndSession(const char* why)
{
    std::fprintf(stderr, "voltarink: %s; back to the title\n", why);
    g_net->link.Close();
    g_net->stage = Stage::Over;
    SetFrameDriver(nullptr);
    // A test's run that ends at a set frame also ends with its session.
    if (g_net->quitAt != 0)
        PlatPostQuitMessage(3);
    int16_t hiPow = g_hiPow;
    ResetGameState();
    g_hiPow = hiPow;
    g_frameInput = g_frameInputPrev = {};
}

void WriteDisagreementReplay()
{
    if (!g_net->replay || g_net->startFolder < 0)
        return;
    ReplayWriter& replay = *g_net->replay;
    replay.End(g_net->session->ChecksumAfter(replay.Frames()));
    std::vector<uint8_t> tail = replay.TakeBytes();
    g_net->replayBytes.insert(g_net->replayBytes.end(), tail.begin(), tail.end());
    const char* name = g_net->isHost ? "voltarink-desync-host.vrp" : "voltarink-desync-join.vrp";
    int fd = openat(g_net->startFolder, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    0644);
    if (fd < 0) {
        std::fprintf(stderr, "voltarink: cannot write %s: %s\n", name, std::strerror(errno));
        return;
    }
    size_t done = 0;
    while (done < g_net->replayBytes.size()) {
        ssize_t n = write(fd, g_net->replayBytes.data() + done, g_net->replayBytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    std::fprintf(stderr, "voltarink: this side's replay of the session is in %s\n", name);
}

void BeginPlaying()
{
    g_net->stage = Stage::Playing;
    g_net->session = std::make_unique<RollbackSession>(g_net->isHost);
    g_net->session->Start();
    if (g_net->desyncAt)
        g_net->session->SetDesyncFrame(g_net->desyncAt);
    ReplayHeader header = {};
    std::snprintf(header.gameVersion, sizeof header.gameVersion, "%s", VOLTARINK_VERSION);
    header.startChecksum = GameStateChecksum();
    header.flags = REPLAY_NET_SESSION;
    g_net->replay.emplace(header);
    g_net->startTime = g_net->lastFrameTime = PlatTime();
    std::fprintf(stderr, "voltarink: the %s is here; VS 2P starts with Enter\n",
                 g_net->isHost ? "peer" : "host");
}

void SendHello()
{
    HelloPacket hello = {};
    hello.protocol = NET_PROTOCOL_VERSION;
    std::snprintf(hello.gameVersion, sizeof hello.gameVersion, "%s", VOLTARINK_VERSION);
    hello.build = RulesFingerprint();
    uint8_t bytes[NET_MAX_PACKET];
    Send(bytes, WriteHello(hello, bytes), true);
    g_net->helloSent = true;
}

void Refuse(RefuseReason reason, const char* why)
{
    uint8_t bytes[NET_MAX_PACKET];
    Send(bytes, WriteRefuse(reason, bytes), true);
    EndSession(why);
}

void OnHello(const HelloPacket& hello)
{
    if (hello.protocol != NET_PROTOCOL_VERSION)
        return Refuse(REFUSE_PROTOCOL, "the peer speaks another network protocol version");
    if (std::strcmp(hello.gameVersion, VOLTARINK_VERSION) != 0)
        return Refuse(REFUSE_VERSION, "the peer runs another version of the game");
    if (hello.build != RulesFingerprint())
        return Refuse(REFUSE_BUILD, "the peer's build plays by other rules");
    g_net->helloOk = true;
    if (g_net->isHost) {
        uint8_t bytes[NET_MAX_PACKET];
        Send(bytes, WriteStart(bytes), true);
        BeginPlaying();
    }
}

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
    Send(bytes, WriteInput(packet, bytes), true);
}

void OnInput(const InputPacket& input)
{
    RollbackSession& session = *g_net->session;
    if (input.ack > g_net->peerAck && input.ack <= session.Frame())
        g_net->peerAck = input.ack;
    for (uint8_t i = 0; i < input.count; ++i)
        session.AddRemote(input.firstFrame + i, input.inputs[i]);
    // The peer sends every record we lack, up to its own newest frame.
    if (input.count > 0 && input.ack <= input.firstFrame + input.count)
        g_net->peerLead = static_cast<int32_t>(input.firstFrame + input.count - 1 - input.ack);
    if (input.hasChecksum && !session.PeerChecksumAgrees(input.checksumFrame, input.checksum)) {
        std::fprintf(stderr, "voltarink: the two games disagree after frame %u (checksum %08x here, %08x there)\n",
                     input.checksumFrame, session.ChecksumAfter(input.checksumFrame), input.checksum);
        WriteDisagreementReplay();
        TellChecksum(input.checksumFrame);
        EndSession("the session is out of step");
    }
}

bool RateAllows()
{
    uint32_t now = PlatTime();
    if (now - g_net->rateWindowStart >= RATE_WINDOW_MS) {
        g_net->rateWindowStart = now;
        g_net->packetsInWindow = 0;
    }
    if (++g_net->packetsInWindow > RATE_LIMIT_PACKETS) {
        ++g_net->packetsDropped;
        return false;
    }
    return true;
}

void OnPacket(const uint8_t* data, size_t size)
{
    if (!RateAllows())
        return;
    Packet packet;
    if (!ParsePacket({data, size}, &packet))
        return;  // garbage is ignored, not answered
    switch (packet.type) {
    case PACKET_HELLO:
        if (g_net->stage == Stage::Handshake && !g_net->helloOk)
            OnHello(packet.hello);
        break;
    case PACKET_REFUSE:
        if (g_net->stage != Stage::Playing)
            EndSession(packet.reason == REFUSE_PROTOCOL  ? "the host speaks another network protocol version"
                       : packet.reason == REFUSE_VERSION ? "the other side runs another version of the game"
                                                         : "the other side's build plays by other rules");
        break;
    case PACKET_START:
        if (!g_net->isHost && g_net->stage == Stage::Handshake && g_net->helloOk)
            BeginPlaying();
        break;
    case PACKET_INPUT:
        // No game input before the handshake has passed.
        if (g_net->stage == Stage::Playing)
            OnInput(packet.input);
        break;
    }
}

void PollLink()
{
    NetLink::Event event;
    for (int i = 0; i < EVENTS_PER_FRAME && g_net->stage != Stage::Over; ++i) {
        g_net->link.Poll(&event);
        if (event.kind == NetLink::Event::None)
            return;
        if (event.kind == NetLink::Event::Connected && g_net->stage == Stage::Waiting) {
            g_net->stage = Stage::Handshake;
            g_net->stageSince = PlatTime();
            SendHello();
        } else if (event.kind == NetLink::Event::Received && event.size > 0) {
            OnPacket(event.data, event.size);
        } else if (event.kind == NetLink::Event::Disconnected) {
            if (g_net->stage == Stage::Waiting && !g_net->isHost)
                EndSession("the host cannot be reached");
            else
                EndSession("the peer has left or stopped answering");
        }
    }
}

// The scripted host's mouse instead of its keys: the left button held on the
// paddle, the cursor drawn at most 8 pixels a frame towards the puck's height
// and wandering a little across, as a hand does.
void DragTowardsPuck(FrameInput* input, bool following, uint32_t random)
{
    constexpr int32_t CURSOR_TO_CORNER = 18;  // the paddle's centre, as the game drags it
    constexpr int32_t CURSOR_TO_KNOB = 9;
    constexpr int32_t MOST_A_FRAME = 8;
    input->buttons &= ~(FI_UP | FI_DOWN | FI_LEFT | FI_RIGHT);
    input->buttons |= FI_MOUSE_LEFT;
    int32_t x = g_leftPaddle.left + CURSOR_TO_CORNER + static_cast<int32_t>(random >> 29) % 3 - 1;
    int32_t y = g_leftPaddle.top + CURSOR_TO_CORNER;
    if (following)
        y += std::clamp(g_puck.top + CURSOR_TO_KNOB - y, -MOST_A_FRAME, MOST_A_FRAME);
    input->cursorX = static_cast<uint16_t>(std::max(x, 0));
    input->cursorY = static_cast<uint16_t>(std::max(y, 0));
}

// A scripted player for tests and figures: starts the match, follows the
// puck up and down with its own paddle, now and then lets it go for a while
// (so goals are scored and matches end), and wanders left and right. It reads
// this machine's predicted state, as a player reads the screen.
FrameInput ScriptedInput(uint32_t frame)
{
    static uint32_t state = 0;
    static uint32_t horizontal = 0;
    static uint32_t lapseUntil = 0;
    if (frame == 1) {
        state = g_net->scriptSeed * 2654435761u + 1;
        horizontal = 0;
        lapseUntil = 0;
    }
    state = state * 1664525u + 1013904223u;
    uint32_t roll = state >> 16;
    // About one frame in 200 starts a lapse of 0.5 to 2 seconds.
    if (roll % 200 == 0)
        lapseUntil = frame + 30 + (state >> 8) % 90;
    if (roll % 40 == 1)
        horizontal = (state >> 4) % 3;  // still, left, right
    FrameInput input = {};
    const RECT& knob = g_net->isHost ? g_leftKnob : g_rightKnob;
    int32_t gap = g_puck.top - knob.top;
    if (frame >= lapseUntil && gap < -4)
        input.buttons |= FI_UP;
    else if (frame >= lapseUntil && gap > 4)
        input.buttons |= FI_DOWN;
    if (horizontal == 1)
        input.buttons |= FI_LEFT;
    else if (horizontal == 2)
        input.buttons |= FI_RIGHT;
    if (roll % 8 == 3)
        input.buttons |= FI_SPACE;
    if (frame % 90 == 0)
        input.buttons |= FI_RETURN;
    if (g_net->scriptMouse && g_net->isHost)
        DragTowardsPuck(&input, frame >= lapseUntil, state);
    return input;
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
    Send(bytes, WriteInput(packet, bytes), false);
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
        if (g_net->replayBytes.size() > REPLAY_MAX_BYTES)
            continue;
        g_net->replay->AddFrame(session.CombinedInput(frame));
        if (frame % REPLAY_CHECKSUM_FRAMES == 0) {
            g_net->replay->AddChecksum(session.ChecksumAfter(frame));
            std::vector<uint8_t> bytes = g_net->replay->TakeBytes();
            g_net->replayBytes.insert(g_net->replayBytes.end(), bytes.begin(), bytes.end());
        }
    }
}

void PrintStats()
{
    RollbackSession& session = *g_net->session;
    uint32_t ms = PlatTime() - g_net->startTime;
    double seconds = ms > 0 ? ms / 1000.0 : 1.0;
    std::fprintf(stderr,
                 "voltarink: session frames %u confirmed %u checksum %08x score %d-%d matches %u last-match %d-%d hipow %d "
                 "resimulated %llu longest-rollback %u balance-waits %u stalls %u longest-stall-ms %u "
                 "sent-bytes-per-s %.0f received-bytes-per-s %.0f dropped %llu\n",
                 session.Frame(), session.ConfirmedFrame(), session.ChecksumAfter(session.ConfirmedFrame()),
                 g_leftScore, g_rightScore, g_net->matchesEnded, g_net->lastMatchScore[0],
                 g_net->lastMatchScore[1], g_hiPow, static_cast<unsigned long long>(session.ResimulatedFrames()),
                 session.LongestRollback(), g_net->balanceWaits, g_net->stalls, g_net->longestStallMs,
                 static_cast<double>(g_net->link.BytesSent()) / seconds,
                 static_cast<double>(g_net->link.BytesReceived()) / seconds,
                 static_cast<unsigned long long>(g_net->packetsDropped));
}

void NetplayFrame()
{
    PollLink();
    if (g_net->stage == Stage::Over)
        return;
    uint32_t now = PlatTime();
    if (g_net->stage != Stage::Playing) {
        uint32_t limit = g_net->stage == Stage::Handshake ? HANDSHAKE_TIMEOUT_MS
                         : g_net->isHost                 ? 0
                                                         : CONNECT_TIMEOUT_MS;
        if (limit != 0 && now - g_net->stageSince > limit)
            EndSession(g_net->stage == Stage::Handshake ? "no handshake from the peer"
                                                        : "the host cannot be reached");
        return;  // the title stands still until the session starts
    }
    RollbackSession& session = *g_net->session;
    session.Reconcile();
    bool done = g_net->quitAt != 0 && session.Frame() >= g_net->quitAt;
    // With equal clocks both games lead the other's records by the same few
    // frames; the one that leads by more waits a frame now and then, so the
    // two stay level in short waits instead of one long wait at the limit.
    int32_t lead = static_cast<int32_t>(session.Frame() - session.RemoteFrames());
    bool balance = lead - g_net->peerLead >= BALANCE_GAP && ++g_net->ticks % BALANCE_PERIOD == 0;
    if (balance)
        ++g_net->balanceWaits;
    if (!done && !balance && session.CanAdvance()) {
        if (g_net->stallStart != 0) {
            g_net->longestStallMs = std::max(g_net->longestStallMs, now - g_net->stallStart);
            g_net->stallStart = 0;
        }
        uint32_t frame = session.Frame() + 1;
        session.AdvanceLocal(g_net->scriptSeed ? ScriptedInput(frame) : ReadFrameInput(false));
    } else if (!done) {
        ++g_net->stalls;
        if (g_net->stallStart == 0)
            g_net->stallStart = g_net->lastFrameTime;
    }
    g_net->lastFrameTime = now;
    RecordConfirmed();
    SendInputs();
    if (done && session.ConfirmedFrame() >= g_net->quitAt && g_net->peerAck >= g_net->quitAt) {
        if (g_net->stats)
            PrintStats();
        PlatPostQuitMessage(0);
        SetFrameDriver(nullptr);
    }
}

}  // namespace

bool StartHosting(const std::string& portText, std::string* error)
{
    uint16_t port = NET_DEFAULT_PORT;
    if (!portText.empty() && !ParsePort(portText, &port)) {
        *error = "--host needs a port from 1 to 65535, not '" + portText + "'";
        return false;
    }
    g_net = Prepare(true);
    const char* bind = std::getenv("VOLTARINK_NET_BIND");
    if (!g_net->link.Host(port, bind ? bind : "", error))
        return false;
    std::fprintf(stderr, "voltarink: waiting for a peer on UDP port %u\n", port);
    SetFrameDriver(NetplayFrame);
    return true;
}

bool StartJoining(const std::string& address, std::string* error)
{
    std::string host;
    uint16_t port = 0;
    if (!SplitHostPort(address, &host, &port)) {
        *error = "--join needs HOST or HOST:PORT, not '" + address + "'";
        return false;
    }
    g_net = Prepare(false);
    if (!g_net->link.Join(host, port, error))
        return false;
    SetFrameDriver(NetplayFrame);
    return true;
}

void FinishNetplaySession()
{
    if (g_net == nullptr)
        return;
    if (g_net->stats && g_net->session && g_net->stage == Stage::Playing && g_net->quitAt == 0)
        PrintStats();
    g_net->link.Close();
}
