/*
 * Encodes a MidiSong as standard MIDI file bytes: a header chunk, a conductor track with name,
 * time signature and tempo, then one track chunk per MidiTrack. Notes are held in beats as doubles
 * and become ticks, at MIDI_TICKS_PER_BEAT each, only while encoding. Each track's events are
 * sorted by tick and then by their order field, and written as delta times. The song's bar count
 * fixes one end tick for every track: notes running past it are cut, and notes starting at or
 * after it are rejected. Phrase turns the text notation into notes through Duration and
 * NoteNumber.
 */
#include "midi_file.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace {

int Ticks(double beats)
{
    // Rounds to the nearest tick: a third of a beat is 160 ticks, 1.5 beats 720.
    return static_cast<int>(std::lround(beats * MIDI_TICKS_PER_BEAT));
}

double Duration(const std::string& text)
{
    size_t slash = text.find('/');
    if (slash == std::string::npos)
        return std::stod(text);
    // "3/2" gives 1.5 and "1" gives 1.0.
    return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

struct Event {
    int tick;
    // Metas and controllers use order 0, so they precede every note at tick 0. A note ending on
    // the tick where the same pitch starts again is released first.
    int order;  // note-offs before note-ons at the same tick
    std::vector<uint8_t> bytes;
};

void PutQuantity(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t groups[5];
    int count = 0;
    // Writes a MIDI variable-length quantity: 7 bits per byte, the most significant group first,
    // with 0x80 set on every byte but the last. 480 = 3*128 + 96 gives 0x83 0x60; five groups
    // cover all 32 bits.
    do {
        groups[count++] = value & 0x7F;
        value >>= 7;
    } while (value);
    while (count > 1)
        out.push_back(groups[--count] | 0x80);
    out.push_back(groups[0]);
}

void PutBig(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    // Big-endian, keeping only the low `bytes` bytes: 480 in two bytes is 0x01 0xE0.
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutChunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& body)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(tag[i]));
    // The 4-byte length counts the body only, not the tag or the length itself.
    PutBig(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
}

std::vector<uint8_t> TrackBody(std::vector<Event> events, int endTick)
{
    // The sort is stable, so events equal in tick and order keep the order they were pushed, and
    // the track name stays first.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> body;
    int now = 0;
    for (const Event& event : events) {
        PutQuantity(body, static_cast<uint32_t>(event.tick - now));
        body.insert(body.end(), event.bytes.begin(), event.bytes.end());
        now = event.tick;
    }
    // End-of-track goes at endTick rather than after the last event, so every track lasts exactly
    // the song's length and loops in time.
    PutQuantity(body, static_cast<uint32_t>(endTick - now));
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    return body;
}

