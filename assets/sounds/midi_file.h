// A small writer of standard MIDI files (format 1) with a note-name notation
// for composing: "E5:1/2" is E in octave 5 for half a beat, "r:1" a rest of a
// beat, "C4+E4+G4:2" a chord of two beats.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

constexpr int MIDI_TICKS_PER_BEAT = 480;
constexpr int MIDI_DRUM_CHANNEL = 9;

struct MidiTrack {
    std::string name;
    int channel = 0;
    int program = 0;  // General MIDI program, 0-based; ignored on the drum channel
    int volume = 100;
    int pan = 64;
    int reverb = 40;
    double length = 0.9;  // share of each note's time that it sounds
    struct Note {
        double beat;
        double beats;
        int pitch;
        int velocity;
    };
    std::vector<Note> notes;

    void Add(double beat, double beats, int pitch, int velocity);
    // Appends a phrase in the notation above from `beat`; returns the beat after it.
    double Phrase(double beat, const std::string& notation, int velocity);
};

struct MidiSong {
    double tempo = 120.0;  // beats per minute
    int bars = 0;          // 4/4; the song ends exactly after the last bar, so it loops in time
    std::deque<MidiTrack> tracks;  // a deque: Track() hands out references that must stay valid

    MidiTrack& Track(const std::string& name, int channel, int program);
    double Beats() const { return bars * 4.0; }
};

// MIDI note number of a name such as "C4" (60), "F#5", "Bb3".
int NoteNumber(const std::string& name);
// The notes of a chord name such as "C", "Am", "G7", "F#m", rooted in `octave`.
std::vector<int> ChordNotes(const std::string& name, int octave);

std::vector<uint8_t> EncodeMidi(const MidiSong& song);
