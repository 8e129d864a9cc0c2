// The replay reader on arbitrary bytes. Beyond the sanitizers: the whole-file
// check and the frame-by-frame reader agree on every file, and a stream that
// reads to its end, written again, reads back to the same records.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fuzz_stdin.h"
#include "replay/replay.h"

namespace {

// Frames stepped one by one at most; longer runs are checked by the count alone.
constexpr uint32_t STEPPED_FRAMES = 200000;
// The most unpacked tokens a mutation works on.
constexpr size_t MUTATED_TOKENS = 1 << 16;

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// Three of four mutations of a version 2 file change its unpacked tokens and
// pack them again, so that the token reader sees them past zlib's check
// value; the rest change the bytes as they are.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    if (random() % 4 == 0 || size <= REPLAY_HEADER_BYTES || data[8] != REPLAY_FORMAT_VERSION || data[9] != 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    static std::vector<uint8_t> tokens(MUTATED_TOKENS);
    static std::vector<uint8_t> packed(compressBound(MUTATED_TOKENS));
    uLongf tokenSize = tokens.size();
    if (uncompress(tokens.data(), &tokenSize, data + REPLAY_HEADER_BYTES, size - REPLAY_HEADER_BYTES) != Z_OK)
        return LLVMFuzzerMutate(data, size, maxSize);
    tokenSize = LLVMFuzzerMutate(tokens.data(), tokenSize, tokens.size());
    uLongf packedSize = packed.size();
    if (compress2(packed.data(), &packedSize, tokens.data(), tokenSize, static_cast<int>(random() % 10)) != Z_OK ||
        REPLAY_HEADER_BYTES + packedSize > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data + REPLAY_HEADER_BYTES, packed.data(), packedSize);
    return REPLAY_HEADER_BYTES + packedSize;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> bytes(data, size);
    uint32_t checkedFrames = 0;
    std::string checkError;
    bool valid = ReplayReader::Check(bytes, &checkedFrames, &checkError);

    ReplayReader reader;
    std::string openError;
    if (!reader.Open(bytes, &openError)) {
        if (valid)
            FuzzFail("the check took a file the reader cannot open: %s", openError.c_str());
        return 0;
    }
    if (valid && checkedFrames > STEPPED_FRAMES)
        return 0;

    ReplayWriter writer(reader.Header());
    std::vector<FrameInput> records;
    FrameInput input;
    uint32_t checksum = 0;
    for (uint32_t events = 0;; ++events) {
        ReplayReader::Event event = reader.Next(&input, &checksum);
        if (event == ReplayReader::Event::Bad) {
            if (valid)
                FuzzFail("the check took a file the reader refuses: %s", reader.Error().c_str());
            if (reader.Error() != checkError)
                FuzzFail("the check and the reader refuse for different reasons: %s / %s", checkError.c_str(),
                         reader.Error().c_str());
            return 0;
        }
        if (event == ReplayReader::Event::End) {
            if (!valid)
                FuzzFail("the reader took a file the check refuses: %s", checkError.c_str());
            if (reader.Frames() != checkedFrames)
                FuzzFail("%u frames read, %u checked", reader.Frames(), checkedFrames);
            writer.End(checksum);
            break;
        }
        if (event == ReplayReader::Event::Frame) {
            if (input.buttons & ~FI_ALL)
                FuzzFail("a record with bits past the last input");
            writer.AddFrame(input);
            records.push_back(input);
        } else {
            writer.AddChecksum(checksum);
        }
        if (events > STEPPED_FRAMES + size) {
            // A cut or spoiled file may claim any number of frames before its fault.
            if (valid)
                FuzzFail("the reader does not end");
            return 0;
        }
    }
    // Written again (always in the current version), it reads back the same.
    std::vector<uint8_t> rewritten = writer.TakeBytes();
    ReplayReader again;
    std::string error;
    if (!again.Open(rewritten, &error))
        FuzzFail("the rewritten stream does not open: %s", error.c_str());
    size_t at = 0;
    for (;;) {
        ReplayReader::Event event = again.Next(&input, &checksum);
        if (event == ReplayReader::Event::Bad)
            FuzzFail("the rewritten stream does not read back: %s", again.Error().c_str());
        if (event == ReplayReader::Event::End)
            break;
        if (event == ReplayReader::Event::Frame && (at >= records.size() || !(input == records[at++])))
            FuzzFail("the rewritten stream reads back another record at frame %zu", at);
    }
    if (at != records.size())
        FuzzFail("the rewritten stream has %zu frames, not %zu", at, records.size());
    return 0;
}
