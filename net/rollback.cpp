/*
 * RollbackSession keeps rings of NET_RING frames: the local records, the peer's records, the peer
 * record each frame was stepped with, the snapshot after each frame, and each frame's sound cues.
 * AdvanceLocal steps a new frame at once with a predicted peer record; AddRemote stores the peer's
 * records in order and notes the first frame predicted wrongly; Reconcile then reloads the
 * snapshot before that frame and steps every frame up to the current one again. Checksums of
 * confirmed frames are kept every NET_CHECKSUM_PERIOD frames for comparison with the peer's.
 * During each step the sound cue gate points at CueGate.
 */
#include "net/rollback.h"

#include <algorithm>

#include "game/game_state.h"
#include "game/netplay_rules.h"
#include "sound/sound.h"

namespace {

// The frame being stepped and whether it is stepped again, for the cue gate.
RollbackSession* g_stepping = nullptr;
// CueGate is static and takes no session, so Step sets these around each StepSessionFrame call and
// clears g_stepping after it.
bool g_steppingAgain = false;
uint32_t g_steppingFrame = 0;

constexpr int16_t DESYNC_NUDGE = 7;

}  // namespace

RollbackSession::RollbackSession(bool isHost) : isHost_(isHost) {}

void RollbackSession::Start()
{
    StartSessionState();
    // Snapshot 0 is the start state, which a rollback from frame 1 loads.
    SaveGameSnapshot(&snapshots_[0], false);
}

// Frames already received come from the ring; later frames get the newest record received, and an
// empty record before any has come.
FrameInput RollbackSession::RemoteFor(uint32_t frame) const
{
    if (frame <= remoteFrames_)
        return remote_[frame % NET_RING];
    // Prediction: the peer still holds what it held last.
    return remoteFrames_ == 0 ? FrameInput{} : remote_[remoteFrames_ % NET_RING];
}

FrameInput RollbackSession::CombinedInput(uint32_t frame) const
{
    const FrameInput& local = local_[frame % NET_RING];
    FrameInput remote = RemoteFor(frame);
    // The host's record always goes first, so both machines combine the same pair in the same
    // order.
    return isHost_ ? CombineSessionInputs(local, remote) : CombineSessionInputs(remote, local);
}

// On a first step each cue is kept and plays. On a re-step a cue equal to an unmatched kept one is
// marked and silenced, and any other plays and is kept: bounce, bounce, then bounce, bounce, hit
// plays only the hit.
bool RollbackSession::CueGate(bool play, int32_t index, uint32_t flags)
{
    RollbackSession* self = g_stepping;
    if (self == nullptr)
        return true;
    FrameCues& list = self->cues_[g_steppingFrame % NET_RING];
    // Counted as a multiset: a frame may bounce twice, and a re-step that
    // finds a second bounce plays it.
    if (g_steppingAgain) {
        for (int i = 0; i < list.count; ++i) {
            Cue& cue = list.cues[i];
            if (!cue.matched && cue.play == play && cue.index == index && cue.flags == flags) {
                cue.matched = true;
                return false;
            }
        }
    }
    // A frame has a few cues; past the list's room they play without being kept.
    if (list.count < NET_CUES_PER_FRAME)
        list.cues[list.count++] = {play, index, flags, true};
    return true;
}

void RollbackSession::Step(uint32_t frame, bool again)
{
    // Kept so AddRemote can tell whether the record that arrives differs from the one this step
    // used.
    usedRemote_[frame % NET_RING] = RemoteFor(frame);
    FrameCues& cues = cues_[frame % NET_RING];
    // A first step drops the frame's old cues; a re-step keeps them but clears their marks, so
    // each can silence one cue in this step.
    if (!again)
        cues.count = 0;
    for (int i = 0; i < cues.count; ++i)
        cues.cues[i].matched = false;
    g_stepping = this;
    g_steppingAgain = again;
    g_steppingFrame = frame;
    SoundCueGate previousGate = g_soundCueGate;
    g_soundCueGate = CueGate;
    StepSessionFrame(CombinedInput(frame));
    g_soundCueGate = previousGate;
    g_stepping = nullptr;
    if (desyncFrame_ != 0 && frame == desyncFrame_)
        g_hiPow = static_cast<int16_t>(g_hiPow + DESYNC_NUDGE);
    SaveGameSnapshot(&snapshots_[frame % NET_RING], false);
}

