/*
 * Walks a MIDI file's bytes to decide whether it may be handed to the synthesizer. CheckMidiFile
 * reads the header, then each chunk, passing the body of every MTrk chunk to CheckMidiTrack, which
 * reads it event by event through CheckMidiEvent. All reads go through ByteReader, which returns
 * false instead of reading past its range. Each event also lands in one shared list with its tick,
 * and once every track has passed, MidiTimelineFits sorts that list to check the limits that span
 * tracks.
 */
#include "system/formats/midi_check.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "system/formats/audio_limits.h"

namespace {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool AtEnd() const { return pos_ >= size_; }
    size_t Left() const { return size_ - pos_; }
    bool Byte(uint8_t& value)
    {
        if (AtEnd())
            return false;
        value = data_[pos_++];
        return true;
    }
    bool Peek(uint8_t& value) const
    {
        if (AtEnd())
            return false;
        value = data_[pos_];
        return true;
    }
    bool BigEndian(int bytes, uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < bytes; ++i) {
            uint8_t b;
            if (!Byte(b))
                return false;
            value = (value << 8) | b;
        }
        return true;
    }
    // A variable-length quantity: at most four bytes.
    bool Quantity(uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!Byte(b))
                return false;
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return true;
        }
        return false;
    }
    bool Skip(size_t count)
    {
        if (count > Left())
            return false;
        pos_ += count;
        return true;
    }
    bool Tag(const char* tag)
    {
        if (Left() < 4 || std::memcmp(data_ + pos_, tag, 4) != 0)
            return false;
        pos_ += 4;
        return true;
    }
    const uint8_t* Here() const { return data_ + pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// One event of the merged timeline, for the limits that span every track.
struct TimedEvent {
    // Absolute within its track, counted from the track's start.
    uint64_t tick;
    int8_t notes;  // +1 a note starts, -1 a note ends, 0 anything else
    uint8_t channel;
    uint8_t key;
};

bool CheckMidiEvent(ByteReader& track, uint8_t& runningStatus, bool& endOfTrack, uint64_t& tick,
                    std::vector<TimedEvent>& events)
{
    uint32_t delta;
    uint8_t status;
    if (!track.Quantity(delta) || !track.Peek(status))
        return false;
    // A 64-bit tick: 100000 deltas each under 2^28 cannot overflow it.
    tick += delta;
    // Every event counts toward the limit, meta and system ones included, and is first recorded as
    // a non-note at its tick.
    if (events.size() >= PLAT_AUDIO_MAX_MIDI_EVENTS)
        return false;
    events.push_back({tick, 0, 0, 0});
    // A byte with the high bit set is a new status and is consumed; otherwise it is the first data
    // byte under the running status, which fails before any channel message has set one.
    if (status & 0x80)
        track.Byte(status);
    else if (runningStatus == 0)
        return false;
    else
        status = runningStatus;
    if (status == 0xFF) {
        uint8_t type;
        uint32_t length;
        if (!track.Byte(type) || !track.Quantity(length) || !track.Skip(length))
            return false;
        // The end-of-track meta event stops the track's loop.
        endOfTrack = type == 0x2F;
        return true;
    }
    // System exclusive: a length and that many bytes, skipped; neither it nor a meta event changes
    // the running status.
    if (status == 0xF0 || status == 0xF7) {
        uint32_t length;
        return track.Quantity(length) && track.Skip(length);
    }
    // Any other system status is refused.
    if (status >= 0xF0)
        return false;
    runningStatus = status;
    // Program change and channel pressure carry one data byte, every other channel message two,
    // each below 0x80.
    int dataBytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    uint8_t data[2] = {0, 0};
    for (int i = 0; i < dataBytes; ++i) {
        if (!track.Byte(data[i]) || (data[i] & 0x80))
            return false;
    }
    uint8_t kind = status & 0xF0;
    // A note-on with velocity 0 counts as a note end, like a note-off.
    if (kind == 0x80 || kind == 0x90)
        events.back() = {tick, static_cast<int8_t>(kind == 0x90 && data[1] > 0 ? 1 : -1),
                         static_cast<uint8_t>(status & 0x0F), data[0]};
    return true;
}

bool CheckMidiTrack(const uint8_t* data, size_t size, std::vector<TimedEvent>& events)
{
    ByteReader track(data, size);
    uint8_t runningStatus = 0;
    bool endOfTrack = false;
    uint64_t tick = 0;
    while (!endOfTrack) {
        if (!CheckMidiEvent(track, runningStatus, endOfTrack, tick, events))
            return false;
    }
    // The end-of-track event must be the last bytes of the chunk.
    return track.AtEnd();
}

// Over all tracks at once: events on one tick, and notes sounding together.
// A note-on of a key that already sounds starts another voice, so each counts.
bool MidiTimelineFits(std::vector<TimedEvent>& events)
{
    // On one tick a note ending as another starts frees its voice first: with 256 sounding, one
    // ending and one starting stays at 256.
    std::sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.notes < b.notes;  // ends before starts
    });
    // One counter for each channel and key, 16 times 128.
    std::vector<uint32_t> sounding(16 * 128, 0);
    int notes = 0;
    uint32_t sameTick = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const TimedEvent& e = events[i];
        // Counted across tracks once sorted: the 1025th event on one tick fails.
        sameTick = i > 0 && events[i - 1].tick == e.tick ? sameTick + 1 : 1;
        if (sameTick > PLAT_AUDIO_MAX_MIDI_EVENTS_PER_TICK)
            return false;
        uint32_t& key = sounding[static_cast<size_t>(e.channel) * 128 + e.key];
        if (e.notes > 0) {
            ++key;
            if (++notes > PLAT_AUDIO_MAX_MIDI_NOTES)
                return false;
        } else if (e.notes < 0 && key > 0) {
            --key;
            --notes;
        }
    }
    return true;
}

}  // namespace

