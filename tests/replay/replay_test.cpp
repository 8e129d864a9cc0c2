// The replay file: what the writer makes the reader gives back frame for
// frame, and a replay that is cut, padded or corrupt is refused with a reason.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game/replay.h"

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

// A run of the given length: inputs held for random stretches, some of them
// with the left button and a cursor; a checksum (the frame number) every 60.
Recorded MakeRun(uint32_t frames, uint32_t seed)
{
    std::mt19937 random(seed);
    ReplayWriter writer(SomeHeader());
    Recorded run;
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
        writer.AddFrame(input);
        run.frames.push_back(input);
        if (frame % REPLAY_CHECKSUM_FRAMES == 0)
            writer.AddChecksum(frame);
    }
    writer.End(0xC0FFEE);
    run.bytes = writer.TakeBytes();
    return run;
}

TEST(ReplayTest, WhatIsWrittenIsReadBackFrameForFrame)
{
    for (uint32_t frames : {0u, 1u, 64u, 65u, 5000u}) {
        Recorded run = MakeRun(frames, frames);
        ReplayReader reader;
        std::string error;
        ASSERT_TRUE(reader.Open(run.bytes, &error)) << error;
        EXPECT_STREQ(reader.Header().gameVersion, "0.1.0");
        EXPECT_EQ(reader.Header().startChecksum, 0x12345678u);
        EXPECT_EQ(std::memcmp(reader.Header().random.bytes, SomeHeader().random.bytes, RANDOM_STATE_BYTES), 0);
        std::vector<FrameInput> read;
        uint32_t checksums = 0;
        FrameInput input;
        uint32_t checksum = 0;
        ReplayReader::Event event;
        while ((event = reader.Next(&input, &checksum)) != ReplayReader::Event::End) {
            ASSERT_NE(event, ReplayReader::Event::Bad) << reader.Error();
            if (event == ReplayReader::Event::Frame) {
                read.push_back(input);
            } else {
                EXPECT_EQ(checksum, reader.Frames()) << "a checksum belongs after its frame";
                ++checksums;
            }
        }
        EXPECT_EQ(checksum, 0xC0FFEEu);
        EXPECT_EQ(read, run.frames);
        EXPECT_EQ(checksums, frames / REPLAY_CHECKSUM_FRAMES);
        uint32_t counted = 0;
        EXPECT_TRUE(ReplayReader::Check(run.bytes, &counted, &error)) << error;
        EXPECT_EQ(counted, frames);
    }
}

TEST(ReplayTest, AHeldInputCostsAlmostNothing)
{
    ReplayWriter writer(SomeHeader());
    FrameInput held = {FI_UP | FI_SPACE, 0, 0};
    for (int frame = 0; frame < 3750; ++frame)  // a minute
        writer.AddFrame(held);
    writer.End(0);
    EXPECT_LT(writer.TakeBytes().size(), REPLAY_HEADER_BYTES + 16);
}

TEST(ReplayTest, EveryCutShortReplayIsRefused)
{
    Recorded run = MakeRun(700, 5);
    for (size_t size = 0; size < run.bytes.size(); ++size) {
        std::vector<uint8_t> cut(run.bytes.begin(), run.bytes.begin() + static_cast<long>(size));
        uint32_t frames = 0;
        std::string error;
        EXPECT_FALSE(ReplayReader::Check(cut, &frames, &error)) << "cut at " << size;
        EXPECT_FALSE(error.empty());
    }
}

TEST(ReplayTest, MalformedReplaysAreRefusedWithAReason)
{
    const Recorded run = MakeRun(200, 9);
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&);
        const char* reason;
    } cases[] = {
        {"another magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, "not a replay"},
        {"a later format", [](std::vector<uint8_t>& b) { b[8] = 2; }, "format version 2"},
        {"another header size", [](std::vector<uint8_t>& b) { b[10] = 1; }, "header of the wrong size"},
        {"a version without its end", [](std::vector<uint8_t>& b) { std::memset(&b[12], 'a', 16); },
         "not terminated"},
        {"a version with a control byte", [](std::vector<uint8_t>& b) { b[13] = '\n'; }, "plain text"},
        {"unknown flags", [](std::vector<uint8_t>& b) { b[33] = 1; }, "unknown flags"},
        {"an unknown token", [](std::vector<uint8_t>& b) { b[REPLAY_HEADER_BYTES] = 0x7F; }, "unknown token"},
        {"a byte after the end", [](std::vector<uint8_t>& b) { b.push_back(0x20); }, "bytes after the end"},
        {"a wrong frame count at the end",
         [](std::vector<uint8_t>& b) { b[b.size() - 5] ^= 1; }, "frame count"},
        {"an empty run",
         [](std::vector<uint8_t>& b) {
             b.resize(REPLAY_HEADER_BYTES);
             b.insert(b.end(), {0x60, 0x00});
         },
         "empty run"},
        {"a run past 2^31 frames",
         [](std::vector<uint8_t>& b) {
             b.resize(REPLAY_HEADER_BYTES);
             b.insert(b.end(), {0x60, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x60, 0xFF, 0xFF, 0xFF, 0xFF, 0x07});
         },
         "too many frames"},
        {"a number of six bytes",
         [](std::vector<uint8_t>& b) {
             b.resize(REPLAY_HEADER_BYTES);
             b.insert(b.end(), {0x60, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
         },
         "cut short"},
        {"a cursor move wider than 16 bits",
         [](std::vector<uint8_t>& b) {
             b.resize(REPLAY_HEADER_BYTES);
             b.insert(b.end(), {0x61, 0x80, 0x80, 0x08, 0x00});
         },
         "cursor move out of range"},
        {"too long",
         [](std::vector<uint8_t>& b) { b.resize(REPLAY_MAX_BYTES + 1, 0x20); }, "too long"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = run.bytes;
        c.spoil(bytes);
        uint32_t frames = 0;
        std::string error;
        EXPECT_FALSE(ReplayReader::Check(bytes, &frames, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

}  // namespace
