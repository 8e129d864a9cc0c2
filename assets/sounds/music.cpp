/*
 * Composes the three songs as MidiSong values. Each theme sets tempo and bar count, writes its
 * lead with Melody from one notation string per bar, then walks a chord list with a running beat
 * to build the accompaniment, and lays drums bar by bar from eighth-note patterns. Tracks are
 * taken by reference from song.Track and kept while more tracks are added. Every note must start
 * before bars*4 beats, or EncodeMidi throws. Both chord lists sum to 64 beats, the 16 bars of
 * their songs.
 */
#include "music.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// General MIDI programs (0-based) and drum keys.
constexpr int ELECTRIC_PIANO = 4;
constexpr int VIBRAPHONE = 11;
constexpr int FINGER_BASS = 33;
constexpr int SYNTH_BASS = 38;
constexpr int OVERDRIVE_GUITAR = 29;
constexpr int STRINGS = 48;
constexpr int TRUMPET = 56;
constexpr int BRASS = 61;
constexpr int TIMPANI = 47;
constexpr int SQUARE_LEAD = 80;
constexpr int SAW_LEAD = 81;
// Drum keys are note numbers played on MIDI_DRUM_CHANNEL, not programs, so SNARE sharing 38 with
// SYNTH_BASS is no clash.
constexpr int KICK = 36;
constexpr int SNARE = 38;
constexpr int CLOSED_HAT = 42;
constexpr int OPEN_HAT = 46;
constexpr int CRASH = 49;
constexpr int HIGH_TOM = 50;
constexpr int LOW_TOM = 45;

using Harmony = std::vector<std::pair<std::string, double>>;  // chord, beats

// Each string is one bar of four beats; a miscount is a composing error.
double Melody(MidiTrack& track, const std::vector<std::string>& bars, int velocity)
{
    double beat = 0;
    for (const std::string& bar : bars) {
        double end = track.Phrase(beat, bar, velocity);
        // The tolerance allows for summing fractions in doubles: six notes of 1/3 beat need not
        // add to exactly 2.
        if (end - beat < 3.999 || end - beat > 4.001)
            throw std::runtime_error(track.name + ": bar \"" + bar + "\" is not four beats");
        beat = end;
    }
    return beat;
}

void Drums(MidiTrack& drums, double beat, const std::string& kicks, const std::string& snares,
           const std::string& hats)
{
    // One character per eighth note: 'x' hit, 'X' accent, 'o' open hat, '.' nothing.
    auto lay = [&](const std::string& pattern, int key) {
        // Each character is one eighth at beat + 0.5*i, so eight characters fill a bar: "X...x.x."
        // puts kicks on beats 0, 2 and 3.
        for (size_t i = 0; i < pattern.size(); ++i) {
            char c = pattern[i];
            if (c == '.')
                continue;
            // 'X' 112, 'x' 88, and 'o' (or any other non-dot) 80. An 'o' in any pattern plays the
            // open hat instead of that pattern's key.
            int velocity = c == 'X' ? 112 : c == 'x' ? 88 : 80;
            drums.Add(beat + 0.5 * static_cast<double>(i), 0.5, c == 'o' ? OPEN_HAT : key, velocity);
        }
    };
    lay(kicks, KICK);
    lay(snares, SNARE);
    lay(hats, CLOSED_HAT);
}

}  // namespace

