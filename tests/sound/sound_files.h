// Sound files for tests: the game's generated set, and small files made to
// order (a MIDI note of a chosen length, damaged copies).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Copies the game's BGM and SE folders into `folder`.
void CopyGameSounds(const std::string& folder);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A WAV file of the given encoding (format tag 1 = PCM, 3 = float) holding `data`.
std::vector<uint8_t> WaveFile(int formatTag, int channels, int rate, int bits, const std::vector<uint8_t>& data);

// A one-track MIDI file at 120 beats a minute: a piano note sounds for
// `noteBeats` at the start, and the file ends after `totalBeats`. No reverb,
// so silence after the note is silence.
std::vector<uint8_t> MidiNote(int noteBeats, int totalBeats);

// A MIDI file of `tracks` tracks that each end at once, but for the first,
// which starts `notes` notes on one tick (keys and channels in turn) and ends
// a beat later.
std::vector<uint8_t> MidiChord(int tracks, int notes);
// A one-track MIDI file with `count` controller events on its first tick.
std::vector<uint8_t> MidiEventsOnOneTick(int count);
