// The songs' renderings kept on disk, so that a song is rendered once per
// machine rather than once per start (render_cache.cpp). Shared between the
// synthesizer's own files only.
//
// The folder is $XDG_CACHE_HOME/voltarink (or $HOME/.cache/voltarink). An
// entry's name is a hash of everything that decides the sound (RenderKey);
// the file holds a header with the full key, the frame counts and a checksum
// of the payload, which is the first pass and then the tail as 16-bit stereo
// frames in the machine's own byte order. Nothing in the folder is trusted:
// an entry is used only if it is a regular file (opened without following a
// link, without blocking) of exactly the size its header says, with the
// right key and checksum, and within the rendering's limits; anything else is
// ignored and the song is rendered again.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/audio_synth.h"
#include "platform/audio/dc_filter.h"

// RENDERING_VERSION (dc_filter.h) is bumped whenever the rendering's output
// changes for the same song, font and synthesizer (the post-processing, the
// tail's rules): every older entry then misses and is rendered again.

using RenderKey = std::array<uint8_t, 32>;  // SHA-256 of the key's fields

// The key's fields that are the same for every song of one synthesizer: the
// rendering version, FluidSynth's version, rate and settings, the output
// format and the fonts' identities. `fonts` as given to the synthesizer.
std::string RenderKeyPrefix(int32_t rate, const std::vector<std::string>& fonts);
RenderKey MakeRenderKey(const std::string& prefix, const std::vector<uint8_t>& midi);

// What a checked header says; `valid` false: no usable entry.
struct CacheEntry {
    bool valid = false;
    int64_t passFrames = 0;
    int64_t tailFrames = 0;
    uint64_t checksum = 0;
    int64_t Bytes() const { return (passFrames + tailFrames) * 4; }
};

// The cache folder, opened once per synthesizer without following a link at
// its last step; -1 when there is none (no home, unwritable, not a folder).
int OpenRenderCache();
void CloseRenderCache(int folder);

// Reads and checks only the header of the song's entry (a few hundred bytes).
CacheEntry FindRendering(int folder, const RenderKey& key, int32_t rate, int64_t budgetBytes);
// Reads the entry's payload through, checking it against `entry` and its
// checksum, into `pcm`: the tail in memory, the first pass as a stream from
// the file; false when the file is no longer what was found.
bool LoadRendering(int folder, const RenderKey& key, const CacheEntry& entry, int32_t rate, PlatSynthPcm& pcm);
// Writes the rendering as the key's entry: into a new temporary file in the
// folder, then renamed into place. False (one line on standard error per
// process at most) when the disk takes nothing.
CacheEntry StoreRendering(int folder, const RenderKey& key, int32_t rate, const PlatSynthPcm& pcm);

// The entry's file name in the folder.
std::string RenderingFileName(const RenderKey& key);