MidiSong TitleTheme()
{
    MidiSong song;
    song.tempo = 140;
    song.bars = 16;
    const Harmony harmony = {{"C", 4}, {"Am", 4}, {"F", 4}, {"G", 4}, {"C", 4}, {"Em", 4}, {"F", 2}, {"G", 2},
                             {"C", 4}, {"F", 4}, {"G", 4}, {"Em", 4}, {"Am", 4}, {"Dm", 4}, {"G", 4},
                             {"C", 2}, {"Am", 2}, {"Dm", 2}, {"G", 2}};

    MidiTrack& lead = song.Track("Lead", 0, SQUARE_LEAD);
    lead.volume = 84;
    lead.length = 0.85;
    Melody(lead, {"E5:1/2 G5:1/2 C6:1 B5:1/2 G5:1/2 E5:1",
                  "A5:1/2 C6:1/2 E6:1 D6:1/2 C6:1/2 A5:1",
                  "F5:1/2 A5:1/2 C6:1/2 A5:1/2 G5:1 F5:1",
                  "G5:3/2 A5:1/2 B5:1 D6:1",
                  "E6:1/2 D6:1/2 C6:1/2 G5:1/2 E5:1 G5:1",
                  "B5:1/2 A5:1/2 G5:1/2 E5:1/2 B4:1 E5:1",
                  "A5:1/2 G5:1/2 F5:1 D5:1/2 E5:1/2 F5:1/2 B5:1/2",
                  "C6:2 r:1 G5:1/2 B5:1/2",
                  "A5:3/2 G5:1/2 F5:1/2 A5:1/2 C6:1",
                  "B5:3/2 A5:1/2 G5:1/2 B5:1/2 D6:1",
                  "G5:1/2 B5:1/2 E6:1 D6:1/2 B5:1/2 G5:1",
                  "A5:1/2 C6:1/2 E6:3/2 D6:1/2 C6:1",
                  "D6:1/2 C6:1/2 A5:1/2 F5:1/2 D5:1 F5:1",
                  "G5:1/2 A5:1/2 B5:1/2 D6:1/2 G6:2",
                  "E6:1 C6:1 A5:1 C6:1",
                  "D6:1 F6:1/2 E6:1/2 D6:1 B5:1"},
           96);

    MidiTrack& bell = song.Track("Bell", 1, VIBRAPHONE);
    bell.volume = 70;
    bell.pan = 88;
    MidiTrack& keys = song.Track("Keys", 2, ELECTRIC_PIANO);
    keys.volume = 72;
    keys.pan = 44;
    keys.length = 0.7;
    MidiTrack& bass = song.Track("Bass", 3, FINGER_BASS);
    bass.volume = 100;
    bass.length = 0.8;
    MidiTrack& drums = song.Track("Drums", MIDI_DRUM_CHANNEL, 0);
    drums.volume = 90;

    double beat = 0;
    for (const auto& [chord, beats] : harmony) {
        std::vector<int> triad = ChordNotes(chord, 4);
        // The bass root comes from octave 2, so a C chord gives 36 here while its triad is 60, 64,
        // 67.
        int root = ChordNotes(chord, 2)[0];
        // Keys play on each off-beat, with the chord's first beat louder. The bass plays the root
        // on each beat, the fifth on a chord's third beat and the octave on its last off-beat.
        // Two-beat chords only reach b = 1, so they get neither.
        for (double b = 0; b < beats; b += 1) {
            for (int note : triad)
                keys.Add(beat + b + 0.5, 0.5, note, b == 0 ? 78 : 70);
            bass.Add(beat + b, 0.5, b == 2 ? root + 7 : root, 96);
            bass.Add(beat + b + 0.5, 0.5, b == 3 ? root + 12 : root, 80);
        }
        // A bell on the chord's top note at each chord change.
        bell.Add(beat, beats, triad[2] + 12, 64);
        beat += beats;
    }
    for (int bar = 0; bar < song.bars; ++bar) {
        double start = bar * 4.0;
        // Bars 7 and 15 are fills: a denser snare, and hats only in the first half.
        bool fill = bar % 8 == 7;
        Drums(drums, start, "X...x.x.", fill ? "..x.xxxx" : "..X...X.", fill ? "xxxx...." : "xxxxxxxo");
        // A two-beat crash opens bars 0 and 8.
        if (bar % 8 == 0)
            drums.Add(start, 2, CRASH, 100);
    }
    return song;
}