void RollbackSession::AdvanceLocal(const FrameInput& local)
{
    ++frame_;
    local_[frame_ % NET_RING] = local;
    // NoteChecksums runs after the step because the new frame may raise the confirmed frame.
    Step(frame_, frame_ <= highestStepped_);
    highestStepped_ = std::max(highestStepped_, frame_);
    NoteChecksums();
}

void RollbackSession::AddRemote(uint32_t frame, const FrameInput& input)
{
    // Also bounded by the ring: the peer never runs further ahead than that.
    if (frame != remoteFrames_ + 1 || frame > frame_ + NET_RING - NET_MAX_AHEAD)
        return;
    remote_[frame % NET_RING] = input;
    remoteFrames_ = frame;
    // Only the earliest wrong frame is marked: the rollback from it steps every later frame again,
    // and frames not yet stepped will use the new record anyway.
    if (frame <= frame_ && usedRemote_[frame % NET_RING] != input && firstWrong_ == 0)
        firstWrong_ = frame;
}

// Example: frame_ 20 and the first wrong frame 15 load the snapshot after 14 and step 15 through
// 20, a rollback of 6 frames.
void RollbackSession::Reconcile()
{
    if (firstWrong_ != 0) {
        uint32_t from = firstWrong_;
        firstWrong_ = 0;
        LoadGameSnapshot(snapshots_[(from - 1) % NET_RING]);
        for (uint32_t frame = from; frame <= frame_; ++frame)
            Step(frame, true);
        uint32_t count = frame_ - from + 1;
        resimulated_ += count;
        longestRollback_ = std::max(longestRollback_, count);
    }
    // A prediction that held for frames now known needs no new step.
    NoteChecksums();
}

// Frame 30k goes to slot k mod 8, so the ring holds the last eight checked frames, 240 frames
// back.
void RollbackSession::NoteChecksums()
{
    uint32_t confirmed = ConfirmedFrame();
    for (uint32_t frame = checkedUpTo_ + 1; frame <= confirmed; ++frame) {
        if (frame % NET_CHECKSUM_PERIOD != 0)
            continue;
        Checksum& slot = checksums_[(frame / NET_CHECKSUM_PERIOD) % std::size(checksums_)];
        slot = {frame, ChecksumAfter(frame)};
    }
    checkedUpTo_ = std::max(checkedUpTo_, confirmed);
}

std::optional<std::pair<uint32_t, uint32_t>> RollbackSession::LatestChecksum() const
{
    // Rounds down to the period: checkedUpTo_ 95 gives 90, and nothing is told before frame 30.
    uint32_t frame = checkedUpTo_ - checkedUpTo_ % NET_CHECKSUM_PERIOD;
    if (frame == 0)
        return std::nullopt;
    const Checksum& slot = checksums_[(frame / NET_CHECKSUM_PERIOD) % std::size(checksums_)];
    if (slot.frame != frame)
        return std::nullopt;
    return std::make_pair(slot.frame, slot.value);
}

// A frame off the period, or whose slot now holds a later frame, counts as agreeing: frame 30
// shares slot 1 with frame 270.
bool RollbackSession::PeerChecksumAgrees(uint32_t frame, uint32_t checksum) const
{
    if (frame == 0 || frame % NET_CHECKSUM_PERIOD != 0)
        return true;
    const Checksum& slot = checksums_[(frame / NET_CHECKSUM_PERIOD) % std::size(checksums_)];
    return slot.frame != frame || slot.value == checksum;
}

// Returns each confirmed frame once, from 1 in order, one per call; callers loop until it returns
// 0.
uint32_t RollbackSession::NextNewlyConfirmed()
{
    if (reportedUpTo_ >= ConfirmedFrame())
        return 0;
    return ++reportedUpTo_;
}
