/*
 * Plays the session rules from StartSessionState on a generated, fixed input stream and folds
 * periodic checksums into one number, saving and restoring the game state and silencing sound cues
 * around the run.
 */
#include "net/fingerprint.h"

#include <cstdlib>

#include "game/netplay_rules.h"
#include "game/snapshot.h"
#include "sound/sound.h"

namespace {

constexpr int FINGERPRINT_FRAMES = 6000;

bool Silent(bool, int32_t, uint32_t)
{
    return false;
}

}  // namespace

uint32_t RulesFingerprint()
{
    GameSnapshot saved;
    SaveGameSnapshot(&saved, false);
    // g_frameInputPrev is not in the snapshot, so it is saved apart.
    FrameInput savedPrev = g_frameInputPrev;
    SoundCueGate savedGate = g_soundCueGate;
    g_soundCueGate = Silent;

    StartSessionState();
    uint32_t lcg = 12345;
    FrameInput host = {};
    FrameInput joiner = {};
    uint32_t fingerprint = 0;
    for (int frame = 1; frame <= FINGERPRINT_FRAMES; ++frame) {
        lcg = lcg * 1664525u + 1013904223u;
        // The top four bits are zero on about one frame in sixteen, which toggles one of the
        // host's six low buttons; the joiner uses other bits of the same draw.
        if ((lcg >> 28) == 0)
            host.buttons ^= 1u << ((lcg >> 8) % 6);  // the left side's keys
        if (((lcg >> 24) & 0xF) == 0)
            joiner.buttons ^= 1u << ((lcg >> 16) % 6);
        StepSessionFrame(CombineSessionInputs(host, joiner));
        // Checksums at frames 500, 1000 and so on to 6000, twelve in all, folded in with a factor
        // of 31.
        if (frame % 500 == 0)
            fingerprint = fingerprint * 31 + GameStateChecksum();
    }

    // A test seam: a build that plays by other rules.
    if (const char* salt = std::getenv("VOLTARINK_NET_FINGERPRINT_SALT"))
        fingerprint ^= static_cast<uint32_t>(std::strtoul(salt, nullptr, 10));
    g_soundCueGate = savedGate;
    LoadGameSnapshot(saved);
    g_frameInputPrev = savedPrev;
    return fingerprint;
}