MidiSong MatchTheme()
{
    MidiSong song;
    song.tempo = 156;
    song.bars = 16;
    const Harmony harmony = {{"Am", 4}, {"Am", 4}, {"F", 4}, {"G", 4}, {"Am", 4}, {"Am", 4}, {"F", 4}, {"E", 4},
                             {"Dm", 4}, {"Em", 4}, {"F", 4}, {"G", 4}, {"Am", 4}, {"F", 4}, {"E", 4}, {"E", 4}};

    MidiTrack& lead = song.Track("Lead", 0, SAW_LEAD);
    lead.volume = 74;
    lead.length = 0.8;
    Melody(lead, {"A4:1/2 C5:1/2 E5:1/2 A5:1/2 G5:1/2 E5:1/2 C5:1/2 E5:1/2",
                  "A5:1 G5:1/2 A5:1/2 C6:1 B5:1",
                  "A5:1/2 F5:1/2 C5:1/2 F5:1/2 A5:1 C6:1",
                  "B5:1/2 G5:1/2 D5:1/2 G5:1/2 B5:1 D6:1",
                  "E6:3/2 D6:1/2 C6:1/2 B5:1/2 A5:1",
                  "C6:1/2 B5:1/2 A5:1/2 G5:1/2 A5:2",
                  "F5:1/2 A5:1/2 C6:1/2 F6:1/2 E6:1 C6:1",
                  "B5:1/2 G#5:1/2 E5:1/2 G#5:1/2 B5:1 E6:1",
                  "D6:1 F6:1/2 D6:1/2 A5:1 D6:1",
                  "E6:1 G6:1/2 E6:1/2 B5:1 E6:1",
                  "F6:1/2 E6:1/2 D6:1/2 C6:1/2 A5:1 C6:1",
                  "D6:1/2 C6:1/2 B5:1/2 A5:1/2 G5:1 B5:1",
                  "A5:1/2 C6:1/2 E6:1/2 A6:1/2 G6:1/2 E6:1/2 C6:1/2 E6:1/2",
                  "F6:3/2 E6:1/2 C6:1 A5:1",
                  "G#5:1/2 B5:1/2 E6:1/2 G#6:1/2 B6:2",
                  "E6:1 D6:1/2 B5:1/2 G#5:1 E5:1"},
           92);

    MidiTrack& guitar = song.Track("Guitar", 1, OVERDRIVE_GUITAR);
    guitar.volume = 54;
    guitar.pan = 40;
    guitar.length = 0.6;
    MidiTrack& pad = song.Track("Strings", 2, STRINGS);
    pad.volume = 52;
    pad.pan = 90;
    pad.length = 1.0;
    MidiTrack& bass = song.Track("Bass", 3, SYNTH_BASS);
    bass.volume = 86;
    bass.length = 0.7;
    MidiTrack& drums = song.Track("Drums", MIDI_DRUM_CHANNEL, 0);
    drums.volume = 86;

    double beat = 0;
    for (const auto& [chord, beats] : harmony) {
        int root = ChordNotes(chord, 2)[0];
        std::vector<int> triad = ChordNotes(chord, 4);
        for (int eighth = 0; eighth < beats * 2; ++eighth)
            bass.Add(beat + 0.5 * eighth, 0.5, eighth % 2 ? root + 12 : root, eighth % 4 == 0 ? 104 : 86);
        // Power chords pushed ahead of beats 2 and 4.
        for (double hit : {0.0, 1.5, 2.0, 3.5})
            for (int note : {root + 12, root + 19})
                guitar.Add(beat + hit, hit == 0.0 || hit == 2.0 ? 1.5 : 0.5, note, 90);
        for (int note : triad)
            pad.Add(beat, beats, note, 60);
        beat += beats;
    }
    for (int bar = 0; bar < song.bars; ++bar) {
        double start = bar * 4.0;
        // Only the last bar is a fill, adding toms on its beats 2 and 3 under a busier snare.
        bool fill = bar == song.bars - 1;
        Drums(drums, start, "X.x.X.x.", fill ? "..X.xxxx" : "..X...X.", "xxxxxxxo");
        if (fill) {
            drums.Add(start + 2.0, 0.5, HIGH_TOM, 96);
            drums.Add(start + 3.0, 0.5, LOW_TOM, 100);
        }
        if (bar % 8 == 0)
            drums.Add(start, 2, CRASH, 104);
    }
    return song;
}

MidiSong VictoryTheme()
{
    MidiSong song;
    song.tempo = 132;
    // Three bars make 12 beats, and each of the brass and timpani phrases below sums to exactly
    // 12.
    song.bars = 3;

    MidiTrack& trumpet = song.Track("Trumpet", 0, TRUMPET);
    trumpet.volume = 100;
    trumpet.length = 0.92;
    Melody(trumpet, {"G4:1/3 C5:1/3 E5:1/3 G5:1/3 C6:1/3 E6:1/3 G6:3/2 E6:1/2",
                     "F6:1/2 E6:1/2 D6:1/2 C6:1/2 D6:1 B5:1",
                     "C6:3 r:1"},
           104);

    MidiTrack& brass = song.Track("Brass", 1, BRASS);
    brass.volume = 86;
    brass.pan = 44;
    brass.Phrase(0, "C4+E4+G4:2 C4+E4+G4:2 F4+A4+C5:2 G4+B4+D5:2 C4+E4+G4+C5:3 r:1", 92);

    MidiTrack& timpani = song.Track("Timpani", 2, TIMPANI);
    timpani.volume = 96;
    timpani.pan = 80;
    timpani.Phrase(0, "C3:1 r:1 G2:1 C3:1 F2:1 r:1 G2:1 G2:1 C3:3 r:1", 100);

    MidiTrack& drums = song.Track("Drums", MIDI_DRUM_CHANNEL, 0);
    drums.volume = 84;
    // A sixteenth-note snare roll across beats 6 to 8, rising from 70 to 70 + 1.75*20 = 105.
    for (double b : {6.0, 6.25, 6.5, 6.75, 7.0, 7.25, 7.5, 7.75})
        drums.Add(b, 0.25, SNARE, static_cast<int>(70 + (b - 6.0) * 20));
    // Crash and kick land on the last bar's downbeat, beat 8.
    drums.Add(8.0, 3, CRASH, 110);
    drums.Add(8.0, 1, KICK, 110);
    return song;
}
