// The replay file: what the writer makes the reader gives back frame for
// frame, files of the first version still read, and a replay that is cut,
// padded, corrupt or a deflate bomb is refused with a reason.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "replay/replay.h"

namespace {

ReplayHeader SomeHeader()
{
    ReplayHeader header = {};
    std::strcpy(header.gameVersion, "0.1.0");
    header.startChecksum = 0x12345678;
    header.flags = REPLAY_HAS_RANDOM;
    for (size_t i = 0; i < RANDOM_STATE_BYTES; ++i)
        header.random.bytes[i] = static_cast<unsigned char>(i * 7);
    return header;
}

struct Recorded {
    std::vector<uint8_t> bytes;
    std::vector<FrameInput> frames;
};

// The recorder's way: a checksum (the frame number) every 60 frames, the
// bytes taken as they come.
Recorded Write(const std::vector<FrameInput>& frames)
{
    ReplayWriter writer(SomeHeader());
    Recorded run;
    for (const FrameInput& input : frames) {
        writer.AddFrame(input);
        if (writer.Frames() % REPLAY_CHECKSUM_FRAMES == 0) {
            writer.AddChecksum(writer.Frames());
            std::vector<uint8_t> bytes = writer.TakeBytes();
            run.bytes.insert(run.bytes.end(), bytes.begin(), bytes.end());
        }
    }
    writer.End(0xC0FFEE);
    std::vector<uint8_t> bytes = writer.TakeBytes();
    run.bytes.insert(run.bytes.end(), bytes.begin(), bytes.end());
    run.frames = frames;
    return run;
}

// Inputs held for random stretches, some of them with the left button and
// a cursor anywhere in 16 bits across.
std::vector<FrameInput> RandomKeys(uint32_t frames, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<FrameInput> records;
    FrameInput input = {};
    for (uint32_t frame = 1; frame <= frames; ++frame) {
        if (random() % 20 == 0)
            input.buttons ^= 1u << (random() % FRAME_INPUT_BITS);
        if (input.buttons & FI_MOUSE_LEFT) {
            input.cursorX = static_cast<uint16_t>(random() % 65536);
            input.cursorY = static_cast<uint16_t>(random() % 480);
        } else {
            input.cursorX = input.cursorY = 0;
        }
        records.push_back(input);
    }
    return records;
}

Recorded MakeRun(uint32_t frames, uint32_t seed)
{
    return Write(RandomKeys(frames, seed));
}

// A hand dragging the paddle: smooth strokes between random points with
// pauses; now and then the button lets go mid-stroke or a key changes.
std::vector<FrameInput> Strokes(uint32_t frames, uint32_t seed, bool letGo)
{
    std::mt19937 random(seed);
    std::vector<FrameInput> records;
    double x = 160;
    double y = 300;
    FrameInput input = {FI_MOUSE_LEFT, 160, 300};
    while (records.size() < frames) {
        double toX = 20 + random() % 280;
        double toY = 100 + random() % 360;
        int length = 8 + static_cast<int>(random() % 25);
        for (int i = 1; i <= length; ++i) {
            double t = static_cast<double>(i) / length;
            double s = t * t * t * (10 - 15 * t + 6 * t * t);
            if (letGo && random() % 40 == 0)
                input.buttons ^= FI_MOUSE_LEFT;
            if (random() % 30 == 0)
                input.buttons ^= FI_SPACE;
            bool down = (input.buttons & FI_MOUSE_LEFT) != 0;
            input.cursorX = down ? static_cast<uint16_t>(std::lround(x + (toX - x) * s)) : 0;
            input.cursorY = down ? static_cast<uint16_t>(std::lround(y + (toY - y) * s)) : 0;
            records.push_back(input);
        }
        x = toX;
        y = toY;
        for (uint32_t pause = random() % 19; pause > 0; --pause)
            records.push_back(input);
    }
    records.resize(frames);
    return records;
}

// The cursor between the ends of its range: every offset wraps.
std::vector<FrameInput> Jumps()
{
    std::vector<FrameInput> records;
    const uint16_t ends[] = {0, 65535, 1, 65534, 32767, 32768, 0, 0, 65535, 65535};
    for (uint16_t x : ends)
        for (uint16_t y : ends)
            records.push_back({FI_MOUSE_LEFT, x, y});
    // A steady move that wraps past 65535, and a release at the far end.
    for (int i = 0; i < 40; ++i)
        records.push_back({FI_MOUSE_LEFT, static_cast<uint16_t>(65500 + 7 * i), static_cast<uint16_t>(3 - 5 * i)});
    records.push_back({0, 0, 0});
    records.push_back({FI_MOUSE_LEFT, 65535, 65535});
    return records;
}

// Runs longer than one token holds: a held key, a cursor moving steadily,
// still, and a record the game never makes (a cursor with the button up).
std::vector<FrameInput> LongRuns()
{
    std::vector<FrameInput> records(70000, FrameInput{FI_UP, 0, 0});
    for (int i = 0; i < 5000; ++i)
        records.push_back({FI_MOUSE_LEFT | FI_UP, static_cast<uint16_t>(3 * i), static_cast<uint16_t>(40000 - 2 * i)});
    records.insert(records.end(), 300, records.back());
    records.insert(records.end(), 65, FrameInput{FI_ALL & ~FI_MOUSE_LEFT, 17, 4});
    return records;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& tokens)
{
    std::vector<uint8_t> packed(compressBound(tokens.size()));
    uLongf size = packed.size();
    EXPECT_EQ(compress2(packed.data(), &size, tokens.data(), tokens.size(), 9), Z_OK);
    packed.resize(size);
    return packed;
}

// A file of the given version around a hand-made token stream.
std::vector<uint8_t> FileOf(uint16_t version, const std::vector<uint8_t>& tokens)
{
    std::vector<uint8_t> bytes = MakeRun(0, 0).bytes;
    bytes.resize(REPLAY_HEADER_BYTES);
    bytes[8] = static_cast<uint8_t>(version);
    std::vector<uint8_t> stream = version == 1 ? tokens : Deflate(tokens);
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}

// Reads a whole file frame by frame; the checksums must follow their frames.
std::vector<FrameInput> ReadAll(const std::vector<uint8_t>& bytes, uint32_t* endChecksum)
{
    ReplayReader reader;
    std::string error;
    EXPECT_TRUE(reader.Open(bytes, &error)) << error;
    std::vector<FrameInput> read;
    FrameInput input;
    uint32_t checksum = 0;
    ReplayReader::Event event;
    while ((event = reader.Next(&input, &checksum)) != ReplayReader::Event::End) {
        if (event == ReplayReader::Event::Bad) {
            ADD_FAILURE() << reader.Error();
            break;
        }
        if (event == ReplayReader::Event::Frame)
            read.push_back(input);
        else
            EXPECT_EQ(checksum, reader.Frames()) << "a checksum belongs after its frame";
    }
    *endChecksum = checksum;
    return read;
}

TEST(ReplayTest, WhatIsWrittenIsReadBackFrameForFrame)
{
    struct Case {
        const char* what;
        std::vector<FrameInput> frames;
    } cases[] = {
        {"no frames", {}},
        {"one frame", RandomKeys(1, 1)},
        {"keys, 64 frames", RandomKeys(64, 64)},
        {"keys, 65 frames", RandomKeys(65, 65)},
        {"keys and random cursors", RandomKeys(5000, 5000)},
        {"strokes with pauses", Strokes(5000, 1, false)},
        {"strokes, the button let go mid-stroke", Strokes(5000, 2, true)},
        {"cursor jumps across the whole range", Jumps()},
        {"long runs", LongRuns()},
    };
    for (const Case& c : cases) {
        Recorded run = Write(c.frames);
        ReplayReader reader;
        std::string error;
        ASSERT_TRUE(reader.Open(run.bytes, &error)) << c.what << ": " << error;
        EXPECT_STREQ(reader.Header().gameVersion, "0.1.0");
        EXPECT_EQ(reader.Header().startChecksum, 0x12345678u);
        EXPECT_EQ(std::memcmp(reader.Header().random.bytes, SomeHeader().random.bytes, RANDOM_STATE_BYTES), 0);
        uint32_t endChecksum = 0;
        std::vector<FrameInput> read = ReadAll(run.bytes, &endChecksum);
        EXPECT_EQ(endChecksum, 0xC0FFEEu) << c.what;
        ASSERT_EQ(read.size(), c.frames.size()) << c.what;
        for (size_t i = 0; i < read.size(); ++i)
            ASSERT_EQ(read[i], c.frames[i]) << c.what << ", frame " << i;
        uint32_t counted = 0;
        EXPECT_TRUE(ReplayReader::Check(run.bytes, &counted, &error)) << c.what << ": " << error;
        EXPECT_EQ(counted, c.frames.size()) << c.what;
    }
}

TEST(ReplayTest, AFirstVersionFileStillReads)
{
    // Written by the first version's writer from RandomKeys(300, 4), with a
    // checksum every 60 frames and 0xC0FFEE at the end.
    std::vector<uint8_t> bytes = ReadFile(REPLAY_TEST_DATA "/v1_keys_and_cursor.vrp");
    ASSERT_GT(bytes.size(), REPLAY_HEADER_BYTES);
    ASSERT_EQ(bytes[8], 1);
    uint32_t endChecksum = 0;
    EXPECT_EQ(ReadAll(bytes, &endChecksum), RandomKeys(300, 4));
    EXPECT_EQ(endChecksum, 0xC0FFEEu);
    uint32_t frames = 0;
    std::string error;
    EXPECT_TRUE(ReplayReader::Check(bytes, &frames, &error)) << error;
    EXPECT_EQ(frames, 300u);
}

TEST(ReplayTest, AHeldInputCostsAlmostNothing)
{
    FrameInput held = {FI_UP | FI_SPACE, 0, 0};
    std::vector<FrameInput> frames(3750, held);  // a minute
    // A cursor dragged at a steady speed is predicted, so it costs as little.
    std::vector<FrameInput> steady;
    for (int frame = 0; frame < 3750; ++frame)
        steady.push_back({FI_MOUSE_LEFT, static_cast<uint16_t>(3 * frame), static_cast<uint16_t>(60000 - 7 * frame)});
    for (const auto& run : {frames, steady}) {
        ReplayWriter writer(SomeHeader());
        for (const FrameInput& input : run)
            writer.AddFrame(input);
        writer.End(0);
        // zlib's framing and a block's header are about half of these bytes.
        EXPECT_LT(writer.TakeBytes().size(), REPLAY_HEADER_BYTES + 32);
    }
}

TEST(ReplayTest, EveryCutShortReplayIsRefused)
{
    std::vector<uint8_t> first = ReadFile(REPLAY_TEST_DATA "/v1_keys_and_cursor.vrp");
    for (const std::vector<uint8_t>& whole : {MakeRun(700, 5).bytes, Write(Strokes(700, 5, true)).bytes, first}) {
        for (size_t size = 0; size < whole.size(); ++size) {
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
            uint32_t frames = 0;
            std::string error;
            EXPECT_FALSE(ReplayReader::Check(cut, &frames, &error)) << "cut at " << size;
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(ReplayTest, MalformedReplaysAreRefusedWithAReason)
{
    using Bytes = std::vector<uint8_t>;
    const Recorded run = MakeRun(200, 9);
    // 17 MiB of bit flips: no frame, so only the unpacking bound stops it.
    static const Bytes bomb = FileOf(2, Bytes(17 << 20, 0x00));
    ASSERT_LT(bomb.size(), REPLAY_MAX_BYTES);
    struct Case {
        const char* what;
        Bytes (*make)(const Bytes&);
        const char* reason;
    } cases[] = {
        {"another magic", [](const Bytes& b) { Bytes s = b; s[0] = 'X'; return s; }, "not a replay"},
        {"a later format", [](const Bytes& b) { Bytes s = b; s[8] = 3; return s; }, "format version 3"},
        {"format 0", [](const Bytes& b) { Bytes s = b; s[8] = 0; return s; }, "format version 0"},
        {"another header size", [](const Bytes& b) { Bytes s = b; s[10] = 1; return s; }, "header of the wrong size"},
        {"a version without its end", [](const Bytes& b) { Bytes s = b; std::memset(&s[12], 'a', 16); return s; },
         "not terminated"},
        {"a version with a control byte", [](const Bytes& b) { Bytes s = b; s[13] = '\n'; return s; }, "plain text"},
        {"unknown flags", [](const Bytes& b) { Bytes s = b; s[33] = 1; return s; }, "unknown flags"},
        {"too long", [](const Bytes& b) { Bytes s = b; s.resize(REPLAY_MAX_BYTES + 1, 0x20); return s; },
         "too long"},
        // The packed stream.
        {"nothing after the header",
         [](const Bytes& b) { return Bytes(b.begin(), b.begin() + REPLAY_HEADER_BYTES); }, "cut short"},
        {"a byte after the packed stream", [](const Bytes& b) { Bytes s = b; s.push_back(0); return s; },
         "bytes after its packed stream"},
        {"zlib's check value changed", [](const Bytes& b) { Bytes s = b; s.back() ^= 1; return s; },
         "packed stream is corrupt: incorrect data check"},
        {"a packed byte changed",
         [](const Bytes& b) { Bytes s = b; s[REPLAY_HEADER_BYTES + 2] ^= 0xFF; return s; }, "packed stream is corrupt"},
        {"a raw deflate stream without zlib's header",
         [](const Bytes& b) {
             Bytes s = b;
             s.erase(s.end() - 4, s.end());
             s.erase(s.begin() + REPLAY_HEADER_BYTES, s.begin() + REPLAY_HEADER_BYTES + 2);
             return s;
         },
         "packed stream is corrupt"},
        {"a deflate bomb", [](const Bytes&) { return bomb; }, "unpacks to more than 16777216 bytes"},
        // Version 2 tokens, packed well.
        {"a token after the end",
         [](const Bytes&) { return FileOf(2, {0x58, 0x17, 0x01, 0, 0, 0, 0, 0x18}); }, "bytes after the end"},
        {"a wrong frame count at the end",
         [](const Bytes&) { return FileOf(2, {0x58, 0x17, 0x02, 0, 0, 0, 0}); }, "frame count"},
        {"an empty run", [](const Bytes&) { return FileOf(2, {0x15, 0x00}); }, "empty run"},
        {"a run past 2^31 frames",
         [](const Bytes&) {
             return FileOf(2, {0x15, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x15, 0xFF, 0xFF, 0xFF, 0xFF, 0x07});
         },
         "too many frames"},
        {"a number of six bytes",
         [](const Bytes&) { return FileOf(2, {0x15, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}); }, "cut short"},
        {"a cursor offset wider than 16 bits",
         [](const Bytes&) { return FileOf(2, {0x14, 0x80, 0x80, 0x04, 0x00}); }, "cursor offset out of range"},
        {"tokens that stop before the end",
         [](const Bytes&) { return FileOf(2, {0x00, 0x20, 0x16, 1, 2}); }, "cut short at byte 5 of the unpacked"},
        // First version tokens, as the files hold them.
        {"an unknown first version token", [](const Bytes&) { return FileOf(1, {0x7F}); }, "unknown token"},
        {"a byte after the first version's end",
         [](const Bytes&) { return FileOf(1, {0x20, 0x63, 0x01, 0, 0, 0, 0, 0x20}); }, "bytes after the end"},
        {"a wrong frame count at the first version's end",
         [](const Bytes&) { return FileOf(1, {0x20, 0x63, 0x02, 0, 0, 0, 0}); }, "frame count"},
        {"an empty first version run", [](const Bytes&) { return FileOf(1, {0x60, 0x00}); }, "empty run"},
        {"a first version run past 2^31 frames",
         [](const Bytes&) {
             return FileOf(1, {0x60, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x60, 0xFF, 0xFF, 0xFF, 0xFF, 0x07});
         },
         "too many frames"},
        {"a first version number of six bytes",
         [](const Bytes&) { return FileOf(1, {0x60, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}); }, "cut short"},
        {"a first version cursor move wider than 16 bits",
         [](const Bytes&) { return FileOf(1, {0x61, 0x80, 0x80, 0x08, 0x00}); }, "cursor move out of range"},
    };
    for (const Case& c : cases) {
        Bytes bytes = c.make(run.bytes);
        uint32_t frames = 0;
        std::string error;
        EXPECT_FALSE(ReplayReader::Check(bytes, &frames, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(ReplayTest, WellFormedHandMadeStreamsRead)
{
    // The token table read directly: a bit flip, a small offset, a run that
    // keeps the cursor moving, a wide offset, and the end.
    std::vector<uint8_t> tokens = {
        0x0C,              // left button down
        0x14, 0x14, 0x0B,  // offset (10, -6): 0, 0 + (10, -6)
        0x58 + 85,         // offset (2, 0) from the prediction (10, 65530): no move known yet
        0x19,              // two frames, predicted: each moves (2, 0) again
        0x0C,              // button up: 0, 0
        0x18,              // one frame
        0x17, 0x05, 0xEF, 0xBE, 0xAD, 0xDE,
    };
    uint32_t checksum = 0;
    std::vector<FrameInput> read = ReadAll(FileOf(2, tokens), &checksum);
    std::vector<FrameInput> expected = {
        {FI_MOUSE_LEFT, 10, 65530}, {FI_MOUSE_LEFT, 12, 65530}, {FI_MOUSE_LEFT, 14, 65530},
        {FI_MOUSE_LEFT, 16, 65530}, {0, 0, 0},
    };
    EXPECT_EQ(read, expected);
    EXPECT_EQ(checksum, 0xDEADBEEFu);
}

}  // namespace