std::vector<uint8_t> Meta(uint8_t type, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> bytes = {0xFF, type};
    PutQuantity(bytes, static_cast<uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

std::vector<uint8_t> Conductor(const MidiSong& song)
{
    // Tempo meta takes microseconds per beat: 140 bpm gives 60000000/140 = 428571.4, rounded to
    // 428571, in three big-endian bytes.
    auto perBeat = static_cast<uint32_t>(std::lround(60000000.0 / song.tempo));
    std::vector<Event> events;
    events.push_back({0, 0, Meta(0x03, {'V', 'O', 'L', 'T', 'A', 'R', 'I', 'N', 'K'})});
    // Time signature 4/4: numerator 4, denominator 2^2, 24 clocks per click, 8 thirty-seconds per
    // beat.
    events.push_back({0, 0, Meta(0x58, {4, 2, 24, 8})});
    events.push_back({0, 0, Meta(0x51, {uint8_t(perBeat >> 16), uint8_t(perBeat >> 8), uint8_t(perBeat)})});
    return TrackBody(events, Ticks(song.Beats()));
}

std::vector<uint8_t> Instrument(const MidiTrack& track, int endTick)
{
    // Channel-message status byte: the message kind in the high nibble, the track's channel in the
    // low one.
    auto status = [&](int kind) { return static_cast<uint8_t>(kind | track.channel); };
    std::vector<Event> events;
    events.push_back({0, 0, Meta(0x03, std::vector<uint8_t>(track.name.begin(), track.name.end()))});
    if (track.channel != MIDI_DRUM_CHANNEL)
        events.push_back({0, 0, {status(0xC0), uint8_t(track.program)}});
    // Controllers 7, 10 and 91 are volume, pan and reverb depth.
    events.push_back({0, 0, {status(0xB0), 7, uint8_t(track.volume)}});
    events.push_back({0, 0, {status(0xB0), 10, uint8_t(track.pan)}});
    events.push_back({0, 0, {status(0xB0), 91, uint8_t(track.reverb)}});
    for (const MidiTrack::Note& note : track.notes) {
        int on = Ticks(note.beat);
        // A half-beat note at length 0.9 sounds 216 ticks. The floor of one tick keeps its
        // note-off from sorting ahead of its note-on, and the cap cuts a note ringing past the
        // song's end.
        int off = std::min(endTick, on + std::max(1, Ticks(note.beats * track.length)));
        events.push_back({on, 2, {status(0x90), uint8_t(note.pitch), uint8_t(note.velocity)}});
        events.push_back({off, 1, {status(0x80), uint8_t(note.pitch), 0}});
    }
    return TrackBody(events, endTick);
}

}  // namespace

void MidiTrack::Add(double beat, double beats, int pitch, int velocity)
{
    // Only pitch, velocity and duration are checked here; a start at or past the end is caught in
    // EncodeMidi.
    if (pitch < 0 || pitch > 127 || velocity < 1 || velocity > 127 || beats <= 0)
        throw std::runtime_error("note out of range in track " + name);
    notes.push_back({beat, beats, pitch, velocity});
}

double MidiTrack::Phrase(double beat, const std::string& notation, int velocity)
{
    std::istringstream tokens(notation);
    std::string token;
    // Tokens are whitespace-separated "pitches:duration". "C4+E4+G4:2" from beat 0 adds 60, 64 and
    // 67 at beat 0 and returns 2; "r" only advances the beat.
    while (tokens >> token) {
        size_t colon = token.find(':');
        if (colon == std::string::npos)
            throw std::runtime_error("no duration in \"" + token + "\"");
        double beats = Duration(token.substr(colon + 1));
        std::string pitches = token.substr(0, colon);
        if (pitches != "r") {
            std::istringstream chord(pitches);
            std::string name;
            while (std::getline(chord, name, '+'))
                Add(beat, beats, NoteNumber(name), velocity);
        }
        beat += beats;
    }
    return beat;
}

MidiTrack& MidiSong::Track(const std::string& name, int channel, int program)
{
    MidiTrack track;
    track.name = name;
    track.channel = channel;
    track.program = program;
    tracks.push_back(track);
    return tracks.back();
}

int NoteNumber(const std::string& name)
{
    static const int STEPS[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G')
        throw std::runtime_error("bad note \"" + name + "\"");
    // Octave numbers put C4 at 60. "F#5" is 5 + 1 + 12*6 = 78, and "Bb3" is 11 - 1 + 48 = 58. A
    // name with no octave digits makes stoi throw.
    int pitch = STEPS[name[0] - 'A'];
    size_t pos = 1;
    if (name[pos] == '#' || name[pos] == 'b')
        pitch += name[pos++] == '#' ? 1 : -1;
    return pitch + 12 * (std::stoi(name.substr(pos)) + 1);
}

std::vector<int> ChordNotes(const std::string& name, int octave)
{
    size_t rootLength = name.size() > 1 && (name[1] == '#' || name[1] == 'b') ? 2 : 1;
    int root = NoteNumber(name.substr(0, rootLength) + std::to_string(octave));
    std::string quality = name.substr(rootLength);
    // A quality starting with 'm' gives a minor third, and a '7' anywhere adds the minor seventh.
    // "F#m" in octave 4 is 66, 69, 73; "G7" in octave 2 is 43, 47, 50, 53.
    bool minor = !quality.empty() && quality[0] == 'm';
    std::vector<int> notes = {root, root + (minor ? 3 : 4), root + 7};
    if (quality.find('7') != std::string::npos)
        notes.push_back(root + 10);
    return notes;
}

std::vector<uint8_t> EncodeMidi(const MidiSong& song)
{
    int endTick = Ticks(song.Beats());
    std::vector<uint8_t> file;
    std::vector<uint8_t> header;
    PutBig(header, 1, 2);
    // Track count includes the conductor track, written first.
    PutBig(header, static_cast<uint32_t>(song.tracks.size() + 1), 2);
    PutBig(header, MIDI_TICKS_PER_BEAT, 2);
    PutChunk(file, "MThd", header);
    PutChunk(file, "MTrk", Conductor(song));
    for (const MidiTrack& track : song.tracks) {
        for (const MidiTrack::Note& note : track.notes) {
            if (Ticks(note.beat) >= endTick)
                throw std::runtime_error("note after the end in track " + track.name);
        }
        PutChunk(file, "MTrk", Instrument(track, endTick));
    }
    return file;
}
