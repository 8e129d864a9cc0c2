/*
 * Keeps a replay of a network session, built from confirmed frames, and saves it where the program
 * started when the two games disagree. StartSessionReplay must run first: it opens the writer with
 * the game version and start checksum that the other functions use. RecordReplayFrame adds each
 * confirmed frame and moves the writer's bytes into g_net->replayBytes. WriteDisagreementReplay
 * ends the replay and writes all gathered bytes.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/snapshot.h"
#include "net/netplay_state.h"
#include "net/rollback.h"
#include "replay/replay.h"
#include "system/file_io.h"

#ifndef VOLTARINK_VERSION
#error "VOLTARINK_VERSION comes from the project's version in CMake"
#endif

namespace netplay {

namespace {

void TakeReplayBytes()
{
    std::vector<uint8_t> bytes = g_net->replay->TakeBytes();
    g_net->replayBytes.insert(g_net->replayBytes.end(), bytes.begin(), bytes.end());
}

}  // namespace

void StartSessionReplay()
{
    ReplayHeader header = {};
    std::snprintf(header.gameVersion, sizeof header.gameVersion, "%s", VOLTARINK_VERSION);
    header.startChecksum = GameStateChecksum();
    header.flags = REPLAY_NET_SESSION;
    g_net->replay.emplace(header);
}

void RecordReplayFrame(uint32_t frame)
{
    // A replay longer than the player reads is not worth the memory.
    if (g_net->replayBytes.size() > REPLAY_MAX_BYTES)
        return;
    RollbackSession& session = *g_net->session;
    g_net->replay->AddFrame(session.CombinedInput(frame));
    if (frame % REPLAY_CHECKSUM_FRAMES == 0) {
        g_net->replay->AddChecksum(session.ChecksumAfter(frame));
        TakeReplayBytes();
    }
}

void WriteDisagreementReplay()
{
    if (!g_net->replay || g_net->startFolder < 0)
        return;
    ReplayWriter& replay = *g_net->replay;
    // The closing checksum is taken after the last frame the writer holds.
    replay.End(g_net->session->ChecksumAfter(replay.Frames()));
    TakeReplayBytes();
    const char* name = g_net->isHost ? "voltarink-desync-host.vrp" : "voltarink-desync-join.vrp";
    // O_TRUNC replaces an earlier session's file of the same name, and O_NOFOLLOW refuses a
    // symbolic link there.
    int fd = openat(g_net->startFolder, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    0644);
    if (fd < 0) {
        std::fprintf(stderr, "voltarink: cannot write %s: %s\n", name, std::strerror(errno));
        return;
    }
    // A write that stops early leaves a replay cut short, which the player
    // refuses as such; the session is ending either way.
    WriteAll(fd, g_net->replayBytes.data(), g_net->replayBytes.size());
    close(fd);
    std::fprintf(stderr, "voltarink: this side's replay of the session is in %s\n", name);
}

}  // namespace netplay