bool IsMidi(const std::vector<uint8_t>& file)
{
    return file.size() >= 4 && std::memcmp(file.data(), "MThd", 4) == 0;
}

bool CheckMidiFile(const std::vector<uint8_t>& file)
{
    ByteReader reader(file.data(), file.size());
    uint32_t headerLength, format, trackCount, division;
    // Header bytes past the six known ones are skipped.
    if (!reader.Tag("MThd") || !reader.BigEndian(4, headerLength) || headerLength < 6 ||
        !reader.BigEndian(2, format) || !reader.BigEndian(2, trackCount) || !reader.BigEndian(2, division) ||
        !reader.Skip(headerLength - 6))
        return false;
    // Formats 0 to 2, at least one track, a nonzero division, and the track and size limits.
    if (format > 2 || trackCount == 0 || division == 0 || trackCount > PLAT_AUDIO_MAX_MIDI_TRACKS ||
        file.size() > PLAT_AUDIO_MAX_MIDI_FILE_BYTES)
        return false;
    uint32_t tracksSeen = 0;
    std::vector<TimedEvent> events;
    while (!reader.AtEnd()) {
        bool isTrack = reader.Tag("MTrk");
        // Chunks of other types are skipped by their declared length.
        if (!isTrack && !reader.Skip(4))
            return false;
        uint32_t length;
        // The length must fit in what is left, which is why the Skip below cannot fail.
        if (!reader.BigEndian(4, length) || length > reader.Left())
            return false;
        if (isTrack) {
            if (++tracksSeen > PLAT_AUDIO_MAX_MIDI_TRACKS || !CheckMidiTrack(reader.Here(), length, events))
                return false;
        }
        reader.Skip(length);
    }
    // More MTrk chunks than the header declares pass, up to the track limit; fewer fail.
    return tracksSeen >= trackCount && MidiTimelineFits(events);
}
