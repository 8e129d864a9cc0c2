// A kept rendering's first pass played from its file (pcm_stream.h).
#include "platform/audio/pcm_stream.h"

#include <fcntl.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <semaphore>
#include <thread>
#include <vector>

#include "system/file_io.h"

namespace {

constexpr int64_t NONE = -1;    // a buffer holds no chunk, or is being filled
constexpr int64_t FAILED = -2;  // its chunk read back other than it was checked

struct Slot {
    std::atomic<int64_t> chunk{NONE};
    std::vector<int16_t> frames;
};

}  // namespace

struct PcmStream {
    int fd = -1;
    int64_t offset = 0;
    int64_t passFrames = 0;
    int64_t chunkFrames = 0;
    int64_t chunks = 0;
    int64_t heldBytes = 0;       // both buffers, reserved once at the start
    std::vector<uint64_t> sums;  // each chunk's XXH64 as it was checked
    Slot slots[2];
    int reading = 0;                          // audio thread only: the buffer that plays
    std::atomic<int64_t> request{NONE};       // chunk * 2 + buffer, for the reader thread
    std::counting_semaphore<> wake{0};
    std::atomic<bool> quit{false};
    std::thread reader;

    ~PcmStream()
    {
        quit = true;
        wake.release();
        if (reader.joinable())
            reader.join();
        if (fd >= 0)
            close(fd);
    }
};

namespace {

int64_t ChunkFrames(const PcmStream& stream, int64_t chunk)
{
    return std::min(stream.chunkFrames, stream.passFrames - chunk * stream.chunkFrames);
}

// Reads the chunk into the buffer; its checksum decides whether it is used.
bool ReadChunk(PcmStream& stream, int64_t chunk, std::vector<int16_t>& into, uint64_t* sum)
{
    size_t bytes = static_cast<size_t>(ChunkFrames(stream, chunk)) * 4;
    into.resize(bytes / 2);
    if (!ReadAllAt(stream.fd, into.data(), bytes, static_cast<off_t>(stream.offset + chunk * stream.chunkFrames * 4)))
        return false;
    *sum = XXH64(into.data(), bytes, 0);
    return true;
}

void Fill(PcmStream& stream, int buffer, int64_t chunk)
{
    Slot& slot = stream.slots[buffer];
    if (slot.chunk.load(std::memory_order_acquire) == chunk)
        return;
    slot.chunk.store(NONE, std::memory_order_release);
    uint64_t sum = 0;
    bool same = ReadChunk(stream, chunk, slot.frames, &sum) && sum == stream.sums[static_cast<size_t>(chunk)];
    slot.chunk.store(same ? chunk : FAILED, std::memory_order_release);
}

void ReadAhead(PcmStream* stream)
{
    for (;;) {
        stream->wake.acquire();
        if (stream->quit.load())
            return;
        int64_t request = stream->request.load(std::memory_order_acquire);
        if (request >= 0)
            Fill(*stream, static_cast<int>(request % 2), request / 2);
    }
}

// Audio thread: asks for the chunk in the buffer that does not play.
void Ask(PcmStream& stream, int buffer, int64_t chunk)
{
    int64_t request = chunk * 2 + buffer;
    if (stream.request.exchange(request, std::memory_order_acq_rel) != request)
        stream.wake.release();
}

}  // namespace

std::shared_ptr<PcmStream> OpenPcmStream(int fd, int64_t offset, int64_t passFrames, int64_t chunkFrames,
                                         const std::function<void(const void*, size_t)>& seen)
{
    if (passFrames <= 0 || chunkFrames <= 0)
        return nullptr;
    auto stream = std::make_shared<PcmStream>();
    stream->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (stream->fd < 0)
        return nullptr;
    stream->offset = offset;
    stream->passFrames = passFrames;
    stream->chunkFrames = chunkFrames;
    stream->chunks = (passFrames + chunkFrames - 1) / chunkFrames;
    stream->sums.resize(static_cast<size_t>(stream->chunks));
    // The second buffer only when there is a chunk after the first; neither
    // ever grows afterwards.
    size_t chunkSamples = static_cast<size_t>(std::min(chunkFrames, passFrames)) * 2;
    stream->slots[0].frames.reserve(chunkSamples);
    if (stream->chunks > 1)
        stream->slots[1].frames.reserve(chunkSamples);
    stream->heldBytes = static_cast<int64_t>((stream->chunks > 1 ? 2 : 1) * chunkSamples * sizeof(int16_t));
    // Checked once through the second buffer; the first keeps the first chunk.
    for (int64_t chunk = 0; chunk < stream->chunks; ++chunk) {
        std::vector<int16_t>& into = stream->slots[chunk == 0 ? 0 : 1].frames;
        if (!ReadChunk(*stream, chunk, into, &stream->sums[static_cast<size_t>(chunk)]))
            return nullptr;
        seen(into.data(), into.size() * sizeof(int16_t));
    }
    stream->slots[0].chunk = 0;
    if (stream->chunks > 1) {
        stream->request = 1 * 2 + 1;
        stream->reader = std::thread(ReadAhead, stream.get());
        stream->wake.release();
    }
    return stream;
}

const int16_t* PcmStreamFrames(PcmStream& stream, int64_t position, int64_t* count, bool* failed)
{
    *count = 0;
    *failed = false;
    int64_t chunk = position / stream.chunkFrames;
    if (stream.slots[stream.reading].chunk.load(std::memory_order_acquire) != chunk) {
        int other = 1 - stream.reading;
        int64_t there = stream.slots[other].chunk.load(std::memory_order_acquire);
        if (there == FAILED) {
            *failed = true;
            return nullptr;
        }
        if (there != chunk) {
            Ask(stream, other, chunk);
            return nullptr;
        }
        stream.reading = other;
        Ask(stream, 1 - other, (chunk + 1) % stream.chunks);
    }
    int64_t within = position - chunk * stream.chunkFrames;
    *count = ChunkFrames(stream, chunk) - within;
    return stream.slots[stream.reading].frames.data() + within * 2;
}

bool PcmStreamReadAhead(const PcmStream& stream)
{
    int64_t request = stream.request.load(std::memory_order_acquire);
    int64_t there = request < 0 ? NONE : stream.slots[request % 2].chunk.load(std::memory_order_acquire);
    return request < 0 || there == request / 2 || there == FAILED;
}

int64_t PcmStreamBytes(const PcmStream& stream)
{
    return stream.heldBytes;
}
