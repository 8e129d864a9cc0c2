// A kept rendering's first pass played from its file, a chunk at a time, so
// that a song read from disk holds about two seconds of its pass in memory
// rather than the whole of it (render_cache.cpp makes one per play). Shared
// between the synthesizer's own files only.
//
// The pass is read once through when the song starts, each chunk's checksum
// noted; afterwards a thread of the stream's own reads the chunk after the
// one that plays into the second of two buffers, and a chunk is used only if
// it reads back the same as it was checked. The audio thread never reads the
// file and never waits: a chunk not there in time is silence until it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct PcmStream;

// Reads the pass, `passFrames` stereo 16-bit frames at byte `offset` of
// `fd`, chunk by chunk through one buffer, handing each chunk's bytes to
// `seen` in order; the first chunk stays in memory. The stream keeps a
// duplicate of `fd`. Null when the file is shorter or cannot be read.
std::shared_ptr<PcmStream> OpenPcmStream(int fd, int64_t offset, int64_t passFrames, int64_t chunkFrames,
                                         const std::function<void(const void*, size_t)>& seen);

// Audio thread: the pass's frames from `position` on, `*count` of them in a
// row; null while that chunk is still being read, and with `*failed` set when
// it cannot be had any more (the file changed under the stream).
const int16_t* PcmStreamFrames(PcmStream& stream, int64_t position, int64_t* count, bool* failed);

// The chunk after the one that plays is in memory (or the pass is one chunk,
// or that chunk failed its check: there is nothing to wait for).
bool PcmStreamReadAhead(const PcmStream& stream);

// Bytes of samples the stream holds in memory.
int64_t PcmStreamBytes(const PcmStream& stream);
