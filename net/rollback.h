// A network session's frames: the local record is stepped at once, the
// peer's is predicted (its last known record held) until it arrives; a wrong
// prediction rolls the game back to the last frame both records were right
// and steps the frames since again. Sound cues of a frame stepped again are
// played only if they were not played the first time.
#pragma once

#include <cstdint>
#include <optional>

#include "game/frame_input.h"
#include "game/snapshot.h"

// The most frames the local game runs ahead of the peer's last record; past
// it the local game waits (at 62.5 frames a second, 192 ms).
constexpr uint32_t NET_MAX_AHEAD = 12;
// Confirmed frames whose checksums the peers compare.
constexpr uint32_t NET_CHECKSUM_PERIOD = 30;
constexpr uint32_t NET_RING = 64;
constexpr int NET_CUES_PER_FRAME = 8;

class RollbackSession {
public:
    explicit RollbackSession(bool isHost);

    // Puts the game into the session's start state, frame 0.
    void Start();
    // False while the local game is as far ahead of the peer as it may go.
    bool CanAdvance() const { return frame_ < remoteFrames_ + NET_MAX_AHEAD; }
    // Steps the next frame with this machine's record (CanAdvance first).
    void AdvanceLocal(const FrameInput& local);
    // The peer's record of a frame. Only the next frame after those known is
    // taken; the peer sends again what is not acknowledged.
    void AddRemote(uint32_t frame, const FrameInput& input);
    // Rolls back and steps again from the first frame predicted wrongly.
    void Reconcile();

    uint32_t Frame() const { return frame_; }
    uint32_t RemoteFrames() const { return remoteFrames_; }
    uint32_t ConfirmedFrame() const { return frame_ < remoteFrames_ ? frame_ : remoteFrames_; }
    const FrameInput& LocalInput(uint32_t frame) const { return local_[frame % NET_RING]; }
    // The combined record of a confirmed frame.
    FrameInput CombinedInput(uint32_t frame) const;

    // The newest checksum of a confirmed frame, to tell the peer.
    std::optional<std::pair<uint32_t, uint32_t>> LatestChecksum() const;
    // The peer's checksum of a confirmed frame: false when ours differs.
    // A frame whose checksum is no longer kept cannot be compared (true).
    bool PeerChecksumAgrees(uint32_t frame, uint32_t checksum) const;

    // Frames stepped again since the start, and the most at once.
    uint64_t ResimulatedFrames() const { return resimulated_; }
    uint32_t LongestRollback() const { return longestRollback_; }

    // A test seam: this machine's step of that frame adds to HI POW, so the
    // peers' states part.
    void SetDesyncFrame(uint32_t frame) { desyncFrame_ = frame; }

    // Frames newly confirmed since the last call, in order; the replay of the
    // session is written from them. Returns 0 when there is none.
    uint32_t NextNewlyConfirmed();
    uint32_t ChecksumAfter(uint32_t frame) const { return SnapshotChecksum(snapshots_[frame % NET_RING]); }
    // The state after a frame still within reach of a rollback.
    const GameSnapshot& StateAfter(uint32_t frame) const { return snapshots_[frame % NET_RING]; }

private:
    void Step(uint32_t frame, bool again);
    FrameInput RemoteFor(uint32_t frame) const;
    void NoteChecksums();
    static bool CueGate(bool play, int32_t index, uint32_t flags);

    struct Cue {
        bool play;
        int32_t index;
        uint32_t flags;
        bool matched;  // met again in the frame being stepped again
    };
    struct FrameCues {
        int count;
        Cue cues[NET_CUES_PER_FRAME];
    };

    bool isHost_;
    uint32_t frame_ = 0;
    uint32_t remoteFrames_ = 0;
    uint32_t highestStepped_ = 0;
    uint32_t firstWrong_ = 0;  // 0: no wrong prediction pending
    uint32_t checkedUpTo_ = 0;
    uint32_t reportedUpTo_ = 0;
    uint32_t desyncFrame_ = 0;
    FrameInput local_[NET_RING] = {};
    FrameInput remote_[NET_RING] = {};
    FrameInput usedRemote_[NET_RING] = {};
    // State after each frame still within reach of a rollback.
    GameSnapshot snapshots_[NET_RING] = {};
    FrameCues cues_[NET_RING] = {};
    struct Checksum {
        uint32_t frame;
        uint32_t value;
    };
    Checksum checksums_[8] = {};
    uint64_t resimulated_ = 0;
    uint32_t longestRollback_ = 0;
};
