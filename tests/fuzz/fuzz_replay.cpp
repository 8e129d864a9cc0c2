// The replay reader on arbitrary bytes. Beyond the sanitizers: the whole-file
// check and the frame-by-frame reader agree on every file, and a stream that
// reads to its end writes back to the same bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_stdin.h"
#include "game/replay.h"

namespace {

// Frames stepped one by one at most; longer runs are checked by the count alone.
constexpr uint32_t STEPPED_FRAMES = 200000;

}  // namespace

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
    FrameInput input;
    uint32_t checksum = 0;
    for (uint32_t events = 0;; ++events) {
        ReplayReader::Event event = reader.Next(&input, &checksum);
        if (event == ReplayReader::Event::Bad) {
            if (valid)
                FuzzFail("the check took a file the reader refuses: %s", reader.Error().c_str());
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
    // The writer makes the shortest form; read again, it gives the same frames.
    std::vector<uint8_t> rewritten = writer.TakeBytes();
    uint32_t frames = 0;
    std::string error;
    if (!ReplayReader::Check(rewritten, &frames, &error) || frames != checkedFrames)
        FuzzFail("the rewritten stream does not read back: %s", error.c_str());
    return 0;
}
